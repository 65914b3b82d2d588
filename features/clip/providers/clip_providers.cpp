/*
 * Wires content search into the provider container: model files and switches become observable
 * values, and from these a searcher and a background scanner are built or withheld as null. Both
 * reach the model through openClipEmbedder, which leases the files for as long as its worker runs.
 * The switch functions write the kv table on a worker first and wake the scanner afterwards, so it
 * looks again with the new value stored. Changes in uploads, model parts and sync rounds reach the
 * scanner through weak pointers. At the end, an adapter presents the scanner and its counts as a
 * LibraryScanner.
 */
#include "features/clip/providers/clip_providers.h"

#include <QCoreApplication>
#include <QFuture>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttled_query.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/thumbs/decode_thumb.h"
#include "features/people/contracts/face_scan.h"
#include "features/search/scan/engine_shard_trust.h"
#include "features/search/scan/scan_thumb.h"
#include "features/search/text_scan/text_scan_providers.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/push_pacer.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

const ScopedLog& clipProvidersLog() {
  static const ScopedLog log("clip");
  return log;
}

constexpr const char* kClipScanHereKey = "clipScan.here";

// Emits whether a row with this key exists. The stored value is not looked at, so a row holding
// "0" would read as on, and switching off means deleting the row.
StreamHandle watchKvPresence(Ref& ref, const char* key, StreamSink<bool> sink) {
  auto db = ref.watch(databaseProvider);
  std::string name = key;
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<bool>(
      *db, {"kv"},
      [name](sync::db::DbContext& context) {
        return !context.select("SELECT 1 FROM kv WHERE key = ?", {sync::db::DbValue(name)}).empty();
      },
      sink.onValue, sink.onError));
  // The handle owns both objects because the query was built on a reference to the database. A
  // pair destroys its second member first, so the query goes before the database it reads.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// Whose shards may be applied: revoked devices' never, the others' under the key pinned for them.
bool busyPhase(FaceScanPhase phase) {
  // Starting counts as busy too, so the content scan already gives way while the face scan is
  // still getting ready.
  return phase == FaceScanPhase::starting || phase == FaceScanPhase::scanning;
}

}  // namespace

StreamHandle ClipModelStatusNotifier::open(Ref& ref, StreamSink<ClipModelStatus> sink) {
  auto files = ref.watch(clipModelsOrNullProvider);
  if (!files) return justValue(ClipModelStatus{}, sink);
  // The current status goes out first, since listen reports new statuses and a watcher would
  // otherwise have no value until the next change.
  sink.onValue(files->status());
  return files->listen(sink.onValue);
}

StreamHandle ClipTextHalfNotifier::open(Ref& ref, StreamSink<bool> sink) {
  auto files = ref.watch(clipModelsOrNullProvider);
  if (!files) return justValue(false, sink);
  sink.onValue(files->status().parts.count(ClipPart::text) > 0);
  // Progress updates arrive here as well and are mapped to the same bool. With text missing, a
  // running download yields false repeatedly, and sameValue treats those as equal.
  return files->listen([onValue = sink.onValue](const ClipModelStatus& status) {
    onValue(status.parts.count(ClipPart::text) > 0);
  });
}

StreamHandle ClipKvSwitchNotifier::open(Ref& ref, StreamSink<bool> sink) {
  return watchKvPresence(ref, key_, std::move(sink));
}

StreamHandle ClipScanHereNotifier::open(Ref& ref, StreamSink<bool> sink) {
  // While clipOnPhoneProvider is false the answer is a constant true and the kv key is not
  // consulted.
  if (!ref.watch(clipOnPhoneProvider)) return justValue(true, sink);
  return watchKvPresence(ref, kClipScanHereKey, std::move(sink));
}

StreamHandle ClipScanCountsNotifier::open(Ref& ref, StreamSink<sync::db::ClipScanCounts> sink) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<sync::db::ClipScanCounts> options;
  options.lag = 400ms;
  options.minGap = [](const sync::db::ClipScanCounts&) { return std::chrono::milliseconds(2000); };
  try {
    options.pace = ref.watch(drainPaceProvider).get();
  } catch (const std::exception&) {
    // Without the upload drain the counts keep their own pace.
  }
  // Counts are read from both tables named here, so a newly added file can change the total just
  // as a new vector can change the done count.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<sync::db::ClipScanCounts>(
      *db, {"ml_clip", "files"},
      [](sync::db::DbContext& context) { return sync::db::clipScanCounts(context); }, sink.onValue,
      sink.onError, options));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const Provider<std::shared_ptr<ClipModelFiles>> clipModelsOrNullProvider(
    "clipModelsOrNullProvider",
    [](Ref& ref) -> std::shared_ptr<ClipModelFiles> {
      try {
        // Whatever keeps the model store from being built ends as null, so code that watches this
        // provider tests a pointer instead of catching. The log gets the error's type name without
        // its message.
        return ref.watch(clipModelsProvider);
      } catch (...) {
        clipProvidersLog().d("no content search model here: " +
                             LogError::of(unwrapProviderError(std::current_exception())).typeName);
        return nullptr;
      }
    },
    Lifetime::keep);

