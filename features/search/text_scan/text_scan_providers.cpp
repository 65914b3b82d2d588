/*
 * Builds the text scanner from the container's services and offers its counts, its switch, the
 * recognised texts and a background-work view as providers. Finished uploads and sync rounds reach
 * the scanner through calls queued to the UI thread, which hold it weakly and do nothing once it
 * is gone. The scanner ends either when its provider is disposed of or through the bounded wait at
 * the program's end.
 */
#include "features/search/text_scan/text_scan_providers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/text_queries.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/contracts/face_scan.h"
#include "features/search/scan/engine_shard_trust.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::search {

namespace {

using namespace std::chrono_literals;

const ScopedLog kTextProvidersLog("text");

// Wakes on the UI thread while the scanner lives, whatever thread calls.
std::function<void()> wakeLater(std::weak_ptr<TextScanner> weak) {
  // The weak pointer is locked when the queued call runs, not when it is posted, so a waiting wake
  // neither prolongs the scanner's life nor touches a dead one.
  return [weak] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (auto scanner = weak.lock()) scanner->wake();
        },
        Qt::QueuedConnection);
  };
}

// Gives null until the face scanner, a non-empty device id and the sync engine are all there.
// These are watched, so the scanner is built anew when one of them changes. Wiring comes in order:
// parts, scanner, wake sources, stop on disposal, and the start last.
std::shared_ptr<TextScanner> buildTextScanner(Ref& ref) {
  std::shared_ptr<FaceScanner> faceScanner;
  std::optional<std::string> deviceId;
  std::shared_ptr<sync::SyncEngine> engine;
  try {
    faceScanner = ref.watch(faceScannerProvider);
    if (!faceScanner) return nullptr;
    const auto& id = ref.watch(deviceIdProvider);
    if (!id.hasData() || id.value()->empty()) return nullptr;
    deviceId = *id.value();
    // Shards are signed and checked through the engine: the scan waits for it (none while locked).
    const auto& loaded = ref.watch(syncEngineProvider);
    // The engine can be loaded and still be null, so both are tested before it is used.
    if (!loaded.hasData() || !*loaded.value()) return nullptr;
    engine = *loaded.value();
  } catch (const std::exception&) {
    return nullptr;
  }
  std::shared_ptr<TextScanner> scanner;
  std::shared_ptr<QueueUploadWorker> uploads;
  // From here on a failure is logged, by its type name alone, and also ends in null; the missing
  // prerequisites above return without a log line.
  try {
    uploads = ref.watch(uploadWorkerProvider);
    TextScannerParts parts;
    parts.db = ref.watch(databaseProvider);
    parts.store = ref.watch(objectStoreProvider);
    parts.crypto = ref.watch(cryptoBridgeProvider);
    parts.thumbCache = ref.watch(thumbCacheProvider);
    parts.inbox = ref.watch(textScanInboxProvider);
    parts.deviceId = *deviceId;
    ChannelRegistry* channels = ref.read(scanChannelsProvider);
    // Caught by the handler below: a host without channels gives no scanner rather than an error
    // in the provider.
    if (!channels) throw TextEngineMissing();
    parts.engine = std::make_shared<ChannelTextEngine>(*channels);
    parts.signer = engine->signer();
    parts.trust = engineShardTrust(engine);
    auto power = ref.read(macPowerProvider);
    // The callbacks run on worker threads: what they need of the container is copied over here.
    auto allowedOnBattery = std::make_shared<std::atomic<bool>>(ref.read(scanOnBatteryProvider));
    // The setting is read once and then followed through the shared flag, so a change reaches the
    // running scan without building it again.
    ref.listen(scanOnBatteryProvider,
               [allowedOnBattery](const bool& allowed) { *allowedOnBattery = allowed; });
    parts.waitReason = [power, allowedOnBattery] { return scanWaitReason(*allowedOnBattery, *power); };
    // Held weakly so that the pace callback does not keep the upload worker alive; once the worker
    // is gone, uploads count as not draining.
    std::weak_ptr<QueueUploadWorker> weakUploads = uploads;
    parts.pace = [power, weakUploads] {
      auto worker = weakUploads.lock();
      return scanPace(worker && worker->progress().draining, *power);
    };
    parts.faceScanBusy = [faceScanner] {
      auto phase = faceScanner->status().phase;
      return phase == FaceScanPhase::starting || phase == FaceScanPhase::scanning;
    };
    scanner = TextScanner::create(std::move(parts));
  } catch (...) {
    kTextProvidersLog.w("text scan not started: " + LogError::of(std::current_exception()).typeName);
    return nullptr;
  }
  std::weak_ptr<TextScanner> weak = scanner;
  if (uploads) {
    auto idle = uploads->onIdle(wakeLater(weak));
    // The empty callback exists for its capture, which holds the idle handle for as long as the
    // container keeps the callback.
    ref.onDispose([idle] {});
  }
  // A sync round that applied operations may have brought other devices' shards.
  auto service = ref.read(syncServiceProvider);
  if (service) {
    // Starts from the present status, so a round already running when the scanner is built is
    // noticed at its end: syncing now, then idle with 3 operations applied, lists the shards
    // again.
    auto previous = std::make_shared<std::optional<SyncStatus>>(service->status());
    auto following = service->listen([weak, previous](const SyncStatus& status) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, previous, status] {
            // The exchange happens inside the queued call, so the previous status is changed on
            // the UI thread alone and needs no lock.
            auto before = std::exchange(*previous, status);
            if (!syncBroughtOps(before, status)) return;
            if (auto scanner = weak.lock()) scanner->recheckShards();
          },
          Qt::QueuedConnection);
    });
    ref.onDispose([following] {});
  }
  // The scan is stopped now and its coroutines come back the next time the event loop runs; the
  // program's end waits for them, so no frame is left holding the scanner and the index.
  ref.onDispose([scanner] { endLater([scanner] { scanner->stop(); }, scanner->work()); });
  // Started only now, when the wake sources and the stop on disposal are in place.
  scanner->start();
  return scanner;
}

