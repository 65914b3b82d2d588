#pragma once

// The background scans that work through the library on this device (faces, text in photos, what is in
// photos, near duplicates) as the rest of the app sees them: what each shows of itself, its wake and its
// retry. Each scan's own subsystem implements it; until then their providers give none.

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/sync/scan/scan_snapshot.h"

namespace ombrel {

// Everything runs on the UI thread.
class LibraryScanner {
 public:
  virtual ~LibraryScanner() = default;
  virtual ScanSnapshot snapshot() const = 0;
  // Ends the current wait at once, so a changed switch or permission counts now.
  virtual void wake() = 0;
  // Starts again after a failure.
  virtual void retry() = 0;
  // Calls `changed` after each change of the snapshot until the handle is dropped.
  virtual StreamHandle watch(std::function<void()> changed) = 0;
};

// The device's scanners; none where a scan does not run (none of them is built yet).
extern const Provider<std::shared_ptr<LibraryScanner>> faceScanWorkProvider;
extern const Provider<std::shared_ptr<LibraryScanner>> textScanWorkProvider;
extern const Provider<std::shared_ptr<LibraryScanner>> clipScanWorkProvider;
extern const Provider<std::shared_ptr<LibraryScanner>> nearScanWorkProvider;

}  // namespace ombrel