const NotifierProvider<ClipModelStatusNotifier> clipModelStatusProvider(
    "clipModelStatusProvider", [] { return std::make_unique<ClipModelStatusNotifier>(); }, Lifetime::keep);
const NotifierProvider<ClipTextHalfNotifier> clipTextHalfProvider(
    "clipTextHalfProvider", [] { return std::make_unique<ClipTextHalfNotifier>(); }, Lifetime::autoDispose);
const NotifierProvider<ClipKvSwitchNotifier> clipSearchOnProvider(
    "clipSearchOnProvider", [] { return std::make_unique<ClipKvSwitchNotifier>(kClipSearchOnKey); },
    Lifetime::autoDispose);
// This program runs on computers, never on a phone.
const Provider<bool> clipOnPhoneProvider(
    "clipOnPhoneProvider", [](Ref&) { return false; }, Lifetime::keep);
const NotifierProvider<ClipScanHereNotifier> clipScanHereProvider(
    "clipScanHereProvider", [] { return std::make_unique<ClipScanHereNotifier>(); }, Lifetime::autoDispose);
const NotifierProvider<ClipScanCountsNotifier> clipScanCountsProvider(
    "clipScanCountsProvider", [] { return std::make_unique<ClipScanCountsNotifier>(); },
    Lifetime::autoDispose);

// True just on the step from syncing to not syncing, with at least one operation applied. For
// example (true, false, 3) gives true, while (true, false, 0) and a repeated idle status (false,
// false, 3) give false.
bool clipSyncRoundApplied(bool wasSyncing, bool syncing, int64_t opsApplied) {
  return wasSyncing && !syncing && opsApplied > 0;
}

// The shared pointer and the set are taken by value so that they live in the coroutine frame
// across the co_await. Failures reach the caller when the task is awaited: invalid_argument for an
// empty set, ClipModelMissing for an absent part, or whatever the spawn threw.
QCoro::Task<std::shared_ptr<ClipEmbedder>> openClipEmbedder(std::shared_ptr<ClipModelFiles> files,
                                                            ClipParts parts, int threads) {
  if (parts.empty()) throw std::invalid_argument("no part to open");
  // Vision is tested first, so when both are asked for and both are missing, the error names
  // vision.
  for (ClipPart part : {ClipPart::vision, ClipPart::text})
    if (parts.count(part) && !files->status().parts.count(part)) throw ClipModelMissing(part);
  // Taken before the paths are looked up and the worker starts, so that a removal has a lease to
  // wait for while the files are being opened.
  auto lease = files->lease(parts);
  ClipWorkerStart start;
  start.threads = threads;
  auto pathText = [&](const char* name) -> std::optional<std::string> {
    auto path = files->pathOf(name);
    return path ? std::optional<std::string>(path->string()) : std::nullopt;
  };
  if (parts.count(ClipPart::vision)) start.visionModel = pathText("vision.onnx");
  if (parts.count(ClipPart::text)) {
    start.textModel = pathText("text.onnx");
    start.tokenizer = pathText("tokenizer.json");
  }
  std::shared_ptr<ClipWorker> worker;
  try {
    worker = co_await ClipWorker::spawn(start);
  } catch (...) {
    // A failed spawn leaves no worker whose exit could give the lease back, so it is released here
    // before the error goes on.
    lease->release();
    throw;
  }
  // The lease follows the worker's exit, not the caller's pointer. The lambda's copy matters,
  // because ClipModelFiles holds leases weakly and one with no owner guards nothing. The
  // application object as context brings the release back to its thread, where the model files are
  // used.
  worker->exited().then(QCoreApplication::instance(), [lease] { lease->release(); });
  co_return worker;
}