// The scanner as the background-work rows read it.
class TextScanWork final : public LibraryScanner {
 public:
  // The counts are followed for as long as this object lives, however the provider that made it is kept.
  TextScanWork(std::shared_ptr<TextScanner> scanner, ProviderContainer& container)
      : scanner_(std::move(scanner)) {
    status_ = scanner_->watch([this](const TextScanStatus&) { changed(); });
    counts_subscription_ = container.listen(
        textScanCountsProvider,
        [this](const AsyncValue<TextScanCounts>& counts) { setCounts(counts.value()); }, true);
  }
  // The counts callback captures this object, so its subscription is closed before any member is
  // destroyed.
  ~TextScanWork() override { counts_subscription_.close(); }

  void setCounts(const std::optional<TextScanCounts>& counts) {
    // Without a value, as while loading, the last known counts stay.
    if (!counts) return;
    counts_ = ScanCounts{counts->done, counts->total, counts->withText};
    changed();
  }
  // Status and skipped files are asked of the scanner at each call; the counts are the last ones
  // delivered, and unset until the first arrive.
  ScanSnapshot snapshot() const override {
    ScanSnapshot snapshot;
    snapshot.status = scanner_->status();
    snapshot.passedOver = static_cast<int64_t>(scanner_->skippedFiles().size());
    snapshot.counts = counts_;
    return snapshot;
  }
  void wake() override { scanner_->wake(); }
  void retry() override { scanner_->retry(); }
  StreamHandle watch(std::function<void()> changed) override {
    const uint64_t id = next_++;
    listeners_[id] = std::move(changed);
    std::weak_ptr<bool> alive = alive_;
    // The pointer owns null, yet its deleter still runs when the last copy goes, and that removes
    // the listener. The caller must keep the handle to go on being told.
    return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
      // The handle may outlive this object; the expired token then keeps the deleter away from the
      // map.
      if (alive.lock()) listeners_.erase(id);
    });
  }

 private:
  void changed() {
    // Works on a copy, because a listener may add or drop watchers while it runs, which would
    // upset a loop over the map itself. One dropped during the pass can still be called in it.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      listener();
  }

  std::shared_ptr<TextScanner> scanner_;
  std::shared_ptr<void> status_;
  Subscription counts_subscription_;
  std::optional<ScanCounts> counts_;
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t next_ = 0;
  // Declared last and so destroyed first: a handle released while the listeners are torn down
  // already finds it expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

const Provider<std::shared_ptr<TextScanner>> textScannerProvider("textScannerProvider", buildTextScanner);

