/*
 * Builds the near-duplicate scanner for the open library and ties it to the rest of the app. The
 * scanner receives its stores and a few callbacks for waiting, pace and the face scan; in return
 * the face scan gets hooks that hand it prints. Finished uploads and sync rounds wake it. Further
 * providers expose its wait text, its throttled counts and an adapter for the background-work
 * rows. Disposal first cuts these connections and then stops the scan.
 */
#include "features/duplicates/scan/near_scan_providers.h"

#include <atomic>
#include <map>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/contracts/face_scan.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::duplicates {

namespace {

using namespace std::chrono_literals;

const ScopedLog& scanProvidersLog() {
  static const ScopedLog log("near");
  return log;
}

bool faceScanBusy(const FaceScanner& faces) {
  const auto phase = faces.status().phase;
  return phase == FaceScanPhase::starting || phase == FaceScanPhase::scanning;
}

// The scanner as the background-work rows read it.
class NearScanWork final : public LibraryScanner {
 public:
  NearScanWork(std::shared_ptr<NearScanner> scanner, ProviderContainer& container)
      : scanner_(std::move(scanner)) {
    status_ = scanner_->onStatus([this](const std::optional<std::string>&) { changed(); });
    counts_ = container.listen(
        nearScanCountsProvider,
        [this](const AsyncValue<NearScanCounts>& counts) {
          // An update without a value, such as while loading, leaves the last counts on show.
          if (!counts.value()) return;
          shown_ = ScanCounts{counts.value()->done, counts.value()->total, 0};
          changed();
        },
        true);
  }
  // The callback uses `this`, so the subscription is closed before the members go.
  ~NearScanWork() override { counts_.close(); }

  ScanSnapshot snapshot() const override {
    ScanSnapshot snapshot;
    snapshot.waitText = scanner_->status();
    // Any wait text at all is shown as paused; without one the phase is scanning, even when no
    // work is left.
    snapshot.status.phase = snapshot.waitText ? ScanPhase::paused : ScanPhase::scanning;
    snapshot.counts = shown_;
    return snapshot;
  }
  void wake() override { scanner_->wake(); }
  void retry() override { scanner_->wake(); }
  StreamHandle watch(std::function<void()> changed) override {
    const uint64_t id = next_++;
    listeners_[id] = std::move(changed);
    std::weak_ptr<bool> alive = alive_;
    // A shared_ptr runs its deleter even for a null pointer, so dropping the last copy of the
    // handle removes the listener. The weak token covers a handle that outlives this object.
    return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
      if (alive.lock()) listeners_.erase(id);
    });
  }

 private:
  void changed() {
    // Works on a copy, because a listener may add or remove entries while it is being called. One
    // removed during the round is still called in it.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      listener();
  }

  std::shared_ptr<NearScanner> scanner_;
  std::shared_ptr<void> status_;
  Subscription counts_;
  std::optional<ScanCounts> shown_;
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t next_ = 0;
  // Declared last and so destroyed first: a handle released while the listeners are torn down
  // finds the token expired and leaves the map alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::vector<ProviderOverride> nearScanRootOverrides() {
  return {nearScanWorkProvider.overrideWith([](Ref& ref) -> std::shared_ptr<LibraryScanner> {
    auto scanner = ref.watch(nearScannerProvider);
    if (!scanner) return nullptr;
    return std::make_shared<NearScanWork>(scanner, ref.container());
  })};
}

bool syncRoundMayBringKeys(bool wasSyncing, const SyncStatus& status) {
  // True only at the moment a round ends. Going from syncing to idle with 3 applied operations
  // counts; the same with 0, or a status in mid-round, does not.
  return wasSyncing && !status.syncing && status.lastOpsApplied > 0;
}