const Provider<std::shared_ptr<ClipSearch>> clipSearchProvider(
    "clipSearchProvider",
    [](Ref& ref) -> std::shared_ptr<ClipSearch> {
      const auto& on = ref.watch(clipSearchOnProvider);
      // A switch that is still loading or has failed counts as off. Returning here also means the
      // model files and the text half are not watched while search is off.
      if (!on.hasData() || !*on.value()) return nullptr;
      auto files = ref.watch(clipModelsOrNullProvider);
      if (!files) return nullptr;
      const auto& text = ref.watch(clipTextHalfProvider);
      if (!text.hasData() || !*text.value()) return nullptr;
      // The searcher gets a function that opens the text half on demand with two threads, so
      // building this provider loads no model.
      auto search = ClipSearch::create(ref.watch(databaseProvider),
                                       [files]() { return openClipEmbedder(files, {ClipPart::text}, 2); });
      // The disposer keeps the searcher alive until close has been called. The result is dropped,
      // so disposal does not wait for closing to finish.
      ref.onDispose([search] { (void)search->close(); });
      return search;
    },
    Lifetime::autoDispose);

// Null means no content scan for now: no face scanner, no model files, no device id, no loaded
// sync engine, or a failure during setup. A missing vision half is not among these, since the
// scanner asks for that itself through hasVision.
const Provider<std::shared_ptr<ClipScanner>> clipScannerProvider(
    "clipScannerProvider",
    [](Ref& ref) -> std::shared_ptr<ClipScanner> {
      auto face = ref.watch(faceScannerProvider);
      if (!face) return nullptr;
      auto files = ref.watch(clipModelsOrNullProvider);
      if (!files) return nullptr;
      const auto& deviceId = ref.watch(deviceIdProvider);
      if (!deviceId.hasData() || deviceId.value()->empty()) return nullptr;
      std::shared_ptr<ClipScanner> scanner;
      std::shared_ptr<QueueUploadWorker> upload;
      try {
        upload = ref.watch(uploadWorkerProvider);
        auto db = ref.watch(databaseProvider);
        auto store = ref.watch(objectStoreProvider);
        auto crypto = ref.watch(cryptoBridgeProvider);
        auto thumbs = ref.watch(thumbCacheProvider);
        auto inbox = ref.watch(clipScanInboxProvider);
        // Shards are signed and checked through the sync engine: the scan waits for it (none while locked).
        const auto& loaded = ref.watch(syncEngineProvider);
        if (!loaded.hasData() || !*loaded.value()) return nullptr;
        const auto& engine = *loaded.value();
        auto signer = engine->signer();
        auto trust = search::engineShardTrust(engine);
        auto power = ref.watch(macPowerProvider);
        // Caught by the handler below like any other setup failure, so it ends as a log line and a
        // null scanner.
        if (!signer) throw StateError("no shard signer");
        auto source = builtInClipModelSource();
        ClipScannerParts parts;
        parts.db = db;
        parts.store = store;
        parts.crypto = crypto;
        parts.signer = signer;
        parts.trust = trust;
        parts.deviceId = *deviceId.value();
        parts.embedder = source ? source->embedder : "";
        parts.readThumb = [db, store, crypto, thumbs](const std::string& fileId) {
          return search::readScanThumb(*db, *store, *crypto, *thumbs, fileId);
        };
        // Reads the live status at each call, so a half that is downloaded or removed later is
        // noticed without rebuilding the scanner.
        parts.hasVision = [files] { return files->status().parts.count(ClipPart::vision) > 0; };
        parts.openEmbedder = [files](int threads) {
          return openClipEmbedder(files, {ClipPart::vision}, threads);
        };
        // A plain pointer that owns nothing, so the container has to outlive the scanner that
        // holds this callback.
        ProviderContainer* container = &ref.container();
        // The battery setting is read at the moment of asking instead of being watched, so
        // changing it does not rebuild the scanner. If it cannot be read, scanning on battery
        // counts as not allowed.
        parts.waitReason = [container, power] {
          bool allowed = false;
          try {
            allowed = container->read(scanOnBatteryProvider);
          } catch (const std::exception&) {
          }
          return scanWaitReason(allowed, *power);
        };
        std::shared_ptr<search::TextScanner> text;
        try {
          // The text scanner is optional: without it the pointer stays null and othersBusy looks
          // at the face scan alone.
          text = ref.watch(search::textScannerProvider);
        } catch (const std::exception&) {
        }
        parts.othersBusy = [face, text] {
          return busyPhase(face->status().phase) || (text && text->status().phase == ScanPhase::scanning);
        };
        parts.pace = [upload, power] { return scanPace(upload && upload->progress().draining, *power); };
        parts.inbox = inbox;
        scanner = ClipScanner::create(std::move(parts));
      } catch (...) {
        clipProvidersLog().w("content scan not started: " +
                             LogError::of(unwrapProviderError(std::current_exception())).typeName);
        return nullptr;
      }
      // The callbacks below hold the scanner weakly, so a subscription does not prolong its life
      // and a late call finds nothing to wake.
      std::weak_ptr<ClipScanner> weak = scanner;
      if (upload) {
        auto idle = upload->onIdle([weak] {
          if (auto s = weak.lock()) s->wake();
        });
        // The empty disposer exists for its capture: it keeps the subscription handle alive until
        // this provider is disposed. The two further down do the same.
        ref.onDispose([idle] {});
      }
      // Remembers the last known presence of vision, because statuses also arrive for mere
      // progress. While a download runs with vision absent nothing is woken; its arrival wakes the
      // scanner once, and a later removal wakes it once more.
      auto hadVision = std::make_shared<bool>(files->status().parts.count(ClipPart::vision) > 0);
      auto modelChanges = files->listen([weak, hadVision](const ClipModelStatus& status) {
        bool has = status.parts.count(ClipPart::vision) > 0;
        if (has == *hadVision) return;
        *hadVision = has;
        if (auto s = weak.lock()) s->wake();
      });
      ref.onDispose([modelChanges] {});
      try {
        if (auto sync = ref.watch(syncServiceProvider)) {
          auto wasSyncing = std::make_shared<bool>(sync->status().syncing);
          auto syncs = sync->listen([weak, wasSyncing](const SyncStatus& status) {
            // Compares with the previous status before overwriting it; the other way round, the
            // end of a round could never be seen.
            bool applied = clipSyncRoundApplied(*wasSyncing, status.syncing, status.lastOpsApplied);
            *wasSyncing = status.syncing;
            if (applied)
              if (auto s = weak.lock()) s->recheckShards();
          });
          ref.onDispose([syncs] {});
        }
      } catch (const std::exception&) {
        // Without the sync service the intake keeps its own pace.
      }
      // The disposer owns the scanner, so it is still there to be stopped, and work() is handed
      // along with the stop.
      ref.onDispose([scanner] { endLater([scanner] { scanner->stop(); }, scanner->work()); });
      // Started last, when its wake-ups and its disposer are in place.
      scanner->start();
      return scanner;
    },
    Lifetime::keep);

