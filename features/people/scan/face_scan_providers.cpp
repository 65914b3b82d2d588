/*
 * Ties the face scanner to the life of the unlocked library and shows its state to the
 * background-work rows. When the session becomes unlocked, the provider is built anew: it gathers
 * the scanner's parts, hooks up its wake-ups and starts it; when the session leaves that state, an
 * idle scanner takes its place. Uploads falling idle and sync rounds that applied operations nudge
 * the running scan. These nudges and the session's changes are queued to the UI thread and hold
 * only weak references, so a late one finds nothing to act on.
 */
#include "features/people/scan/face_scan_providers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <map>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/providers/people_providers.h"
#include "features/search/scan/engine_shard_trust.h"
#include "features/sync/rules/sync_status.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::people {

namespace {

const ScopedLog kFaceProvidersLog("faces");

// Wakes on the UI thread while the scanner lives, whatever thread calls.
std::function<void()> wakeFaceScanLater(std::weak_ptr<FaceScanner> weak) {
  // The weak pointer is locked only when the queued call runs, so a waiting wake neither keeps the
  // scanner alive nor reaches one that has gone.
  return [weak] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (auto scanner = weak.lock()) scanner->wake();
        },
        Qt::QueuedConnection);
  };
}

// The scanner as the background-work rows read it.
class FaceScanWork final : public LibraryScanner {
 public:
  FaceScanWork(std::shared_ptr<ombrel::FaceScanner> scanner, ProviderContainer& container)
      : scanner_(std::move(scanner)) {
    // The callback captures `this`; the handle is kept in a member, so the subscription lasts no
    // longer than this object.
    status_ = scanner_->onStatus([this] { changed(); });
    counts_ = container.listen(
        faceScanCountsProvider,
        [this](const AsyncValue<sync::db::FaceScanCounts>& counts) {
          // While the counts have no value, the last ones shown stay in place.
          if (!counts.value()) return;
          const auto& value = *counts.value();
          shown_ = ScanCounts{value.scanned, value.total, value.faces};
          changed();
        },
        true);
  }
  ~FaceScanWork() override { counts_.close(); }

  ScanSnapshot snapshot() const override {
    ScanSnapshot snapshot;
    snapshot.status = scanStatusOf(scanner_->status());
    snapshot.passedOver = scanner_->skipped();
    snapshot.counts = shown_;
    return snapshot;
  }
  void wake() override {
    // Waking is passed on only to this namespace's scanner; for another implementation the call
    // does nothing.
    if (auto local = std::dynamic_pointer_cast<FaceScanner>(scanner_)) local->wake();
  }
  void retry() override { scanner_->retry(); }
  StreamHandle watch(std::function<void()> changed) override {
    const uint64_t id = next_++;
    listeners_[id] = std::move(changed);
    std::weak_ptr<bool> alive = alive_;
    // The handle points to nothing and exists for its deleter, which a shared pointer runs even
    // for null once the last copy goes. The handle may outlive this object, so the deleter checks
    // `alive_` before it touches the map.
    return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
      if (alive.lock()) listeners_.erase(id);
    });
  }

 private:
  void changed() {
    // Walks a copy, because a listener may add or drop a watch while it is being called, which
    // would upset iteration over the map itself. One dropped during the pass may still be called
    // once.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      listener();
  }

  std::shared_ptr<ombrel::FaceScanner> scanner_;
  std::shared_ptr<void> status_;
  Subscription counts_;
  std::optional<ScanCounts> shown_;
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t next_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

ScanStatus scanStatusOf(const FaceScanStatus& status) {
  ScanStatus shown;
  switch (status.phase) {
    case FaceScanPhase::starting:
      shown.phase = ScanPhase::starting;
      break;
    case FaceScanPhase::idle:
      shown.phase = ScanPhase::idle;
      break;
    case FaceScanPhase::scanning:
      shown.phase = ScanPhase::scanning;
      break;
    case FaceScanPhase::paused:
      shown.phase = ScanPhase::paused;
      break;
    case FaceScanPhase::off:
      shown.phase = ScanPhase::off;
      break;
    case FaceScanPhase::failed:
      shown.phase = ScanPhase::failed;
      break;
  }
  // An empty text leaves the message unset rather than set to an empty string.
  if (!status.text.empty()) shown.message = status.text;
  return shown;
}

