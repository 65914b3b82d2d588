/*
 * Builds the upload side out of providers and ties it to the session. An unlock runs a chain:
 * preparer, canceller, cancelled imports, upkeep, review, then the queued rows; a lock drops the
 * subscriptions that chain kept. The worker and the cancel sweep run on threads that may not touch
 * the container, so they fetch what they need through UiHop, which runs a step on the UI thread
 * and waits for it. News for the UI comes back as queued calls on a context object. Disposal
 * closes the hop before stopping its users, or both threads could wait for each other.
 */
#include "features/upload/providers/upload_providers.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/async/ui_timers.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/library/providers/thumb_providers.h"
#include "features/upload/pipeline/pipeline_log.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/push_pacer.h"
#include "features/upload/providers/upload_review_startup.h"
#include "features/upload/providers/upload_root_overrides.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// What one drain's pipeline is made of, gathered on the UI thread.
struct PipelineParts {
  // The pipeline is given the index, keys, writer, store and metadata writer as references or
  // plain pointers, so these shared pointers have to live as long as it does.
  std::shared_ptr<sync::db::LibraryDb> db;
  KeysPtr keys;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<sync::OpWriter> writer;
  std::string deviceId;
  std::filesystem::path tempDir;
  std::shared_ptr<UploadSourceRegistry> sources;
  std::shared_ptr<MetadataWriter> metadata;
  // None in a headless session, or when the library has no cache.
  std::shared_ptr<library::ThumbCache> thumbs;
  // (the home's store id, the library id) once the home has moved away from where the library began.
  std::optional<std::pair<std::string, std::string>> movedHome;
};

// Carries the outcome of gatherParts() to the drain thread: either parts or error is set. It is
// held by shared pointer on both sides, so a gathering that ends after the drain thread gave up
// still writes to a live box.
struct PartsBox {
  std::mutex mutex;
  std::optional<PipelineParts> parts;
  std::exception_ptr error;
};

// Runs as a coroutine on the UI thread while the drain thread waits in UiHop::run(). No exception
// leaves it: a failure goes into the box, and finished() is called on both paths, since without
// that call the drain thread would sit out its whole wait.
QCoro::Task<> gatherParts(ProviderContainer* container, std::shared_ptr<PartsBox> box,
                          std::function<void()> finished) {
  try {
    PipelineParts parts;
    parts.keys = container->read(libraryKeysProvider);
    if (!parts.keys) throw LibraryLocked();
    // A new file is kept in the home it was uploaded to, not in the store the library began in.
    if (auto home = container->read(homeStoreProvider); home && home->id())
      parts.movedHome = std::pair(*home->id(), parts.keys->libraryId());
    parts.db = container->read(databaseProvider);
    parts.store = container->read(objectStoreProvider);
    parts.sources = container->read(uploadSourceRegistryProvider);
    try {
      parts.metadata = container->read(uploadMetadataWriterProvider);
    } catch (const std::exception& error) {
      // Uploads go on; only the follow-ups that edit metadata are left out.
      logMessage(LogLevel::info, "upload", "no metadata writer for the pipeline", error.what());
    }
    parts.tempDir = container->read(appDirsProvider).support() / "upload_tmp";
    if (!container->read(headlessSessionProvider)) {
      try {
        parts.thumbs = container->read(thumbCacheProvider);
      } catch (const std::exception&) {
        // The grids fetch the new thumbnails from the store instead.
      }
    }
    // Both futures are requested before the first suspension, so the container is not touched
    // again after a wait during which the session may have changed.
    auto writer = container->future(opWriterProvider);
    auto deviceId = container->future(deviceIdProvider);
    std::shared_ptr<sync::OpWriter> madeWriter = co_await writer;
    std::string id = co_await deviceId;
    if (!madeWriter || id.empty()) throw LibraryLocked();
    parts.writer = std::move(madeWriter);
    parts.deviceId = std::move(id);
    // The lock ends with the try block, before finished() wakes the thread that takes this same
    // mutex.
    std::lock_guard lock(box->mutex);
    box->parts = std::move(parts);
  } catch (...) {
    std::lock_guard lock(box->mutex);
    box->error = std::current_exception();
  }
  finished();
}

// The pipeline's own thumbnails refresh those this device's cache already holds, so a screen that shows
// the file keeps its picture current without fetching it back from the store. Unasked ones are left out:
// the thumbnails of a big import would push out those in use.
UploadPipeline::Options::OnThumbnails thumbnailHandOff(std::shared_ptr<library::ThumbCache> cache) {
  // The two sizes are decided separately: with just the small thumbnail of a file in the cache,
  // the small one is replaced and the large one is left out. Empty bytes mean there is nothing to
  // store and do not overwrite a held picture.
  return [cache](const std::string& fileId, const Bytes& small, const Bytes& large) {
    if (!small.empty() && cache->holds(fileId, ThumbKind::small)) cache->put(fileId, ThumbKind::small, small);
    if (!large.empty() && cache->holds(fileId, ThumbKind::large)) cache->put(fileId, ThumbKind::large, large);
  };
}

