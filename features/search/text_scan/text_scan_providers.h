#pragma once

// The text scan in the service container: the scanner of the unlocked library, its counts, its switch,
// the recognised text of one file, and what the "Find text in photos" switch does.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "features/search/text_scan/text_scanner.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel::search {

// The scanner while the face scan runs here and the device has an id; none otherwise. Built, started and
// stopped with what it watches.
extern const Provider<std::shared_ptr<TextScanner>> textScannerProvider;

class TextScanCountsNotifier : public StreamNotifier<TextScanCounts> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<TextScanCounts> sink) override;
  bool sameValue(const TextScanCounts& a, const TextScanCounts& b) const override { return a == b; }
};
extern const NotifierProvider<TextScanCountsNotifier> textScanCountsProvider;

// True while the scan is switched on.
class TextScanEnabledNotifier : public StreamNotifier<bool> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<bool> sink) override;
  bool sameValue(const bool& a, const bool& b) const override { return a == b; }
};
extern const NotifierProvider<TextScanEnabledNotifier> textScanEnabledProvider;

// The first non-empty text recognised in a file; none without one.
extern const FutureProviderFamily<std::optional<std::string>, std::string> fileTextProvider;

// The switch of the settings row: switching on asks first (`confirm` gives the answer); off asks
// nothing. Without a scanner nothing is written. True when the switch was written.
QCoro::Task<bool> switchFindText(ProviderContainer& container, bool on,
                                 std::function<QCoro::Task<bool>()> confirm);

inline constexpr const char* kFindTextConfirmTitle = "Find text in photos?";
inline constexpr const char* kFindTextConfirmText =
    "Reads the large thumbnail of each photo with the text recognition built into this computer, on this "
    "computer, while it is on mains. What it reads reaches your bucket encrypted, so other devices need no "
    "scan of their own.";
inline constexpr const char* kFindTextConfirmLabel = "Find text";

// True when a sync status follows one that was syncing, is not syncing and applied operations: then other
// devices' shards may have come and are listed again at once. A first status (none before) is not one.
bool syncBroughtOps(const std::optional<SyncStatus>& before, const SyncStatus& now);

// At the program's end, while the event loop can still run: stops the scanner and lets its loop finish
// (reads in flight included), for at most `within`.
void endTextScan(ProviderContainer& container, std::chrono::milliseconds within = std::chrono::seconds(5));

// The scanner as the background-work page sees it (textScanWorkProvider).
std::vector<ProviderOverride> textScanRootOverrides();

}  // namespace ombrel::search
