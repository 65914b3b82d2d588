#pragma once

// The face scan in the service container: the running scanner of the unlocked library, and its view for
// the background rows.

#include <chrono>
#include <vector>

#include "core/container/provider_container.h"
#include "features/people/scan/face_scanner.h"
#include "features/sync/scan/scan_snapshot.h"

namespace ombrel::people {

// The contract's phase as the background rows name it.
ScanStatus scanStatusOf(const FaceScanStatus& status);

// Builds the scanner for `faceScannerProvider`: none while the device id or the sync engine is not there,
// or when it cannot be made ("face scan not started"). Started here; when the provider goes, the scan is
// stopped and left to end (`endLater`): its coroutines come back when the event loop next runs. The app's
// provider gives the idle scanner instead of none, so the work that waits for the face scan runs.
std::shared_ptr<ombrel::FaceScanner> buildFaceScanner(Ref& ref, FaceScannerParts (*engine)(FaceScannerParts));

// The real scanner behind `faceScannerProvider`, and `faceScanWorkProvider` over it and the scan counts.
std::vector<ProviderOverride> faceScanRootOverrides();

}  // namespace ombrel::people