// Runs work on the UI thread for the worker's threads and waits for it: at most 30 s, and never past the
// moment the worker's provider goes (the UI thread may then be waiting for the drain itself).
class UiHop {
 public:
  // The context has to belong to the UI thread, because the queued call runs on the thread its
  // object lives on.
  explicit UiHop(QObject* context) : guard_(context) {}

  // True when `work` called its `finished` in time.
  bool run(std::function<void(std::function<void()> finished)> work) {
    // Kept apart from the token, which close() cancels as well: a woken caller learns from this
    // flag whether the work finished or the wait was merely broken off. Not to be called on the UI
    // thread, where the queued work could not start while this sleeps.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    CancelToken token;
    uint64_t id;
    {
      // Testing closed_ and entering the token under one lock leaves no gap: close() either comes
      // first and the run is refused, or finds the token and cancels it.
      std::lock_guard lock(mutex_);
      if (closed_ || !guard_) return false;
      id = next_++;
      waiting_.emplace(id, token);
    }
    QMetaObject::invokeMethod(
        guard_.data(),
        [work = std::move(work), finished, token] {
          // The work may call finished later than it returns, as the coroutines here do after
          // their awaits. Flag and token are captured by value, so that call is valid even when
          // run() has timed out and returned.
          work([finished, token] {
            finished->store(true);
            token.cancel();
          });
        },
        Qt::QueuedConnection);
    SystemClock::instance().sleepFor(30s, &token);
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
    return finished->load();
  }
  // Wakes the waiting threads and refuses later runs. A step already queued may still execute
  // afterwards, which is why the steps write their results into shared boxes and not into the
  // caller's locals.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, token] : waiting_)
      token.cancel();
  }

 private:
  QPointer<QObject> guard_;
  std::mutex mutex_;
  bool closed_ = false;
  uint64_t next_ = 0;
  std::map<uint64_t, CancelToken> waiting_;
};

// A session state that is still loading or has failed, and so has no value, counts as not
// unlocked.
bool isUnlocked(const AsyncValue<SessionState>& value) {
  return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
}

void startupLog(LogLevel level, const std::string& message, std::string_view error = {}) {
  logMessage(level, "startup", message, error);
}

// A value read on the UI thread for a thread that may not touch the container.
template <class T>
struct UiBox {
  std::mutex mutex;
  std::shared_ptr<T> value;
  std::exception_ptr error;
  // Both fields change under one lock, so a reader cannot pair a new value with an old error.
  void set(std::shared_ptr<T> made, std::exception_ptr failed) {
    std::lock_guard lock(mutex);
    value = std::move(made);
    error = std::move(failed);
  }
};

// Keeps the same contract as gatherParts(): failures end up in the box and finished() is called
// either way. A null writer is stored as it is; the caller turns it into LibraryLocked.
QCoro::Task<> readWriter(ProviderContainer* container, std::shared_ptr<UiBox<sync::OpWriter>> box,
                         std::function<void()> finished) {
  try {
    auto writer = container->future(opWriterProvider);
    std::shared_ptr<sync::OpWriter> made = co_await writer;
    box->set(std::move(made), nullptr);
  } catch (...) {
    box->set(nullptr, std::current_exception());
  }
  finished();
}

// One push of the outbox by the sync engine, off the UI thread; a push that reports errors fails with the
// first of them.
QCoro::Task<> pushOutbox(ProviderContainer* container) {
  // Through the sync service's turn queue while it runs; its status then carries a push's problems.
  auto handle = container->read(syncServiceHandleProvider);
  // Either a missing handle or an empty pushOnly leads to the direct push below. When the service
  // takes the push, a report is not examined here.
  if (auto viaService = handle ? handle->pushOnly : nullptr) {
    co_await viaService();
    co_return;
  }
  auto making = container->future(syncEngineProvider);
  std::shared_ptr<sync::SyncEngine> engine = co_await std::move(making);
  if (!engine) throw LibraryLocked();
  // The engine is captured by value, so it outlives the push even if its provider is rebuilt
  // meanwhile. Awaiting leaves the UI thread free while the push runs.
  auto pushing = onWorker([engine] { return engine->push(); });
  sync::SyncReport report = co_await std::move(pushing);
  if (!report.ok()) throw std::runtime_error(report.errors.front());
}

// A push-only turn of the sync engine; `done` hears of it on the UI thread.
QCoro::Task<> pushOnce(ProviderContainer* container, QPointer<QObject> guard,
                       std::function<void(std::exception_ptr)> done) {
  // The error is kept until after the catch block, so done is called from one place for success
  // and failure alike. If the context has already gone, the push is skipped and done is not
  // called.
  std::exception_ptr error;
  try {
    if (!guard) co_return;
    co_await pushOutbox(container);
  } catch (...) {
    error = std::current_exception();
  }
  done(error);
}

// The waiting and failed rows the status counts, outside cancelled imports.
QueueTotals readQueueTotals(sync::db::DbContext& context) {
  const auto rows =
      context.select(std::string("SELECT status, COUNT(id) AS n FROM upload_queue WHERE status IN "
                                 "(?, ?) AND ") +
                         sync::db::kNotCancelledFilter + " GROUP BY status",
                     {sync::db::DbValue(sync::db::queue_status::pending),
                      sync::db::DbValue(sync::db::queue_status::failed)});
  // A status without rows yields no group, so its total keeps its default. Three pending rows and
  // no failed ones give the single row ("pending", 3), which sets just totals.pending. The plain
  // else is enough because the query admits two statuses.
  QueueTotals totals;
  for (const auto& row : rows) {
    const int64_t n = sync::db::convertInteger(row["n"], "n");
    if (sync::db::convertText(row["status"]) == sync::db::queue_status::pending)
      totals.pending = n;
    else
      totals.failed = n;
  }
  return totals;
}