// The container is held by reference across the awaits, so it must outlive the task.
QCoro::Task<void> setClipSearchOn(ProviderContainer& container, bool on) {
  auto db = container.read(databaseProvider);
  // The lambda copies the database pointer and the flag because it runs on a worker. Awaiting it
  // puts the stored switch ahead of the steps below.
  co_await onWorker([db, on] {
    if (on)
      db->putKv(kClipSearchOnKey, "1");
    else
      sync::db::deleteKv(*db, kClipSearchOnKey);
    return true;
  });
  if (!on) {
    // Switching off ends a running download but deletes no files here; that is left to
    // removeClipModel.
    if (auto files = container.read(clipModelsOrNullProvider)) co_await files->cancel();
  }
  std::shared_ptr<ClipScanner> scanner;
  try {
    scanner = container.read(clipScannerProvider);
  } catch (const std::exception&) {
  }
  if (scanner) scanner->wake();
}

// Works like setClipSearchOn on its own key, but leaves a running download alone.
QCoro::Task<void> setClipScanHere(ProviderContainer& container, bool on) {
  auto db = container.read(databaseProvider);
  co_await onWorker([db, on] {
    if (on)
      db->putKv(kClipScanHereKey, "1");
    else
      sync::db::deleteKv(*db, kClipScanHereKey);
    return true;
  });
  std::shared_ptr<ClipScanner> scanner;
  try {
    scanner = container.read(clipScannerProvider);
  } catch (const std::exception&) {
  }
  if (scanner) scanner->wake();
}

// Does nothing without model files. A cancelled download throws too and ends in the same log line,
// so a caller cannot tell the outcomes apart from this task.
QCoro::Task<void> downloadClipModel(ProviderContainer& container, ClipParts parts) {
  auto files = container.read(clipModelsOrNullProvider);
  if (!files) co_return;
  try {
    co_await files->download(parts);
  } catch (...) {
    clipProvidersLog().i("model download ended: " + LogError::of(std::current_exception()).typeName);
  }
}