std::shared_ptr<ombrel::FaceScanner> buildFaceScanner(Ref& ref,
                                                      FaceScannerParts (*engine)(FaceScannerParts)) {
  std::string deviceId;
  std::shared_ptr<sync::SyncEngine> syncEngine;
  try {
    // A provider that throws is treated like one that has no value yet: no scanner is made, and
    // nothing is logged for it.
    const auto& id = ref.watch(deviceIdProvider);
    if (!id.hasData() || id.value()->empty()) return nullptr;
    deviceId = *id.value();
    // Shards are signed and checked through the engine, which exists only while the library is unlocked.
    const auto& loaded = ref.watch(syncEngineProvider);
    // Two things are tested: that the provider has loaded, and that the engine it holds isn't
    // null.
    if (!loaded.hasData() || !*loaded.value()) return nullptr;
    syncEngine = *loaded.value();
  } catch (const std::exception&) {
    return nullptr;
  }
  std::shared_ptr<FaceScanner> scanner;
  std::shared_ptr<QueueUploadWorker> uploads;
  try {
    uploads = ref.watch(uploadWorkerProvider);
    FaceScannerParts parts;
    parts.db = ref.watch(databaseProvider);
    parts.store = ref.watch(objectStoreProvider);
    parts.crypto = ref.watch(cryptoBridgeProvider);
    parts.thumbCache = ref.watch(thumbCacheProvider);
    parts.inbox = ref.watch(scanInboxProvider);
    // Thrown to reach the catch below, so a missing part is logged and ends in no scanner like any
    // other failure here.
    if (!parts.db || !parts.store || !parts.crypto || !parts.thumbCache)
      throw std::runtime_error("the library is not open");
    parts.deviceId = deviceId;
    parts.signer = syncEngine->signer();
    parts.trust = search::engineShardTrust(syncEngine);
    auto power = ref.read(macPowerProvider);
    // The callbacks run on the blocking pool: what they need of the container is copied over here.
    auto allowedOnBattery = std::make_shared<std::atomic<bool>>(ref.read(scanOnBatteryProvider));
    // The setting is listened to rather than watched, so switching it updates the shared flag and
    // the running scan carries on.
    ref.listen(scanOnBatteryProvider,
               [allowedOnBattery](const bool& allowed) { *allowedOnBattery = allowed; });
    parts.waitReason = [power, allowedOnBattery] { return scanWaitReason(*allowedOnBattery, *power); };
    // Held weakly so the scanner's callback doesn't keep the upload worker alive; a worker that
    // has gone counts as not draining.
    std::weak_ptr<QueueUploadWorker> weakUploads = uploads;
    parts.pace = [power, weakUploads] {
      auto worker = weakUploads.lock();
      return scanPace(worker && worker->progress().draining, *power);
    };
    // With no `engine` function the parts are used as gathered; otherwise it receives them and
    // returns the ones to build from.
    scanner = FaceScanner::create(engine ? engine(std::move(parts)) : std::move(parts));
  } catch (...) {
    kFaceProvidersLog.w("face scan not started", std::current_exception());
    return nullptr;
  }
  std::weak_ptr<FaceScanner> weak = scanner;
  if (uploads) {
    auto idle = uploads->onIdle(wakeFaceScanLater(weak));
    // The empty callback is there for its capture, which keeps the subscription's handle until the
    // provider lets go of the callback.
    ref.onDispose([idle] {});
  }
  // A sync round that applied operations may have brought other devices' shards.
  std::shared_ptr<AppSyncService> service;
  try {
    service = ref.read(syncServiceProvider);
  } catch (const std::exception&) {
    // Without the service the scan still runs; shards are listed every few minutes.
  }
  if (service) {
    // Starts from the current status, so a round already under way now is noticed when it ends.
    auto previous = std::make_shared<bool>(service->status().syncing);
    auto following = service->listen([weak, previous](const SyncStatus& status) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, previous, status] {
            // Acts only on the step from syncing to not syncing. With `true`, then `false` with 3
            // operations applied, the shards are looked for once; a further `false` still
            // reporting 3 finds `was` false and does nothing.
            const bool was = std::exchange(*previous, status.syncing);
            if (!was || status.syncing || status.lastOpsApplied <= 0) return;
            if (auto scanner = weak.lock()) scanner->lookForShardsSoon();
          },
          Qt::QueuedConnection);
    });
    ref.onDispose([following] {});
  }
  // The scan is stopped now and its coroutines come back the next time the event loop runs; the
  // program's end waits for them, so no frame is left holding the scanner and the index.
  ref.onDispose([scanner] { endLater([scanner] { scanner->stop(); }, scanner->work()); });
  // Started last, when the wake-ups and the stop on disposal are already in place.
  scanner->start();
  return scanner;
}

std::vector<ProviderOverride> faceScanRootOverrides() {
  return {
      faceScannerProvider.overrideWith([](Ref& ref) -> std::shared_ptr<ombrel::FaceScanner> {
        // Only whether the library is unlocked counts: nothing of it is read before, and other changes of
        // the session make no new scanner.
        auto isUnlocked = [](const AsyncValue<SessionState>& value) {
          return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
        };
        // Remembers which state this build was made for; the listener compares later sessions with
        // it.
        const bool unlocked = isUnlocked(ref.read(sessionProvider));
        ProviderContainer* container = &ref.container();
        std::weak_ptr<bool> build = ref.aliveToken();
        ref.listen(sessionProvider,
                   [container, build, unlocked, isUnlocked](const AsyncValue<SessionState>& value) {
                     // A session without a value is ignored, so a passing load doesn't end the
                     // scan. For a build made while locked, another state that isn't unlocked
                     // compares equal and changes nothing, while an unlocked one asks for a new
                     // build.
                     if (!value.value() || isUnlocked(value) == unlocked || build.expired()) return;
                     QMetaObject::invokeMethod(
                         QCoreApplication::instance(),
                         [container, build] {
                           // Checked again, since the build may have ended between queueing and
                           // running; the raw container pointer is used only while the build
                           // lives.
                           if (!build.expired()) container->invalidate(faceScannerProvider);
                         },
                         Qt::QueuedConnection);
                   });
        if (!unlocked) return idleFaceScanner();
        auto scanner = buildFaceScanner(ref, withAppEngine);
        return scanner ? scanner : idleFaceScanner();
      }),
      faceScanWorkProvider.overrideWith([](Ref& ref) -> std::shared_ptr<LibraryScanner> {
        // Watched, so a new scanner also brings a new view, with its subscriptions on that
        // scanner.
        auto scanner = ref.watch(faceScannerProvider);
        // The idle stand-in scans nothing and shows no row.
        if (!std::dynamic_pointer_cast<FaceScanner>(scanner)) return nullptr;
        return std::make_shared<FaceScanWork>(scanner, ref.container());
      }),
  };
}

}  // namespace ombrel::people