// Runs `work` on the UI thread unless the context went first.
void postTo(const QPointer<QObject>& guard, std::function<void()> work) {
  if (!guard) return;
  QMetaObject::invokeMethod(guard.data(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

// Empty unless overridden. The registry below watches it, so another map means a rebuilt registry.
const Provider<UploadSourceMap> uploadSourcesProvider("uploadSourcesProvider",
                                                      [](Ref&) { return UploadSourceMap{}; });

const Provider<std::shared_ptr<UploadSourceRegistry>> uploadSourceRegistryProvider(
    "uploadSourceRegistryProvider",
    [](Ref& ref) { return buildSourceRegistry(ref.watch(uploadSourcesProvider), nullptr, nullptr); });

// Null unless overridden; gatherParts() passes it on, and the pipeline then gets a null metadata
// pointer.
const Provider<std::shared_ptr<MetadataWriter>> uploadMetadataWriterProvider(
    "uploadMetadataWriterProvider", [](Ref&) { return std::shared_ptr<MetadataWriter>(); });

// Kept alive without listeners, because a newly made hold would have no holders and would forget a
// text that a feature is still relying on.
const Provider<std::shared_ptr<UploadHold>> uploadHoldProvider(
    "uploadHoldProvider", [](Ref&) { return std::make_shared<UploadHold>(); }, Lifetime::keep);

const Provider<std::shared_ptr<DeviceStateSource>> deviceStateProvider(
    "deviceStateProvider", [](Ref&) -> std::shared_ptr<DeviceStateSource> {
      // The app's root gives the client over its channel registry.
      throw StateError("no device state channel");
    });

// Null means no gate: uploads then wait for holds alone, and uploadGateWatchProvider makes no
// watch.
const Provider<std::shared_ptr<UploadGate>> uploadGateProvider("uploadGateProvider",
                                                               [](Ref&) -> std::shared_ptr<UploadGate> {
                                                                 return nullptr;
                                                               });

const Provider<std::shared_ptr<QueueUploadWorker>> uploadWorkerProvider(
    "uploadWorkerProvider",
    [](Ref& ref) {
      // Watched, so binding another index disposes this worker and makes one for the new index.
      auto db = ref.watch(databaseProvider);
      ref.watch(headlessSessionProvider);
      ProviderContainer* container = &ref.container();
      auto context = std::make_shared<QObject>();
      auto hop = std::make_shared<UiHop>(context.get());
      // Read and not watched: the worker asks the hold for its state whenever it needs one, so
      // nothing has to be rebuilt when a text is taken or released.
      auto hold = ref.read(uploadHoldProvider);

      // The pacer lives on the UI thread; the worker's threads reach it through the context.
      QPointer<QObject> guard(context.get());
      auto pacer = std::make_shared<PushPacer>(
          UiTimers::system(),
          [container, guard](std::function<void(std::exception_ptr)> done) {
            pushOnce(container, guard, std::move(done));
          },
          10s, 100);

      QueueUploadWorker::Options options;
      // Called off the UI thread, hence the posting. The pacer is captured weakly, which leaves
      // the dispose callback below as its owner; a note that arrives after the pacer has gone does
      // nothing.
      options.onDone = [guard, weak = std::weak_ptr<PushPacer>(pacer)] {
        postTo(guard, [weak] {
          if (auto p = weak.lock()) p->note();
        });
      };
      options.postDrain = [guard, weak = std::weak_ptr<PushPacer>(pacer)] {
        postTo(guard, [weak] {
          if (auto p = weak.lock()) p->flush();
        });
      };
      // Asked on the drain thread: the gate is read on the UI thread, its device looked at here.
      options.waitReason = [hold, container, hop]() -> std::optional<std::string> {
        // Answered without a hop, so a hold works even when the UI thread is busy.
        if (auto held = hold->state()) return held;
        // On the heap and shared, since the read may still run on the UI thread after the hop has
        // timed out and this call has returned.
        auto gate = std::make_shared<std::shared_ptr<UploadGate>>();
        hop->run([gate, container](std::function<void()> finished) {
          try {
            *gate = container->read(uploadGateProvider);
          } catch (...) {
          }
          finished();
        });
        // A gate that could not be read in time, or is not there, gives no reason to wait. The
        // device question blocks, which is why it is asked on this thread and not inside the hop.
        return *gate ? (*gate)->waitReason() : std::nullopt;
      };
      // Called by the worker for a new pipeline. Parts are gathered afresh on each call, so a
      // changed store, home or writer is picked up without a new worker.
      auto factory = [container,
                      hop](UploadPipeline::OnProgress onProgress) -> std::shared_ptr<UploadPipeline> {
        auto box = std::make_shared<PartsBox>();
        if (!hop->run([container, box](std::function<void()> finished) {
              gatherParts(container, box, std::move(finished));
            }))
          throw StateError("the library did not answer");
        std::lock_guard lock(box->mutex);
        // Brings the UI thread's failure, such as LibraryLocked, over to the drain thread as if it
        // had been thrown here. Past this point parts is set, because gatherParts() fills one of
        // the two before it reports.
        if (box->error) std::rethrow_exception(box->error);
        auto parts = std::make_shared<PipelineParts>(std::move(*box->parts));
        UploadPipeline::Options pipelineOptions;
        pipelineOptions.onProgress = std::move(onProgress);
        pipelineOptions.movedHome = parts->movedHome;
        if (parts->thumbs) pipelineOptions.onThumbnails = thumbnailHandOff(parts->thumbs);
        auto pipeline = std::make_shared<UploadPipeline>(
            *parts->db, parts->deviceId, *parts->keys, parts->metadata.get(), *parts->writer, parts->sources,
            *parts->store, parts->tempDir, std::move(pipelineOptions));
        // The pipeline keeps what it was made of alive.
        return std::shared_ptr<UploadPipeline>(pipeline.get(), [pipeline, parts](UploadPipeline*) mutable {
          // The pipeline goes first, as it refers to the objects that parts owns.
          pipeline.reset();
          parts.reset();
        });
      };
      auto worker = std::make_shared<QueueUploadWorker>(*db, factory, options);
      // The order matters: a drain may be waiting for the UI thread, which is busy right here, so
      // the hop is closed before the worker is told to stop. Capturing db keeps the index alive
      // until the worker that refers to it is done; capturing context does the same for the queued
      // calls' target.
      ref.onDispose([worker, db, context, hop, pacer] {
        hop->close();
        pacer->dispose();
        worker->dispose();
      });
      return worker;
    },
    Lifetime::keep);

const Provider<std::shared_ptr<UploadGateWatch>> uploadGateWatchProvider(
    "uploadGateWatchProvider", [](Ref& ref) -> std::shared_ptr<UploadGateWatch> {
      auto gate = ref.watch(uploadGateProvider);
      const auto& session = ref.watch(sessionProvider);
      // A lock rebuilds this provider through the watched session and ends here with null, so the
      // device is not looked at while the library is locked.
      if (!gate || !isUnlocked(session)) return nullptr;
      std::shared_ptr<QueueUploadWorker> worker;
      try {
        worker = ref.watch(uploadWorkerProvider);
      } catch (...) {
        logMessage(LogLevel::fine, kUploadGateLogScope,
                   "no upload worker: " + exceptionType(std::current_exception()));
        return nullptr;
      }
      ProviderContainer* container = &ref.container();
      auto watch = std::make_shared<UploadGateWatch>(
          *worker, gate->device(),
          UploadGateWatch::Options{.foreground = nullptr,
                                   .drainAction =
                                       [weak = std::weak_ptr<QueueUploadWorker>(worker)] {
                                         // Weak, so the watch does not extend the worker's life; a
                                         // look that comes too late starts nothing.
                                         if (auto w = weak.lock()) w->drain();
                                       },
                                   .clock = nullptr});
      // The watch goes before the worker it listens to.
      ref.onDispose([watch, worker]() mutable { watch.reset(); });
      (void)container;
      return watch;
    });

namespace {

// Tells queries how far apart to run: 60 s while uploads drain or a bulk pull is active, no delay
// otherwise. Both sources report changes through one callback that is posted to the UI thread,
// where changes() is emitted and the new delay can be read.
class DrainPace final : public QueryPace {
 public:
  DrainPace(std::shared_ptr<QueueUploadWorker> worker, std::shared_ptr<sync::BulkPull> bulkPull)
      : worker_(std::move(worker)), bulkPull_(std::move(bulkPull)) {
    // Guards this object itself: a change posted just before destruction finds the pointer null
    // and emits nothing.
    QPointer<QObject> guard(this);
    // Both tell of changes on their own threads.
    auto changed = [guard] {
      postTo(guard, [guard] {
        if (auto* pace = qobject_cast<QueryPace*>(guard.data())) Q_EMIT pace->changes();
      });
    };
    idle_ = worker_->onIdle(changed);
    if (bulkPull_) bulkListener_ = bulkPull_->listen(changed);
  }
  // The bulk listener is known by a number and has to be taken off by hand, while the idle
  // subscription ends with its handle.
  ~DrainPace() override {
    if (bulkPull_) bulkPull_->unlisten(bulkListener_);
  }
  std::chrono::milliseconds delay() const override {
    const bool bulk = bulkPull_ && bulkPull_->active();
    // The conditional binds more loosely than ||, so this reads as (draining or bulk) ? 60s : 0s;
    // either one alone is enough for the long delay.
    return worker_->progress().draining || bulk ? 60s : 0s;
  }

 private:
  std::shared_ptr<QueueUploadWorker> worker_;
  std::shared_ptr<sync::BulkPull> bulkPull_;
  std::shared_ptr<void> idle_;
  int bulkListener_ = -1;
};

}  // namespace

// Null when there is no worker to follow, for instance because no library is open; that is no
// error here.
const Provider<std::shared_ptr<QueryPace>> drainPaceProvider("drainPaceProvider",
                                                             [](Ref& ref) -> std::shared_ptr<QueryPace> {
                                                               std::shared_ptr<QueueUploadWorker> worker;
                                                               try {
                                                                 worker = ref.watch(uploadWorkerProvider);
                                                               } catch (...) {
                                                                 return nullptr;
                                                               }
                                                               return std::make_shared<DrainPace>(
                                                                   worker, ref.watch(bulkPullProvider));
                                                             });

// Returns at once and works on the blocking pool. The captured worker stays alive until the job
// ends, and done is called exactly once, on the pool's thread and not on the UI thread.
void WorkerRowsStopper::dropCancelled(std::function<void(std::exception_ptr)> done) {
  blockingPool().start([worker = worker_, done = std::move(done)] {
    freeCryptoStateAsThisThreadEnds();
    std::exception_ptr error;
    try {
      worker->dropCancelled();
    } catch (...) {
      error = std::current_exception();
    }
    done(error);
  });
}

const Provider<CancellerListeners> cancellerListenersProvider("cancellerListenersProvider",
                                                              [](Ref&) { return CancellerListeners{}; });

const Provider<std::shared_ptr<UploadCanceller>> uploadCancellerProvider(
    "uploadCancellerProvider", [](Ref& ref) -> std::shared_ptr<UploadCanceller> {
      auto support = ref.watch(appDirsProvider).support();
      auto db = ref.watch(databaseProvider);
      auto worker = ref.watch(uploadWorkerProvider);
      auto listeners = ref.read(cancellerListenersProvider);
      ProviderContainer* container = &ref.container();
      auto context = std::make_shared<QObject>();
      auto hop = std::make_shared<UiHop>(context.get());
      QPointer<QObject> guard(context.get());

      // The store and the op writer are read on the UI thread each time the sweep needs them.
      auto store = [container, hop]() -> std::shared_ptr<storage::ObjectStore> {
        auto box = std::make_shared<UiBox<storage::ObjectStore>>();
        hop->run([container, box](std::function<void()> finished) {
          try {
            box->set(container->read(objectStoreProvider), nullptr);
          } catch (...) {
            box->set(nullptr, std::current_exception());
          }
          finished();
        });
        std::lock_guard lock(box->mutex);
        if (box->error) std::rethrow_exception(box->error);
        return box->value;
      };
      // Stricter than the store's read: no answer in time is a StateError and an empty writer is
      // LibraryLocked, so a caller that gets a value can use it without a null test.
      auto writer = [container, hop]() -> std::shared_ptr<sync::OpWriter> {
        auto box = std::make_shared<UiBox<sync::OpWriter>>();
        if (!hop->run([container, box](std::function<void()> finished) {
              readWriter(container, box, std::move(finished));
            }))
          throw StateError("the library did not answer");
        std::lock_guard lock(box->mutex);
        if (box->error) std::rethrow_exception(box->error);
        if (!box->value) throw LibraryLocked();
        return box->value;
      };

      // Hooks are set just where a listener exists. They are called off the UI thread and posted
      // over, and the operation row is copied into the posted call because the reference may not
      // last until it runs.
      UploadCanceller::Hooks hooks;
      if (listeners.operationFinished)
        hooks.operationFinished =
            [guard, tell = listeners.operationFinished](const sync::db::UploadOperationRow& operation) {
              postTo(guard, [tell, operation] { tell(operation); });
            };
      if (listeners.busyChanged)
        hooks.busyChanged = [guard, tell = listeners.busyChanged](bool busy) {
          postTo(guard, [tell, busy] { tell(busy); });
        };

      auto stopper = std::make_shared<WorkerRowsStopper>(worker);
      // Takes the index by reference and the stopper as a plain pointer, so both have to outlive
      // the canceller; the deleter below sees to that.
      auto canceller = std::make_shared<UploadCanceller>(*db, stopper.get(), store, writer, support,
                                                         support / "upload_tmp", SystemClock::instance(),
                                                         std::move(hooks));
      ref.onDispose([canceller, hop, context]() mutable {
        // The sweep may wait for the UI thread, which is here: let it go first.
        hop->close();
        canceller->stop();
        canceller.reset();
      });
      // The canceller holds the index and the worker it was made for.
      return std::shared_ptr<UploadCanceller>(canceller.get(),
                                              [canceller, stopper, db, worker](UploadCanceller*) mutable {
                                                // Users go before what they use: the canceller
                                                // points to the stopper, the stopper holds the
                                                // worker, and the worker refers to the index.
                                                canceller.reset();
                                                stopper.reset();
                                                worker.reset();
                                                db.reset();
                                              });
    });

const Provider<std::shared_ptr<UploadOperationsUpkeep>> uploadOperationsUpkeepProvider(
    "uploadOperationsUpkeepProvider", [](Ref& ref) -> std::shared_ptr<UploadOperationsUpkeep> {
      auto support = ref.watch(appDirsProvider).support();
      auto db = ref.watch(databaseProvider);
      auto worker = ref.watch(uploadWorkerProvider);
      auto upkeep = std::make_shared<UploadOperationsUpkeep>(*db, support, SystemClock::instance(), nullptr);
      // Again each time a drain starts or ends.
      auto draining = std::make_shared<std::atomic<bool>>(worker->progress().draining);
      auto listening = worker->onProgress(
          [draining, weak = std::weak_ptr<UploadOperationsUpkeep>(upkeep)](const UploadProgress& record) {
            // exchange() stores the new flag and gives the old one; equal means no edge. Starting
            // from false, records with draining true, true, false poke the upkeep on the first and
            // the third, not on the second.
            if (draining->exchange(record.draining) == record.draining) return;
            if (auto u = weak.lock()) u->poke();
          });
      ref.onDispose([listening]() mutable { listening.reset(); });
      return std::shared_ptr<UploadOperationsUpkeep>(upkeep.get(),
                                                     [upkeep, db, worker](UploadOperationsUpkeep*) mutable {
                                                       upkeep.reset();
                                                       worker.reset();
                                                       db.reset();
                                                     });
    });

// Made on the UI thread, so that calls queued on the context run there. Once the seam goes, the
// context goes with it and later reports are dropped.
WorkerStatusSeam::WorkerStatusSeam(std::shared_ptr<QueueUploadWorker> worker)
    : worker_(std::move(worker)), context_(std::make_unique<QObject>()) {}

WorkerStatusSeam::~WorkerStatusSeam() = default;

// Copies the record field by field; the file map is flattened into a list, in the map's order and
// without its ids.
WorkerProgress WorkerStatusSeam::fromRecord(const UploadProgress& record) {
  WorkerProgress p;
  p.pending = record.pending;
  p.active = record.active;
  p.done = record.done;
  p.duplicates = record.duplicates;
  p.bytesSentThisSession = record.bytesSentThisSession;
  p.draining = record.draining;
  for (const auto& [id, file] : record.files)
    p.files.push_back(file);
  p.finishedBytes = record.finishedBytes;
  p.heldBy = record.heldBy;
  p.localBytes = record.localBytes;
  return p;
}

WorkerProgress WorkerStatusSeam::progress() const {
  return fromRecord(worker_->progress());
}

std::shared_ptr<void> WorkerStatusSeam::onProgress(std::function<void()> changed) {
  // Records come on the worker's threads; the status hears of them on the UI thread, once per turn.
  auto queued = std::make_shared<std::atomic<bool>>(false);
  QPointer<QObject> guard(context_.get());
  auto handle = worker_->onProgress([guard, queued, changed](const UploadProgress&) {
    // The first record sets the flag and posts; further ones return here until that call has run.
    // Fifty records within one UI turn make one call, which is why changed takes no record: the
    // status reads progress() for the latest state.
    if (queued->exchange(true) || !guard) return;
    QMetaObject::invokeMethod(
        guard.data(),
        [queued, changed] {
          // Cleared before changed runs, so a record that arrives while the status is reading
          // posts another turn and is not lost.
          queued->store(false);
          changed();
        },
        Qt::QueuedConnection);
  });
  return handle;
}

void WorkerStatusSeam::pause(std::function<void(std::exception_ptr)> done) {
  offUi([worker = worker_] { worker->pause(); }, std::move(done));
}

void WorkerStatusSeam::resume(std::function<void(std::exception_ptr)> done) {
  offUi([worker = worker_] { worker->resume(); }, std::move(done));
}

void WorkerStatusSeam::offUi(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  // Both write the index, so they run on the blocking pool and answer on the UI thread.
  QPointer<QObject> guard(context_.get());
  // The worker travels inside work, so it survives the seam. The outcome does not: if the seam has
  // gone by the end, done is not called.
  blockingPool().start([work = std::move(work), guard, done = std::move(done)] {
    freeCryptoStateAsThisThreadEnds();
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    if (guard)
      QMetaObject::invokeMethod(
          guard.data(), [done, error] { done(error); }, Qt::QueuedConnection);
  });
}

const Provider<std::shared_ptr<UploadStatusNotifier>> uploadStatusProvider(
    "uploadStatusProvider", [](Ref& ref) -> std::shared_ptr<UploadStatusNotifier> {
      struct Status {
        // Members are destroyed from the last to the first: the notifier goes while the seam and
        // the reads it refers to still exist, and the index goes last.
        std::shared_ptr<sync::db::LibraryDb> db;
        std::unique_ptr<IndexStatusReads> reads;
        std::unique_ptr<WorkerStatusSeam> seam;
        std::unique_ptr<UploadStatusNotifier> notifier;
        // Goes before the notifier it feeds.
        ThrottledQuery totals;
      };
      auto status = std::make_shared<Status>();
      // A missing worker or index is not fatal. The status is still made, with a null seam and
      // reads over an unopened default index, so the screens that show it have something to watch.
      try {
        auto worker = ref.watch(uploadWorkerProvider);
        status->db = ref.watch(databaseProvider);
        status->seam = std::make_unique<WorkerStatusSeam>(worker);
      } catch (...) {
        logMessage(LogLevel::fine, "upload.status",
                   "no upload worker: " + exceptionType(std::current_exception()));
      }
      status->reads = std::make_unique<IndexStatusReads>(
          status->db ? status->db : std::make_shared<sync::db::LibraryDb>());
      ProviderContainer* container = &ref.container();
      // Reads the worker at the time of the call, so it drains the current one even if the worker
      // was replaced since; without one it does nothing.
      auto drainImports = [container] {
        try {
          container->read(uploadWorkerProvider)->drain();
        } catch (...) {
        }
      };
      status->notifier = std::make_unique<UploadStatusNotifier>(UiTimers::system(), *status->reads,
                                                                status->seam.get(), drainImports);
      {
        UploadStatusNotifier* notifier = status->notifier.get();
        ref.listen(
            homeStoreProvider,
            [notifier](const std::optional<HomeStore>& home) { notifier->setPlace(homeStoreWord(home)); },
            true);
      }
      if (status->db) {
        UploadStatusNotifier* notifier = status->notifier.get();
        // Reruns the count when one of the queue's tables changes and hands the result to the
        // notifier. The plain notifier pointer is valid because Status destroys this query first.
        status->totals = throttledQuery<QueueTotals>(
            *status->db, sync::db::kQueueReaderTables, readQueueTotals,
            [notifier](const QueueTotals& totals) { notifier->setQueueTotals(totals); },
            [](std::exception_ptr error) {
              logMessage(LogLevel::fine, "upload.status",
                         "reading the queue totals failed: " + exceptionType(error));
            });
      }
      // Points to the notifier but shares ownership of the whole Status, so the index, reads, seam
      // and query live as long as a holder does.
      return std::shared_ptr<UploadStatusNotifier>(status, status->notifier.get());
    });

QCoro::Task<> resumeQueuedUploads(ProviderContainer& container) {
  try {
    // The worker first: it keeps the index it was made for alive through the waits below.
    auto worker = container.read(uploadWorkerProvider);
    auto db = container.read(databaseProvider);
    const int64_t now = SystemClock::instance().nowMs();
    // Each task is made before it is awaited: GCC 12 mishandles captures made inside a co_await.
    auto counting = onWorker([db, now] {
      // The reset comes before the count, so rows it returns to pending are included in the number
      // that decides whether to go on.
      sync::db::resetInterruptedUploads(*db, now);
      return sync::db::queueCountByStatus(*db, sync::db::queue_status::pending);
    });
    auto count = co_await std::move(counting);
    if (count == 0) co_return;
    // The key's presence alone means paused, whatever its value. The queue then stays as it is,
    // and the worker is not asked to drain.
    auto reading = onWorker([db] { return sync::db::getKv(*db, "uploadsPaused").has_value(); });
    auto paused = co_await std::move(reading);
    if (paused) {
      startupLog(LogLevel::info, std::to_string(count) + " queued uploads stay paused");
      co_return;
    }
    startupLog(LogLevel::info, "resuming " + std::to_string(count) + " queued uploads");
    auto drain = worker->drain();
    // Waits for the drain on a worker thread. Blocking here would stall the UI thread, which the
    // drain itself needs to gather its parts through the hop. An exception from the drain comes
    // out of get() and is logged below.
    auto draining = onWorker([drain] { drain.get(); });
    co_await std::move(draining);
  } catch (...) {
    startupLog(LogLevel::warning, "resuming uploads failed", exceptionType(std::current_exception()));
  }
}

namespace {

// What the start-up keeps alive while the session stays unlocked.
struct StartupHold {
  // Tells an entry into the unlocked state from a repeat of it, and lets startUploads() see after
  // each wait whether the session is still open.
  bool wasUnlocked = false;
  // Clearing this list at a lock is what lets the kept providers go.
  std::vector<Subscription> kept;
};

// A provider that cannot be made is logged and skipped, so one failure does not stop the rest of
// the start-up.
void keepAlive(ProviderContainer& container, StartupHold& hold, const auto& provider) {
  try {
    hold.kept.push_back(container.listen(provider, [](const auto&) {}));
  } catch (...) {
    startupLog(LogLevel::fine, "not kept: " + exceptionType(std::current_exception()));
  }
}

QCoro::Task<> finishCancelledImports(ProviderContainer& container) {
  try {
    auto canceller = container.read(uploadCancellerProvider);
    // Run off the UI thread because the sweep may need that thread through its hop to read the
    // store and the writer.
    auto finishing = onWorker([canceller] { canceller->resumeAfterStart(); });
    co_await std::move(finishing);
  } catch (...) {
    startupLog(LogLevel::warning, "finishing cancelled imports failed",
               exceptionType(std::current_exception()));
  }
}

// Starting it again while it runs does nothing.
void startPreparer(ProviderContainer& container, StartupHold& hold) {
  // Kept before it is read, so that the preparer started below is the one the subscription holds.
  keepAlive(container, hold, pendingPreparerProvider);
  try {
    container.read(pendingPreparerProvider)->start();
  } catch (...) {
    startupLog(LogLevel::warning, "starting the pending preparer failed",
               exceptionType(std::current_exception()));
  }
}

// Takes the hold weakly and gives up its own reference before each co_await; a reference held
// across a wait would keep the start-up alive and make the checks after it meaningless. A failed
// lock() means the start-up has gone, a false wasUnlocked that the session locked meanwhile.
QCoro::Task<> startUploads(ProviderContainer* container, std::weak_ptr<StartupHold> weak) {
  auto hold = weak.lock();
  if (!hold) co_return;
  startPreparer(*container, *hold);
  keepAlive(*container, *hold, uploadCancellerProvider);
  hold.reset();
  co_await finishCancelledImports(*container);
  // The session may have locked, or the start-up gone, meanwhile.
  hold = weak.lock();
  if (!hold || !hold->wasUnlocked) co_return;
  keepAlive(*container, *hold, uploadOperationsUpkeepProvider);
  hold.reset();
  // The review is prepared before the queue is resumed, so uploads do not start until this step
  // has ended.
  co_await prepareUploadReview(*container);
  hold = weak.lock();
  if (!hold || !hold->wasUnlocked) co_return;
  hold.reset();
  // Not awaited: nothing follows it, and it logs its own failures.
  resumeQueuedUploads(*container);
}

}  // namespace

const Provider<std::shared_ptr<void>> uploadStartupProvider(
    "uploadStartupProvider", [](Ref& ref) -> std::shared_ptr<void> {
      ProviderContainer* container = &ref.container();
      auto hold = std::make_shared<StartupHold>();
      // The listeners hold this weakly, which leaves the provider's value as the lasting owner;
      // when the provider goes, a late session change finds nothing and returns.
      std::weak_ptr<StartupHold> weak = hold;
      ref.listen(
          sessionProvider,
          [container, weak](const AsyncValue<SessionState>& value) {
            auto hold = weak.lock();
            if (!hold) return;
            const bool unlocked = isUnlocked(value);
            const bool entered = unlocked && !hold->wasUnlocked;
            // Stored before startUploads() is called, as that coroutine tests it. For the states
            // locked, unlocked, unlocked, entered is true once, so a repeated unlocked value does
            // not start the chain again.
            hold->wasUnlocked = unlocked;
            if (!unlocked) hold->kept.clear();
            if (entered) startUploads(container, weak);
          },
          true);
      // A new index while unlocked (a switch to the bucket's library) comes with a new preparer, which
      // starts once the step that bound the index has finished.
      ref.listen(
          indexBindingProvider,
          [container, weak](const auto& binding) {
            if (!binding) return;
            QTimer::singleShot(0, [container, weak] {
              // Everything is checked anew, because the session may have locked or the start-up
              // ended before this turn of the event loop came.
              auto hold = weak.lock();
              if (hold && isUnlocked(container->read(sessionProvider))) startPreparer(*container, *hold);
            });
          },
          false);
      return hold;
    });

QCoro::Task<> stopUploadWork(ProviderContainer& container) {
  std::shared_ptr<QueueUploadWorker> worker;
  std::shared_ptr<PendingPreparer> preparer;
  // Only what runs: reading either would otherwise make one just to stop it.
  try {
    if (container.exists(uploadWorkerProvider)) worker = container.read(uploadWorkerProvider);
  } catch (...) {
  }
  try {
    if (container.exists(pendingPreparerProvider)) preparer = container.read(pendingPreparerProvider);
  } catch (...) {
  }
  if (!worker && !preparer) co_return;
  // Both stops may block, the worker's and then the preparer's, each called with a limit of 5 s.
  // On the UI thread they would hold up the very steps a running drain may be waiting for.
  auto stopping = onWorker([worker, preparer] {
    if (worker) worker->shutdown(5s);
    if (preparer) preparer->stop(5s);
  });
  co_await std::move(stopping);
}

// Serves the session's question whether work is waiting. A queued row that a hold keeps back gives
// pending 1 and active 0, which counts as waiting. An error while asking counts as nothing
// waiting.
bool uploadsWaiting(ProviderContainer& container) {
  // A worker that was never made has nothing pending or running.
  try {
    if (!container.exists(uploadWorkerProvider)) return false;
    auto progress = container.read(uploadWorkerProvider)->progress();
    return progress.pending != 0 || progress.active != 0;
  } catch (...) {
    return false;
  }
}

// The callback is empty because the subscription itself matters: the caller has to keep it for as
// long as unlocks should start uploads.
Subscription keepUploadStartup(ProviderContainer& container) {
  return container.listen(uploadStartupProvider, [](const auto&) {});
}

// Replaces two providers at the app's root. The channels may be null, as in a setup without a
// host; reading the device state then throws, as it does without the override.
std::vector<ProviderOverride> uploadRootOverrides(ChannelRegistry* channels) {
  return {
      deviceStateProvider.overrideWith([channels](Ref&) -> std::shared_ptr<DeviceStateSource> {
        if (!channels) throw StateError("no device state channel");
        return std::make_shared<DeviceStateClient>(*channels);
      }),
      sessionWorkProvider.overrideWith([](Ref& ref) {
        ProviderContainer* container = &ref.container();
        SessionWork work;
        work.stop = [container]() -> QCoro::Task<> { return stopUploadWork(*container); };
        work.waiting = [container]() -> QCoro::Task<bool> { co_return uploadsWaiting(*container); };
        // The same path the pacer's pushes take, so operations recorded after the last paced push
        // can still go out before the session ends.
        work.push = [container]() -> QCoro::Task<> { return pushOutbox(container); };
        return work;
      }),
  };
}

}  // namespace ombrel
