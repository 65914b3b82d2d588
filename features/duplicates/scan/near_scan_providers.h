#pragma once

// The near scanner of the open library, why it waits, and how far it has come.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/duplicates/scan/near_scan_store.h"
#include "features/duplicates/scan/near_scanner.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel {
struct SyncStatus;
}

namespace ombrel::duplicates {

// A sync round that just ended after applying operations may have brought file keys the scan lacked.
bool syncRoundMayBringKeys(bool wasSyncing, const SyncStatus& status);

// None without a face scanner or when the scanner cannot be built. Kept alive; rebuilt when what it reads
// changes.
extern const Provider<std::shared_ptr<NearScanner>> nearScannerProvider;
// The scanner's wait reason ("Waiting for the charger"), or none.
extern const Provider<std::optional<std::string>> nearScanWaitingProvider;

class NearScanCountsNotifier : public StreamNotifier<NearScanCounts> {
 public:
  StreamHandle open(Ref& ref, StreamSink<NearScanCounts> sink) override;
};
extern const NotifierProvider<NearScanCountsNotifier> nearScanCountsProvider;

// `nearScanWorkProvider` over the scanner, its wait reason and its counts: the background rows read it,
// and reading it at unlock starts the scan.
std::vector<ProviderOverride> nearScanRootOverrides();

}  // namespace ombrel::duplicates