const Provider<std::shared_ptr<NearScanner>> nearScannerProvider(
    "nearScannerProvider",
    [](Ref& ref) -> std::shared_ptr<NearScanner> {
      auto faces = ref.watch(faceScannerProvider);
      // Without a face scan of an open library there is no library to print either: the locked library's
      // stand-in makes no scanner and no warning.
      if (!faces || faces->standsIn()) return nullptr;
      std::shared_ptr<NearScanner> scanner;
      // Kept outside the try block because the idle hook further down needs it too.
      std::shared_ptr<QueueUploadWorker> uploads;
      // Covers the watches as well as the missing parts: whatever throws here is logged, and the
      // provider then holds no scanner.
      try {
        uploads = ref.watch(uploadWorkerProvider);
        NearScannerParts parts;
        parts.db = ref.watch(databaseProvider);
        parts.store = ref.watch(objectStoreProvider);
        parts.crypto = ref.watch(cryptoBridgeProvider);
        parts.thumbCache = ref.watch(thumbCacheProvider);
        if (!parts.db || !parts.store || !parts.crypto || !parts.thumbCache)
          throw std::runtime_error("the library is not open");
        ProviderContainer* container = &ref.container();
        auto power = ref.watch(macPowerProvider);
        parts.waitReason = [container, power]() -> QCoro::Task<std::optional<std::string>> {
          // Read at each call and before the hop to the worker, so a changed setting takes effect
          // without rebuilding the scanner and the container is not used on the worker.
          const bool allowed = container->read(scanOnBatteryProvider);
          co_return co_await onWorker([power, allowed] { return scanWaitReason(allowed, *power); });
        };
        parts.faceScanBusy = [faces] { return faceScanBusy(*faces); };
        parts.pace = [uploads, power]() -> QCoro::Task<ScanPace> {
          // Without an upload worker nothing counts as draining.
          const bool draining = uploads && uploads->progress().draining;
          co_return co_await onWorker([power, draining] { return scanPace(draining, *power); });
        };
        scanner = std::make_shared<NearScanner>(std::move(parts));
      } catch (...) {
        scanProvidersLog().w("near scan not started", std::current_exception());
        return nullptr;
      }

      // The hooks must hold the scanner weakly: its parts already own the face scanner, which
      // keeps the hooks, and a strong pointer would close a cycle.
      std::weak_ptr<NearScanner> weak = scanner;
      faces->setPrintHooks({[weak](std::string fileId) -> QCoro::Task<bool> {
                              auto live = weak.lock();
                              if (!live) co_return false;
                              // The locked pointer stays in the coroutine's frame, so the scanner
                              // lives until this call is done.
                              co_return co_await live->wantsPrint(std::move(fileId));
                            },
                            [weak](std::string fileId, NearPrint print) -> QCoro::Task<> {
                              auto live = weak.lock();
                              if (!live) co_return;
                              co_await live->takePrint(std::move(fileId), print);
                            }});
      // The drain's end wakes the scan; the worker tells it on its own thread.
      auto alive = std::make_shared<std::atomic<bool>>(true);
      auto hop = uiHopWhile(alive);
      std::shared_ptr<void> idle;
      if (uploads)
        idle = uploads->onIdle([hop, weak] {
          // The hop and its target are both guarded, since the scanner may be gone by the time the
          // queued call runs.
          hop([weak] {
            if (auto live = weak.lock()) live->wake();
          });
        });
      // A sync round that applied operations may have brought the missing file keys.
      std::shared_ptr<void> rounds;
      try {
        // Read rather than watched, so a change of the sync service does not rebuild the scanner.
        if (auto service = ref.read(syncServiceProvider)) {
          // Starts from the current state, so the end of a round that was already running is
          // noticed.
          auto syncing = std::make_shared<bool>(service->status().syncing);
          rounds = service->listen([weak, syncing](const SyncStatus& status) {
            // The new state is stored before the early return; otherwise the next status would be
            // compared with an outdated one.
            const bool was = std::exchange(*syncing, status.syncing);
            if (!syncRoundMayBringKeys(was, status)) return;
            if (auto live = weak.lock()) {
              // Skips are cleared before the wake, so the woken scan already starts without them.
              live->clearSkip();
              live->wake();
            }
          });
        }
      } catch (...) {
        // Without the sync service the scan still runs; keys only wait for a rebuild.
      }
      // The order matters: hooks, hop and both subscriptions are cut before the stop, so none of
      // them reaches a scanner that is ending. The lambda is mutable because it resets its own
      // captured handles.
      ref.onDispose([faces, scanner, alive, idle, rounds]() mutable {
        faces->setPrintHooks({});
        *alive = false;
        idle.reset();
        rounds.reset();
        endLater([scanner] { scanner->stop(); }, scanner->work());
      });
      (void)scanner->run();
      // The run is not awaited, so the provider hands out the scanner while the scan goes on.
      return scanner;
    },
    Lifetime::keep);

const Provider<std::optional<std::string>> nearScanWaitingProvider(
    "nearScanWaitingProvider", [](Ref& ref) -> std::optional<std::string> {
      auto scanner = ref.watch(nearScannerProvider);
      if (!scanner) return std::nullopt;
      ProviderContainer* container = &ref.container();
      std::weak_ptr<bool> build = ref.aliveToken();
      auto listening = scanner->onStatus([container, build](const std::optional<std::string>&) {
        // A status may still arrive after this build was replaced; it must not invalidate the
        // newer one.
        if (build.expired()) return;
        container->invalidate(nearScanWaitingProvider);
      });
      // The empty body is on purpose: the capture keeps the status subscription alive until the
      // provider is disposed.
      ref.onDispose([listening] {});
      return scanner->status();
    });

StreamHandle NearScanCountsNotifier::open(Ref& ref, StreamSink<NearScanCounts> sink) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<NearScanCounts> options;
  // At least five seconds lie between two counts, however often the tables change during a scan.
  options.minGap = [](const NearScanCounts&) { return std::chrono::milliseconds(5s); };
  options.clock = ref.read(throttleClockProvider);
  options.pace = ref.watch(drainPaceProvider).get();
  // The query runs again when one of these tables changes, so the set has to cover what the counts
  // are read from.
  sync::db::TableSet tables;
  for (const auto& table : nearInputTables())
    tables.insert(table);
  // In the pair returned below the index comes first, so on release the query is destroyed before
  // the index it runs on.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<NearScanCounts>(
      *db, std::move(tables), [](sync::db::DbContext& context) { return loadNearScanCountsIn(context); },
      sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<NearScanCountsNotifier> nearScanCountsProvider("nearScanCountsProvider");

}  // namespace ombrel::duplicates