QCoro::Task<void> removeClipModel(std::shared_ptr<ClipModelFiles> files, ClipParts parts) {
  if (!files) co_return;
  try {
    // ClipModelInUse has its own handler because nothing was deleted then and trying again later
    // may work; other failures are logged and shown as an error.
    co_await files->remove(std::move(parts));
  } catch (const ClipModelInUse&) {
    showToast("The model was still in use, so it stays on this device");
  } catch (...) {
    clipProvidersLog().w("removing the model failed: " + LogError::of(std::current_exception()).typeName);
    showToast("The model could not be removed", std::nullopt, ToastKind::error);
  }
}

}  // namespace ombrel

namespace ombrel {
namespace {

ScanPhase scanPhaseOf(ClipScanPhase phase) {
  switch (phase) {
    case ClipScanPhase::starting:
      return ScanPhase::starting;
    case ClipScanPhase::scanning:
      return ScanPhase::scanning;
    case ClipScanPhase::idle:
      return ScanPhase::idle;
    case ClipScanPhase::paused:
      return ScanPhase::paused;
    case ClipScanPhase::off:
      return ScanPhase::off;
    case ClipScanPhase::failed:
      return ScanPhase::failed;
  }
  // Reached just for a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new phase is not mapped.
  return ScanPhase::idle;
}

// Adapts ClipScanner to the interface shared by the background scans. It merges two sources, the
// scanner's own changes and the counts pushed in from outside, into one notification without a
// payload, after which listeners fetch a new snapshot.
class ClipScanWork final : public LibraryScanner {
 public:
  explicit ClipScanWork(std::shared_ptr<ClipScanner> scanner) : scanner_(std::move(scanner)) {
    // The callback captures this, so the handle is a member and ends together with the object.
    handle_ = scanner_->watch([this] { tell(); });
  }
  ScanSnapshot snapshot() const override {
    ScanSnapshot snapshot;
    snapshot.status = ScanStatus{scanPhaseOf(scanner_->status().phase), scanner_->status().message};
    snapshot.passedOver = scanner_->skipped();
    snapshot.here = scanner_->scansHere();
    // Counts stay unset until the first setCounts, which tells "not known yet" from zero. With 40
    // done of 100 the snapshot carries 40, 100 and 0.
    if (counts_) snapshot.counts = ScanCounts{counts_->done, counts_->total, 0};
    return snapshot;
  }
  void wake() override { scanner_->wake(); }
  void retry() override { scanner_->retry(); }
  StreamHandle watch(std::function<void()> changed) override {
    auto listener = std::make_shared<std::function<void()>>(std::move(changed));
    listeners_.push_back(listener);
    // The returned handle is the callback's one lasting owner, as the list keeps a weak pointer.
    // Dropping the handle is how a listener unsubscribes.
    return listener;
  }
  void setCounts(const sync::db::ClipScanCounts& counts) {
    counts_ = counts;
    tell();
  }

 private:
  void tell() {
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    // Iterates over a copy because a listener may call watch while it runs, which could reallocate
    // the list. Locking each entry keeps a callback alive through its own call, even if it drops
    // its handle.
    auto listeners = listeners_;
    for (const auto& weak : listeners)
      if (auto listener = weak.lock()) (*listener)();
  }

  std::shared_ptr<ClipScanner> scanner_;
  StreamHandle handle_;
  std::optional<sync::db::ClipScanCounts> counts_;
  std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

}  // namespace

std::vector<ProviderOverride> clipRootOverrides() {
  return {clipScanWorkProvider.overrideWith([](Ref& ref) -> std::shared_ptr<LibraryScanner> {
    auto scanner = ref.watch(clipScannerProvider);
    if (!scanner) return nullptr;
    auto work = std::make_shared<ClipScanWork>(scanner);
    // Held weakly so that the counts subscription does not keep the adapter alive.
    std::weak_ptr<ClipScanWork> weak = work;
    ref.listen(
        clipScanCountsProvider,
        [weak](const AsyncValue<sync::db::ClipScanCounts>& counts) {
          // Loading and error states are passed over, so the last good counts remain in the
          // snapshot.
          if (auto live = weak.lock(); live && counts.hasData()) live->setCounts(*counts.value());
        },
        true);
    return work;
  })};
}

}  // namespace ombrel