bool syncBroughtOps(const std::optional<SyncStatus>& before, const SyncStatus& now) {
  // Only the step from syncing to idle counts, so a repeated idle status with the same number of
  // applied operations does not fire again.
  return before && before->syncing && !now.syncing && now.lastOpsApplied > 0;
}

StreamHandle TextScanCountsNotifier::open(Ref& ref, StreamSink<TextScanCounts> sink) {
  auto db = ref.watch(databaseProvider);
  auto pace = ref.watch(drainPaceProvider);
  ThrottleOptions<TextScanCounts> options;
  options.lag = 400ms;
  options.minGap = [](const TextScanCounts&) { return std::chrono::milliseconds(2000); };
  // A raw pointer: the handle returned below has to keep the pace alive along with the database
  // and the query.
  options.pace = pace.get();
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<TextScanCounts>(
      *db, kTextScanCountTables, [](sync::db::DbContext& context) { return readTextScanCountsIn(context); },
      sink.onValue, sink.onError, options));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<QueryPace>,
                                     std::shared_ptr<ThrottledQuery>>>(db, pace, query);
}

const NotifierProvider<TextScanCountsNotifier> textScanCountsProvider("textScanCountsProvider");

StreamHandle TextScanEnabledNotifier::open(Ref& ref, StreamSink<bool> sink) {
  auto db = ref.watch(databaseProvider);
  auto onValue = sink.onValue;
  auto onError = sink.onError;
  // Values come from the database thread; the sink takes them on the UI thread.
  auto alive = std::make_shared<bool>(true);
  std::weak_ptr<bool> weak = alive;
  auto subscription = std::make_shared<sync::db::Subscription>(sync::db::kvWatch(
      *db, kTextScanOffKey,
      [weak, onValue](const std::optional<std::string>& value) {
        // The key's presence alone means off, whatever its value, so a library without the key has
        // the scan on.
        const bool on = !value.has_value();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, onValue, on] {
              if (weak.lock()) onValue(on);
            },
            Qt::QueuedConnection);
      },
      [weak, onError](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, onError, error] {
              if (weak.lock() && onError) onError(error);
            },
            Qt::QueuedConnection);
      }));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>,
                                     std::shared_ptr<sync::db::Subscription>, std::shared_ptr<bool>>>(
      db, subscription, alive);
}

const NotifierProvider<TextScanEnabledNotifier> textScanEnabledProvider("textScanEnabledProvider");

const FutureProviderFamily<std::optional<std::string>, std::string> fileTextProvider(
    "fileTextProvider",
    [](Ref& ref, std::string fileId) -> QCoro::Task<std::optional<std::string>> {
      auto db = ref.watch(databaseProvider);
      // The query runs on a worker; the job has its own copies of the database pointer and the id,
      // and ref is not used after the wait begins.
      co_return co_await onWorker([db, fileId] { return sync::db::textOfFile(*db, fileId); });
    },
    Lifetime::keep);

QCoro::Task<bool> switchFindText(ProviderContainer& container, bool on,
                                 std::function<QCoro::Task<bool>()> confirm) {
  if (on && !(co_await confirm())) co_return false;
  // Read after the answer, since the scanner may have come or gone while the question was open.
  // The local pointer then keeps it alive until the switch is written.
  auto scanner = container.read(textScannerProvider);
  if (!scanner) co_return false;
  co_await scanner->setOn(on);
  co_return true;
}

void endTextScan(ProviderContainer& container, std::chrono::milliseconds within) {
  // Reading the provider would build and start a scanner just to stop it, so one that was never
  // made is left alone.
  if (!container.exists(textScannerProvider)) return;
  std::shared_ptr<TextScanner> scanner;
  try {
    scanner = container.read(textScannerProvider);
  } catch (const std::exception&) {
    return;
  }
  if (!scanner) return;
  scanner->end(within);
}

std::vector<ProviderOverride> textScanRootOverrides() {
  return {textScanWorkProvider.overrideWith([](Ref& ref) -> std::shared_ptr<LibraryScanner> {
    auto scanner = ref.watch(textScannerProvider);
    // The row gets null while there is no scanner, and a fresh wrapper when the watched scanner
    // changes.
    if (!scanner) return nullptr;
    return std::make_shared<TextScanWork>(scanner, ref.container());
  })};
}

}  // namespace ombrel::search
