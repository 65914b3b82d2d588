#include "features/library/providers/pack_providers.h"

#include <QThread>
#include <QThreadPool>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "features/people/contracts/face_scan.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {
namespace {

const ScopedLog packsLog("packs");

// One thread: a new job waits until the stopped one has ended. Waited for at the program's end.
QThreadPool& packJobPool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(1);
  return *pool;
}

}  // namespace

std::optional<std::string> packWaitReason(bool uploadsDraining, const FaceScanStatus& faceScan) {
  if (uploadsDraining) return "Waiting for uploads to finish";
  if (faceScan.phase == FaceScanPhase::starting || faceScan.phase == FaceScanPhase::scanning)
    return "Waiting for the face scan";
  if (faceScan.phase == FaceScanPhase::paused && faceScan.text == "Waiting for the charger")
    return "Waiting for the charger";
  return std::nullopt;
}

PackJobThread::PackJobThread(std::shared_ptr<library::ThumbPackJob> job, std::shared_ptr<void> keep)
    : job_(std::move(job)) {
  packJobPool().start([job = job_, keep = std::move(keep), state = state_] {
    QThread::currentThread()->setObjectName(QStringLiteral("thumb packs"));
    freeCryptoStateAsThisThreadEnds();
    try {
      job->run();
    } catch (const std::exception&) {
      // The job logs its own errors; nothing else may leave the thread.
    }
    state->finished = true;
  });
}

PackJobThread::~PackJobThread() {
  stop();
}

void PackJobThread::stop() {
  job_->stop();
}

const Provider<Clock*> packJobClockProvider("packJobClockProvider",
                                            [](Ref&) -> Clock* { return &SystemClock::instance(); });

const Provider<std::shared_ptr<library::ThumbPackMap>> thumbPackMapProvider(
    "thumbPackMapProvider",
    [](Ref& ref) {
      auto db = ref.watch(databaseProvider);
      // The map refers to the index: it keeps it alive.
      return std::shared_ptr<library::ThumbPackMap>(new library::ThumbPackMap(*db),
                                                    [db](library::ThumbPackMap* map) { delete map; });
    },
    Lifetime::keep);

const Provider<std::shared_ptr<PackJobThread>> thumbPackJobProvider(
    "thumbPackJobProvider",
    [](Ref& ref) -> std::shared_ptr<PackJobThread> {
      auto scanner = ref.watch(faceScannerProvider);
      if (!scanner) return nullptr;
      // Before a library is created or joined (and at start, until the session read it) there is no store:
      // nothing to say, the job starts when the store comes.
      if (!ref.watch(homeStoreProvider)) return nullptr;
      try {
        std::shared_ptr<QueueUploadWorker> uploads;
        try {
          uploads = ref.watch(uploadWorkerProvider);
        } catch (...) {
          // Without an upload worker nothing drains.
        }
        auto db = ref.watch(databaseProvider);
        auto store = ref.watch(objectStoreProvider);
        auto crypto = ref.watch(syncCryptoProvider);
        auto map = ref.watch(thumbPackMapProvider);
        auto job = std::make_shared<library::ThumbPackJob>(
            *db, *store, *crypto, *map,
            [uploads, scanner] {
              return packWaitReason(uploads && uploads->progress().draining, scanner->status());
            },
            *ref.read(packJobClockProvider));
        auto keep =
            std::make_shared<std::tuple<decltype(db), decltype(store), decltype(crypto), decltype(map)>>(
                db, store, crypto, map);
        auto running = std::make_shared<PackJobThread>(std::move(job), std::move(keep));
        ref.onDispose([running] { running->stop(); });
        return running;
      } catch (...) {
        // A locked library has no job and needs no word.
        if (!isLockedError(std::current_exception()))
          packsLog.w("thumbnail pack job not started", std::current_exception());
        return nullptr;
      }
    },
    Lifetime::keep);

}  // namespace ombrel
