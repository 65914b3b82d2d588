/*
 * Scans a library's pictures for faces in one long coroutine loop on the UI thread, sending
 * blocking work to worker threads and inference to a pool of face workers. Each pass rechecks the
 * off switch and the reasons to wait, takes in shards, regroups if due, then scans one batch or
 * does idle chores. Files of a batch are read and inferred side by side, but a chain of turns
 * sends their faces to the pool's first worker in start order, as that worker is the one seeded
 * with the known clusters. Results are saved in groups. Member state is changed on the UI thread,
 * so values are checked again after an await, and errors climb to the loop, which waits, ends or
 * reports failure.
 */
#include "features/people/scan/face_scanner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <future>
#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/people/engine/face_engine.h"
#include "features/people/engine/face_errors.h"
#include "features/people/engine/face_model_assets.h"
#include "features/people/worker/face_seed_pages.h"
#include "features/search/scan/scan_thumb.h"

namespace ombrel::people {

namespace {

using namespace std::chrono_literals;

const ScopedLog kFaceScanLog("faces");
// Limits both the selection from the index and the files started per batch, inbox items included.
// With 10 inbox items and 50 selected ids, 40 of the selected ones start; the other 10 are left
// for a later selection.
constexpr int kFaceBatch = 50;
constexpr int kShardAfterFiles = 500;
const char* const kFaceBucketWait = "The bucket cannot be reached";
const char* const kFaceEngineMissing = "The face engine is not in this build. A full rebuild adds it.";
const char* const kFaceStoppedOnError = "Face scanning stopped on an error";
const char* const kRegrouping = "Regrouping faces";

// One reply of a worker or the pool, awaited on the UI thread.
template <class T>
struct Answer {
  std::optional<FaceOutcome<T>> outcome;
  search::WakeSignal arrived;
  // The outcome is stored before the signal fires, because the waiter reads it without a further
  // check.
  void give(FaceOutcome<T> value) {
    outcome = std::move(value);
    arrived.fire();
  }
};

// Turns a failed outcome into a thrown FaceScanFailure. The value is moved out, so an answer can
// be awaited once only. The pointer is taken by value to keep the answer alive in the coroutine
// frame.
template <class T>
QCoro::Task<T> awaitAnswer(std::shared_ptr<Answer<T>> answer) {
  co_await answer->arrived;
  if (!answer->outcome->ok()) throw FaceScanFailure(answer->outcome->error);
  co_return std::move(*answer->outcome->value);
}

// Gives an empty string for anything not derived from std::exception; callers put
// kFaceWorkerStopped in place of an empty text.
std::string textOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// The queued connection runs the task in a later turn of the event loop even when the caller is
// already on the UI thread, so the task never runs inside the call that posted it.
void postToUi(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// Calls done with either a page or an error text, never by throwing a read error. The arguments
// are taken by value since the coroutine outlives its caller's statement, and the hold keeps the
// read counted as running work until it ends.
QCoro::Task<> readSeedPage(std::shared_ptr<sync::db::LibraryDb> db, std::optional<std::string> after,
                           int limit, std::function<void(FaceOutcome<std::vector<ClusteredFace>>)> done,
                           RunningWork::Hold held) {
  std::vector<sync::db::ClusteredFaceRow> rows;
  std::optional<std::string> failure;
  try {
    rows =
        co_await onWorker([db, after, limit] { return sync::db::faceVectorsWithCluster(*db, after, limit); });
  } catch (...) {
    failure = "face seed not read: " + LogError::of(std::current_exception()).typeName;
  }
  if (failure) {
    done({std::nullopt, *failure});
    co_return;
  }
  std::vector<ClusteredFace> page;
  page.reserve(rows.size());
  for (auto& row : rows)
    page.push_back({row.clusterId, std::move(row.id), std::move(row.vec)});
  done({std::move(page), {}});
}

// The request goes out during this call, before anything is awaited. scanFile relies on that: it
// lets the next file send as soon as this returns, and awaits the reply afterwards.
std::shared_ptr<Answer<ClusterReply>> sendCluster(const std::shared_ptr<FaceWorker>& worker,
                                                  std::vector<std::vector<float>> vectors,
                                                  std::vector<double> qualities) {
  auto answer = std::make_shared<Answer<ClusterReply>>();
  worker->cluster(std::move(vectors), std::move(qualities),
                  [answer](FaceOutcome<ClusterReply> reply) { answer->give(std::move(reply)); });
  return answer;
}

// Acquires a worker, has it infer the picture and gives it back, also when inference failed. Both steps
// run in the pool's and the worker's callbacks, not after the waiting task resumes: a worker that answers
// goes back at once, and the next waiter's picture reaches it in the same turn of the event loop.
QCoro::Task<InferReply> inferOnPool(std::shared_ptr<FaceWorkerPool> pool, int limit, Bytes pixels, int width,
                                    int height, bool withPrint) {
  auto answer = std::make_shared<Answer<InferReply>>();
  // Shared so that copies of the callback copy a pointer and not the pixels.
  auto picture = std::make_shared<Bytes>(std::move(pixels));
  pool->acquire(limit, [answer, pool, picture, width, height, withPrint](std::shared_ptr<FaceWorker> worker,
                                                                         std::optional<std::string> failure) {
    // A missing worker counts as a failure even without a text; the answer must be given here too,
    // or the waiting task would never resume.
    if (failure || !worker) {
      answer->give({std::nullopt, failure ? *failure : std::string(kFaceWorkerStopped)});
      return;
    }
    worker->infer(std::move(*picture), width, height, withPrint,
                  [answer, pool, worker](FaceOutcome<InferReply> reply) {
                    pool->release(worker);
                    answer->give(std::move(reply));
                  });
  });
  co_return co_await awaitAnswer(answer);
}

// How run() goes on after a failed pass: a closed index ends the loop quietly, a bucket error
// waits and tries again, anything else ends the loop with a failed status.
enum class PassEnd { indexClosed, bucket, failed };

}  // namespace

// Completed once the task before has sent what it places (or had nothing to place).
struct FaceScanner::Turn : search::WakeSignal {
  bool done = false;
  void complete() {
    // The exchange makes a second call do nothing, so the signal fires once.
    if (std::exchange(done, true)) return;
    fire();
  }
};

// State shared by the tasks of one batch. An id goes into seen when it is taken, so one that is
// both offered by the inbox and selected from the index starts once. The first error stops further
// starts, while tasks already counted in running still finish.
struct FaceScanner::Batch {
  std::deque<std::string> queue;
  std::set<std::string> seen;
  int running = 0;
  std::exception_ptr error;
};

// One file of the next batch read, decoded and inferred while the batch before ends, so that the workers
// do not wait for that end and the next selection. Its task in the next batch places and saves it.
struct FaceScanner::Ahead {
  bool done = false;
  // None when preparing failed: the file's own task prepares it again.
  std::optional<Prepared> prepared;
  // Set by a file's own task when it arrives before preparing is done; null means that nobody
  // waits.
  std::shared_ptr<search::WakeSignal> claimed;
};

// One file waiting to be written. Both error and outcome are settled before written fires; if both
// are empty then, a stop came first and nothing was saved.
struct FaceScanner::Save {
  PlacedFaces placed;
  std::optional<FaceSaving> outcome;
  std::exception_ptr error;
  search::WakeSignal written;
};

// The scanner must be owned by a shared_ptr before start(), because run() and the other coroutines
// call shared_from_this().
std::shared_ptr<FaceScanner> FaceScanner::create(FaceScannerParts parts) {
  return std::shared_ptr<FaceScanner>(new FaceScanner(std::move(parts)));
}

FaceScanner::FaceScanner(FaceScannerParts parts) : parts_(std::move(parts)) {
  if (!parts_.timers) parts_.timers = &UiTimers::system();
  if (!parts_.clock) parts_.clock = &SystemClock::instance();
}

// stop() leaves pool_ null, so the pool is closed here only when the scanner goes without a stop.
FaceScanner::~FaceScanner() {
  *alive_ = false;
  if (pool_) pool_->close();
}

// A QCoro task begins at once and goes on after its Task object is dropped. run() holds a shared
// pointer to the scanner, which keeps it alive until the loop ends.
void FaceScanner::start() {
  auto running = run();
  Q_UNUSED(running);
}

FaceScanStatus FaceScanner::status() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

// Does nothing after a stop or when phase and message are unchanged. The lock is let go before the
// listeners run, because a listener may call status(), which takes the same lock.
void FaceScanner::setStatus(FaceScanPhase phase, std::string message) {
  if (stopped_) return;
  {
    std::lock_guard lock(statusMutex_);
    FaceScanStatus next{phase, std::move(message)};
    if (next == status_) return;
    status_ = std::move(next);
  }
  // A copy, so that a listener can add or remove listeners during the loop. One removed meanwhile
  // is still called this once.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners)
    listener();
}

// Dropping the last copy of the returned handle removes the listener. The handle holds a null
// pointer, so it tests false although it is live; its deleter runs all the same. The weak pointer
// covers a handle that outlives the scanner.
std::shared_ptr<void> FaceScanner::onStatus(std::function<void()> changed) {
  const uint64_t id = nextListener_++;
  listeners_[id] = std::move(changed);
  std::weak_ptr<bool> alive = alive_;
  return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
    if (alive.lock()) listeners_.erase(id);
  });
}

// Ends the pause under way, if there is one; a call at any other time is not remembered. pause_ is
// emptied before the signal fires, so a new pause begun by the resumed code is not overwritten.
void FaceScanner::wake() {
  timer_.reset();
  if (auto pause = std::exchange(pause_, nullptr)) pause->fire();
}

// Forgetting the last import time makes the interval check in importShards() pass, and the wake
// brings the next pass forward if the loop is pausing.
void FaceScanner::lookForShardsSoon() {
  lastImportMs_.reset();
  wake();
}

// The flags are set first, because the code that wake() lets go on must find stopped_ true.
// stopFlag_ carries the same fact to work on other threads, which polls it.
void FaceScanner::stop() {
  stopped_ = true;
  *stopFlag_ = true;
  offWatch_.reset();
  ahead_.clear();
  clearInbox();
  if (auto job = std::exchange(regroup_, nullptr)) job->cancel();
  wake();
  if (auto pool = std::exchange(pool_, nullptr)) pool->close();
}

// work_ is the count that run(), setOn() and the detached tasks join through their holds, kept
// until their last step.
bool FaceScanner::end(std::chrono::milliseconds within) {
  return endInOrder([this] { stop(); }, work_, within);
}

// Acts only in the failed phase, which run() enters just before it returns, so two loops do not
// scan side by side. The old pool is closed so that the next scan starts and seeds a new worker.
// skipped_ and regroupFailed_ keep their values.
void FaceScanner::retry() {
  if (stopped_ || status().phase != FaceScanPhase::failed) return;
  if (auto pool = std::exchange(pool_, nullptr)) pool->close();
  setStatus(FaceScanPhase::starting);
  start();
}

void FaceScanner::setEnabled(bool on) {
  auto writing = setOn(on);
  Q_UNUSED(writing);
}

QCoro::Task<> FaceScanner::setOn(bool on) {
  auto self = shared_from_this();
  auto held = work_.hold();
  // At once: a file about to start sees it.
  off_ = !on;
  *offWanted_ = !on;
  auto db = parts_.db;
  // Reads the shared wish when it runs, not the value of this call. After off and then on in quick
  // succession, both writes may run late, but both then see "on" and delete the key, whatever
  // their order.
  co_await onWorker([db, wanted = offWanted_] {
    if (*wanted)
      db->putKv(kFaceScanOff, "1");
    else
      sync::db::deleteKv(*db, kFaceScanOff);
  });
  // Comes after the write, to cut short the long pause of a pass that found the switch off.
  wake();
}

void FaceScanner::clearInbox() {
  if (parts_.inbox) parts_.inbox->clear();
}

// Returns when the length has passed or at the next wake(), such as an inbox offer, a switch
// change or a stop. After a stop it returns at once.
QCoro::Task<> FaceScanner::pause(std::chrono::milliseconds length) {
  if (stopped_) co_return;
  auto signal = std::make_shared<search::WakeSignal>();
  pause_ = signal;
  timer_ = parts_.timers->start(length, [this] { wake(); });
  co_await *signal;
  // wake() has already emptied both members, and a pause begun since then owns them; they are
  // reset only if they still belong to this call.
  if (pause_ == signal) {
    pause_.reset();
    timer_.reset();
  }
}

QCoro::Task<bool> FaceScanner::isOff() {
  if (!off_) {
    // The first pass asks the index; the watch keeps the switch from then on.
    auto db = parts_.db;
    // The key's presence means off, whatever its value; setOn() deletes it to switch on.
    const bool off = co_await onWorker([db] { return sync::db::getKv(*db, kFaceScanOff).has_value(); });
    // setOn() may have run while the index was being read; its newer value stays.
    if (!off_) off_ = off;
    if (!stopped_ && !offWatch_) watchSwitch();
  }
  co_return *off_;
}

void FaceScanner::watchSwitch() {
  std::weak_ptr<FaceScanner> weak = weak_from_this();
  // Values come on the database thread; the scanner takes them on the UI thread. A failed watch leaves
  // the switch as last known: the index closing ends the scan through its other calls.
  offWatch_ = std::make_unique<sync::db::Subscription>(sync::db::kvWatch(
      *parts_.db, kFaceScanOff,
      [weak](const std::optional<std::string>& value) {
        const bool off = value.has_value();
        postToUi([weak, off] {
          auto scanner = weak.lock();
          // The comparison also drops the echo of this scanner's own write in setOn(), which has
          // set off_ already.
          if (!scanner || scanner->stopped_ || scanner->off_ == off) return;
          scanner->off_ = off;
          scanner->wake();
        });
      },
      [](std::exception_ptr) {}));
}

// An unset function means that there is never a reason to wait.
QCoro::Task<std::optional<std::string>> FaceScanner::waitReason() {
  auto reason = parts_.waitReason;
  if (!reason) co_return std::nullopt;
  co_return co_await onWorker(reason);
}

QCoro::Task<ScanPace> FaceScanner::readPace() {
  auto pace = parts_.pace;
  if (!pace) co_return kMacFullPace();
  co_return co_await onWorker(pace);
}

// Repeats passes until a stop. A pass that ends normally is followed by the next at once, so every
// wait between passes lies inside pass() itself.
QCoro::Task<> FaceScanner::run() {
  auto self = shared_from_this();
  auto held = work_.hold();
  while (!stopped_) {
    // The error is carried out of the handler because C++ allows no co_await inside a catch block,
    // and the bucket case has to pause.
    std::exception_ptr error;
    try {
      co_await pass();
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) continue;
    // Results read ahead are unsaved, so dropping them costs only the work of doing those files
    // again.
    ahead_.clear();
    PassEnd end = PassEnd::failed;
    try {
      std::rethrow_exception(error);
    } catch (const sync::db::LocalIndexClosed&) {
      end = PassEnd::indexClosed;
    } catch (const storage::StoreException&) {
      end = PassEnd::bucket;
    } catch (...) {
    }
    if (end == PassEnd::indexClosed) {
      clearInbox();
      co_return;
    }
    if (end == PassEnd::bucket) {
      kFaceScanLog.i("face scan waits for the bucket: " + LogError::of(error).typeName);
      setStatus(FaceScanPhase::paused, kFaceBucketWait);
      co_await pause(60s);
      continue;
    }
    if (stopped_) co_return;
    clearInbox();
    kFaceScanLog.w("face scan stopped", error);
    // The message text selects the status: an error that contains "full rebuild" shows
    // kFaceEngineMissing. Rewording that error elsewhere would change what is shown here.
    const bool missing = textOf(error).find("full rebuild") != std::string::npos;
    setStatus(FaceScanPhase::failed, missing ? kFaceEngineMissing : kFaceStoppedOnError);
    co_return;
  }
}

// One round of checks and at most one piece of work. Each early return leads run() into a new
// pass, so the switch and the reason to wait are read afresh before work goes on.
QCoro::Task<> FaceScanner::pass() {
  auto db = parts_.db;
  // Asked again in each pass while no length is known, as in an index without stored faces.
  if (!dims_) dims_ = co_await onWorker([db] { return sync::db::storedFaceDims(*db); });
  if (co_await isOff()) {
    ahead_.clear();
    clearInbox();
    setStatus(FaceScanPhase::off);
    co_await pause(60s);
    co_return;
  }
  if (stopped_) co_return;
  if (auto reason = co_await waitReason()) {
    ahead_.clear();
    clearInbox();
    setStatus(FaceScanPhase::paused, *reason);
    co_await pause(60s);
    co_return;
  }
  if (stopped_) co_return;
  if (parts_.inbox) {
    std::weak_ptr<FaceScanner> weak = weak_from_this();
    // The weak pointer keeps the inbox from owning the scanner. The wake ends an idle pause, so an
    // offered file need not wait out the 30 seconds.
    parts_.inbox->listener = [weak] {
      if (auto scanner = weak.lock()) scanner->wake();
    };
  }
  co_await importShards();
  if (stopped_) co_return;
  // Without regroupFailed_ a regroup that is due and keeps failing would be started again in every
  // pass, and no file would be scanned.
  if (!regroupFailed_ && co_await onWorker([db] { return isRegroupDue(*db); })) {
    ahead_.clear();
    co_await regroup();
    co_return;
  }
  if (stopped_) co_return;
  // skipped_ is copied for the worker thread. These files are still unscanned in the index, so
  // without the exclusion the same ones would fill every batch.
  auto batch =
      co_await onWorker([db, skip = skipped_] { return sync::db::eligibleUnscanned(*db, kFaceBatch, skip); });
  if (stopped_) co_return;
  if (batch.empty() && (!parts_.inbox || parts_.inbox->items.empty())) {
    ahead_.clear();
    co_await housekeeping();
    // Counts the skipped files that still wait in the index. With a, b and c skipped and b no
    // longer eligible, the index may return a, c and a new file d; only a and c are in skipped_,
    // which gives 2.
    int64_t unreadable = 0;
    if (!skipped_.empty()) {
      auto waiting = co_await onWorker([db, count = static_cast<int64_t>(skipped_.size())] {
        return sync::db::eligibleUnscanned(*db, count, {});
      });
      for (const auto& id : waiting)
        unreadable += skipped_.count(id) ? 1 : 0;
    }
    // Listeners are called directly because only the count changed: setStatus() stays silent when
    // the phase is idle already.
    if (unreadable_.exchange(unreadable) != unreadable && !stopped_) {
      auto listeners = listeners_;
      for (auto& [id, listener] : listeners)
        listener();
    }
    setStatus(FaceScanPhase::idle);
    co_await pause(30s);
    co_return;
  }
  setStatus(FaceScanPhase::scanning);
  co_await scanBatch(std::move(batch));
  // Checked between batches, so the threshold can be passed: 490 saved files plus a batch of 50
  // writes the shards at 540.
  if (!stopped_ && scannedSinceShard_ >= kShardAfterFiles) co_await writeShards();
}

// Returns a worker that has reported itself ready, or throws. The caller then owns it and must
// close it or give it to a pool.
QCoro::Task<std::shared_ptr<FaceWorker>> FaceScanner::spawnWorker() {
  auto readModels = parts_.readModels;
  std::pair<Bytes, Bytes> models;
  std::optional<std::string> unreadable;
  try {
    if (readModels) models = co_await onWorker(readModels);
  } catch (...) {
    unreadable = faceStartFailureText(std::current_exception());
  }
  if (unreadable) throw FaceScanFailure(*unreadable);
  auto answer = std::make_shared<Answer<Done>>();
  auto worker = FaceWorker::spawn(std::move(models.first), std::move(models.second), 1, parts_.opener,
                                  postToUi, [answer](std::optional<std::string> failure) {
                                    if (failure)
                                      answer->give({std::nullopt, *failure});
                                    else
                                      answer->give({Done{}, {}});
                                  });
  std::exception_ptr failed;
  try {
    co_await awaitAnswer(answer);
  } catch (...) {
    failed = std::current_exception();
  }
  // Nobody else knows this worker yet, so it has to be closed here before the error goes on.
  if (failed) {
    worker->close();
    std::rethrow_exception(failed);
  }
  co_return worker;
}

// Starts a further worker for the pool and calls started once, with a worker or a failure text. It
// is not seeded, as faces are clustered on the first worker alone. The coroutine lambda takes
// parameters and has no captures: parameters are kept in its frame, while captures would die with
// the lambda object at the end of the statement. The other detached tasks do the same.
void FaceScanner::spawnInto(FaceWorkerPool::Started started) {
  [](std::shared_ptr<FaceScanner> self, FaceWorkerPool::Started started) -> QCoro::Task<> {
    auto held = self->work_.hold();
    std::shared_ptr<FaceWorker> worker;
    std::string failure;
    try {
      worker = co_await self->spawnWorker();
    } catch (...) {
      failure = textOf(std::current_exception());
    }
    if (worker)
      started(std::move(worker), std::nullopt);
    else
      started(nullptr, failure.empty() ? std::string(kFaceWorkerStopped) : failure);
  }(shared_from_this(), std::move(started));
}

// Loads the stored faces with their clusters into the worker, page by page. Each page read takes
// its own hold, and the stop flag is polled so that a stop can end the loading between pages.
QCoro::Task<> FaceScanner::seed(std::shared_ptr<FaceWorker> worker) {
  auto answer = std::make_shared<Answer<Done>>();
  auto db = parts_.db;
  auto flag = stopFlag_;
  seedByPages(
      worker,
      [db, work = work_](std::optional<std::string> after, int limit,
                         std::function<void(FaceOutcome<std::vector<ClusteredFace>>)> done) {
        auto reading = readSeedPage(db, std::move(after), limit, std::move(done), work.hold());
        Q_UNUSED(reading);
      },
      [flag] { return flag->load(); },
      [answer](std::optional<std::string> failure) {
        if (failure)
          answer->give({std::nullopt, *failure});
        else
          answer->give({Done{}, {}});
      });
  co_await awaitAnswer(answer);
}

// Makes the pool on first need. pool_ is set only after the first worker is seeded; otherwise
// faces could be placed before the known clusters are there.
QCoro::Task<std::shared_ptr<FaceWorkerPool>> FaceScanner::ensurePool() {
  if (pool_) co_return std::shared_ptr<FaceWorkerPool>(pool_);
  auto first = co_await spawnWorker();
  if (!stopped_) {
    std::exception_ptr failed;
    try {
      co_await seed(first);
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      first->close();
      std::rethrow_exception(failed);
    }
  }
  // Starting and seeding were awaited, so a stop or another caller's pool may have come first. The
  // surplus worker is closed and the existing pool is used.
  if (stopped_ || pool_) {
    first->close();
    if (stopped_) throw FaceScanFailure(kFaceWorkerStopped);
    co_return std::shared_ptr<FaceWorkerPool>(pool_);
  }
  std::weak_ptr<FaceScanner> weak = weak_from_this();
  pool_ = FaceWorkerPool::create(first, [weak](FaceWorkerPool::Started started) {
    if (auto scanner = weak.lock())
      scanner->spawnInto(std::move(started));
    else
      started(nullptr, std::string(kFaceWorkerStopped));
  });
  co_return std::shared_ptr<FaceWorkerPool>(pool_);
}

// Places the faces of one imported file. It may be the first to need the pool, hence ensurePool().
QCoro::Task<std::vector<std::optional<int64_t>>> FaceScanner::place(std::vector<std::vector<float>> vectors,
                                                                    std::vector<double> qualities) {
  auto pool = co_await ensurePool();
  co_return co_await awaitAnswer(sendCluster(pool->first(), std::move(vectors), std::move(qualities)));
}

// Starts files as slots become free, then reads ahead for the next batch, and returns or throws
// only when every started file has ended.
QCoro::Task<> FaceScanner::scanBatch(std::vector<std::string> ids) {
  auto self = shared_from_this();
  auto pool = co_await ensurePool();
  auto batch = std::make_shared<Batch>();
  batch->queue.assign(ids.begin(), ids.end());
  // What was read ahead for files this batch does not hold is dropped.
  const std::set<std::string> inBatch(ids.begin(), ids.end());
  for (auto it = ahead_.begin(); it != ahead_.end();)
    it = inBatch.count(it->first) ? std::next(it) : ahead_.erase(it);
  // The first file has none before it, so its predecessor is a turn already completed.
  auto previous = std::make_shared<Turn>();
  previous->complete();
  // The reason to wait and the pace in one trip off the UI thread, before every file; the switch is
  // known here.
  struct Gate {
    std::optional<std::string> reason;
    ScanPace pace;
  };
  auto db = parts_.db;
  auto reasonOf = parts_.waitReason;
  auto paceOf = parts_.pace;
  // Captures copies of the two functions and not the scanner, since it runs on a worker thread.
  auto readGate = [reasonOf, paceOf] {
    Gate gate{std::nullopt, paceOf ? paceOf() : kMacFullPace()};
    if (reasonOf) gate.reason = reasonOf();
    return gate;
  };
  // At least 1, so that a file can always start: 3 workers and 2 ahead give 5, while 0 workers and
  // -1 ahead give 1.
  auto inFlight = [](const ScanPace& pace) { return std::max(1, pace.workers) + std::max(0, pace.ahead); };
  // Makes a new signal for each wait; the next freed slot or ended file takes it and fires it. The
  // returned pointer keeps it alive during the await. It does not tell what changed, so waits
  // stand in loops that test their condition again.
  auto slotFreed = [this] {
    slotFreed_ = std::make_shared<search::WakeSignal>();
    return slotFreed_;
  };
  ScanPace pace = co_await readPace();
  bool shut = false;
  for (int started = 0; started < kFaceBatch; ++started) {
    if (stopped_ || batch->error) break;
    // Only files being read, decoded or inferred count against the pace: one that waits for its placing
    // or its save holds no picture and keeps no other from being read.
    while (preparing_ >= inFlight(pace) && !stopped_ && !batch->error)
      co_await *slotFreed();
    if (stopped_ || batch->error) break;
    if (started > 0 && pace.pause > 0ms) co_await pause(pace.pause);
    if (stopped_) break;
    // Read after the waits above: a switch-off or a reason to wait that came while a slot was awaited lets
    // the files in hand finish and starts no new one.
    const Gate gate = co_await onWorker(readGate);
    // off_ is read back on the UI thread after the trip, so a switch change during it counts too.
    shut = off_.value_or(false) || gate.reason.has_value();
    if (shut || stopped_) break;
    pace = gate.pace;
    // The decrement cancels the loop's increment, so a round spent waiting uses up none of the
    // batch. If 3 files are in hand under a limit of 4 and the new limit is 1, the loop returns to
    // the wait with started unchanged.
    if (preparing_ >= inFlight(pace)) {
      // A slower pace came: wait for a slot again.
      --started;
      continue;
    }
    auto next = co_await nextFile(*batch);
    if (!next || stopped_) break;
    auto own = std::make_shared<Turn>();
    std::optional<Bytes> jpeg;
    // An empty picture means that only the id was offered; prepare() then reads the thumbnail.
    if (!next->jpeg.empty()) jpeg = std::move(next->jpeg);
    // Raised before the call, because the task starts running inside it and lowers the count at
    // its end.
    ++batch->running;
    auto task =
        scanFile(std::move(next->fileId), std::move(jpeg), std::max(1, pace.workers), batch, previous, own);
    Q_UNUSED(task);
    // Links the turns: the third file waits for the second, the second for the first.
    previous = own;
  }
  // Every file has started: the next batch's files are read and inferred, as many at once as the pace
  // holds, until this one has ended, so that the workers do not wait for its last placing and saves. They
  // are only placed and saved by that batch, after the checks between batches; none is written here. A
  // paced scan keeps its gap between files instead.
  const bool allStarted = batch->queue.empty() && (!parts_.inbox || parts_.inbox->items.empty());
  if (allStarted && !shut && pace.pause == 0ms && !stopped_ && !batch->error && batch->running > 0) {
    // This batch's files may not be saved yet, so the index would still list them as unscanned;
    // they are excluded by id.
    std::set<std::string> skip = skipped_;
    skip.insert(batch->seen.begin(), batch->seen.end());
    auto upcoming = co_await onWorker(
        [db, skip = std::move(skip)] { return sync::db::eligibleUnscanned(*db, kFaceBatch, skip); });
    for (auto& id : upcoming) {
      while (preparing_ >= inFlight(pace) && batch->running > 0 && !stopped_ && !batch->error)
        co_await *slotFreed();
      // Once the batch has ended there is nothing to bridge; the next pass must make its checks
      // before more is read.
      if (batch->running == 0 || stopped_ || batch->error || off_.value_or(false)) break;
      if (!ahead_.count(id)) lookAhead(std::move(id), std::max(1, pace.workers));
    }
  }
  while (batch->running > 0)
    co_await *slotFreed();
  slotFreed_.reset();
  // Thrown only after all tasks have ended, so the next pass does not run beside files of this
  // one.
  if (batch->error) std::rethrow_exception(batch->error);
  if (pool_) pool_->shrink(std::max(1, pace.workers));
}

// Takes inbox items before selected ones and returns nothing when both are used up. The reference
// stays valid because scanBatch() holds the batch while it awaits this.
QCoro::Task<std::optional<ScanInbox::Item>> FaceScanner::nextFile(Batch& batch) {
  auto db = parts_.db;
  while (true) {
    if (parts_.inbox && !parts_.inbox->items.empty()) {
      ScanInbox::Item offered = std::move(parts_.inbox->items.front());
      parts_.inbox->items.pop_front();
      if (!batch.seen.insert(offered.fileId).second) continue;
      // An offer may have waited while the file was scanned by other means, so the index is asked
      // again. Ids in the queue come from this pass's own selection.
      if (co_await onWorker([db, id = offered.fileId] { return sync::db::stillUnscanned(*db, id); }))
        co_return offered;
      continue;
    }
    if (batch.queue.empty()) co_return std::nullopt;
    std::string id = std::move(batch.queue.front());
    batch.queue.pop_front();
    if (batch.seen.insert(id).second) co_return ScanInbox::Item{std::move(id), {}};
  }
}

// Leaves the file out of later selections by this scanner; the index is not told. Only the first
// reason given is logged, so a run of refused files writes one line.
void FaceScanner::skip(const std::string& fileId, const char* why) {
  skipped_.insert(fileId);
  if (why && !std::exchange(refusedLogged_, true)) kFaceScanLog.w(why);
}

// Gets the faces of one file without placing or saving them. No thumbnail or a crypto failure
// gives unreadable; a decoder that throws or returns no pixels gives undecodable. Other read
// errors are thrown, so that a store error can reach run() and pause the scan.
QCoro::Task<FaceScanner::Prepared> FaceScanner::prepare(std::string fileId, std::optional<Bytes> jpeg,
                                                        int limit) {
  auto self = shared_from_this();
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto cache = parts_.thumbCache;
  // The thumbnail is read and decoded in one trip off the UI thread.
  struct Read {
    Prepared::Kind kind = Prepared::Kind::unreadable;
    library::DecodedThumb picture;
  };
  auto read = co_await onWorker(
      [db, store, crypto, cache, fileId, decode = parts_.decode, jpeg = std::move(jpeg)]() mutable {
        if (!jpeg) {
          try {
            jpeg = search::readScanThumb(*db, *store, *crypto, *cache, fileId);
          } catch (const crypto::CryptoFailure&) {
            jpeg.reset();
          }
          if (!jpeg) return Read{};
        }
        Read read{Prepared::Kind::undecodable, {}};
        try {
          read.picture = decode(*jpeg);
        } catch (...) {
          return read;
        }
        if (!read.picture.rgba.empty()) read.kind = Prepared::Kind::inferred;
        return read;
      });
  if (read.kind != Prepared::Kind::inferred) co_return Prepared{read.kind, {}};
  auto& picture = read.picture;
  const auto hooks = printHooks();
  bool withPrint = false;
  // Asked before inference, because the print is made by the same worker call as the faces.
  if (hooks.wantsPrint) withPrint = co_await hooks.wantsPrint(fileId);
  // Read after the awaits above, since a stop takes the pool away; the local copy keeps it alive
  // for the call.
  auto pool = pool_;
  if (!pool) throw FaceScanFailure(kFaceWorkerStopped);
  auto reply =
      co_await inferOnPool(pool, limit, std::move(picture.rgba), picture.width, picture.height, withPrint);
  co_return Prepared{Prepared::Kind::inferred, std::move(reply)};
}

// The entry and the slot are registered before the task starts, so the file's own task can find
// them. If the entry is dropped from ahead_, the task still runs to its end, keeps its slot until
// then, and its result is discarded.
void FaceScanner::lookAhead(std::string fileId, int limit) {
  auto ahead = std::make_shared<Ahead>();
  ahead_[fileId] = ahead;
  ++preparing_;
  [](std::shared_ptr<FaceScanner> self, std::shared_ptr<Ahead> ahead, std::string fileId, int limit,
     RunningWork::Hold held) -> QCoro::Task<> {
    try {
      ahead->prepared = co_await self->prepare(std::move(fileId), std::nullopt, limit);
    } catch (...) {
      // The file's own task does it again and meets the error itself, if there is one still.
      ahead->prepared.reset();
    }
    // Set before the signal, because scanFile() waits only if it finds done false.
    ahead->done = true;
    self->letGoOfPicture();
    if (ahead->claimed) ahead->claimed->fire();
  }(shared_from_this(), ahead, std::move(fileId), limit, work_.hold());
}

// Must be called exactly once for every increase of preparing_. A missed call would take a slot
// away for good and could halt the scan.
void FaceScanner::letGoOfPicture() {
  --preparing_;
  if (auto changed = std::exchange(slotFreed_, nullptr)) changed->fire();
}

// Takes one file from picture to index: prepare, wait for the turn, send the faces, pass the turn
// on, then await the clusters and the save. Errors go to the batch instead of the caller, as
// nobody awaits this task.
QCoro::Task<> FaceScanner::scanFile(std::string fileId, std::optional<Bytes> jpeg, int limit,
                                    std::shared_ptr<Batch> batch, std::shared_ptr<Turn> previous,
                                    std::shared_ptr<Turn> own) {
  auto self = shared_from_this();
  auto db = parts_.db;
  std::exception_ptr error;
  // Whether this task still counts among those holding a picture.
  bool held = false;
  try {
    std::optional<Prepared> prepared;
    // A picture handed over with the offer is used itself, so results read ahead are looked up
    // only without one.
    auto found = jpeg ? ahead_.end() : ahead_.find(fileId);
    if (found != ahead_.end()) {
      // Read and inferred while the batch before ended.
      auto ahead = found->second;
      ahead_.erase(found);
      // Still being prepared: this task waits without a slot of its own, since the look-ahead task
      // already holds one for the picture.
      if (!ahead->done) {
        ahead->claimed = std::make_shared<search::WakeSignal>();
        co_await *ahead->claimed;
      }
      prepared = std::move(ahead->prepared);
    }
    if (!prepared) {
      ++preparing_;
      // Stays true if prepare() throws, so that the slot is given back after the handler.
      held = true;
      prepared = co_await prepare(fileId, std::move(jpeg), limit);
      held = false;
      letGoOfPicture();
    }
    if (prepared->kind == Prepared::Kind::unreadable) {
      skip(fileId, nullptr);
    } else if (prepared->kind == Prepared::Kind::undecodable) {
      // Never tried again and never shared.
      if (!stopped_) co_await onWorker([db, fileId] { sync::db::recordFaceScan(*db, -1, {}, fileId, true); });
    } else {
      InferReply& reply = prepared->reply;
      const auto hooks = printHooks();
      if (reply.print && hooks.takePrint) co_await hooks.takePrint(fileId, *reply.print);
      // Inference may end in any order, but faces are sent in start order: if C is inferred before
      // A and B, it still waits until both have passed their turn.
      co_await *previous;
      if (stopped_) {
        own->complete();
      } else {
        auto pool = pool_;
        if (!pool) throw FaceScanFailure(kFaceWorkerStopped);
        std::vector<FoundFace> found;
        for (auto& face : reply.faces)
          found.push_back({FaceBox{face.x, face.y, face.w, face.h}, face.quality, std::move(face.vec)});
        // With no faces stored yet, the first face found sets the length. If that is 128, a later
        // file with 512 values does not fit. For a picture without faces all_of is true and never
        // reads the still empty dims_.
        if (!dims_ && !found.empty()) dims_ = static_cast<int64_t>(found.front().vec.size());
        const bool fits = std::all_of(found.begin(), found.end(), [&](const FoundFace& face) {
          return static_cast<int64_t>(face.vec.size()) == *dims_;
        });
        std::shared_ptr<Answer<ClusterReply>> clusters;
        if (fits && !found.empty()) {
          std::vector<std::vector<float>> vectors;
          std::vector<double> qualities;
          // The vectors are copied, because found is saved later together with the cluster ids.
          for (const auto& face : found) {
            vectors.push_back(face.vec);
            qualities.push_back(face.quality);
          }
          clusters = sendCluster(pool->first(), std::move(vectors), std::move(qualities));
        }
        // Passed on once the request is sent and not when it is answered, so the next file need
        // not wait for this reply or save.
        own->complete();
        if (!fits) {
          // Faces of another length than the stored ones cannot join their clusters (a model change).
          skip(fileId, "face scan result of another embedding length is not saved");
        } else {
          // Stays empty for a picture without faces, which still goes on to be saved.
          ClusterReply ids;
          if (clusters) ids = co_await awaitAnswer(clusters);
          if (!stopped_) {
            const auto saving = co_await saveInTurn(PlacedFaces{fileId, std::move(found), std::move(ids)});
            // An empty result, left by a stop, matches neither case: the file is not counted and
            // not skipped.
            if (saving == FaceSaving::refused)
              skip(fileId, "face scan result is refused by the index");
            else if (saving == FaceSaving::saved)
              ++scannedSinceShard_;
          }
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (held) letGoOfPicture();
  // Reached by files with nothing to place and by failed ones. They wait for the file before them
  // and then pass the turn on; without this every later file would wait for ever.
  if (!own->done) {
    co_await *previous;
    own->complete();
  }
  if (error && !batch->error) batch->error = error;
  // Lowered before the signal fires, so that scanBatch() sees the new count when it resumes.
  --batch->running;
  if (auto changed = std::exchange(slotFreed_, nullptr)) changed->fire();
}

// Queues one result and waits until it is written. A running writer picks it up in its next round:
// while A is being written, B, C and D gather and then go in one call.
QCoro::Task<std::optional<FaceSaving>> FaceScanner::saveInTurn(PlacedFaces placed) {
  auto save = std::make_shared<Save>();
  save->placed = std::move(placed);
  waitingSaves_.push_back(save);
  if (!writingSaves_) writeSaves();
  co_await save->written;
  if (save->error) std::rethrow_exception(save->error);
  co_return save->outcome;
}

void FaceScanner::writeSaves() {
  writingSaves_ = true;
  [](std::shared_ptr<FaceScanner> self, RunningWork::Hold held) -> QCoro::Task<> {
    while (!self->waitingSaves_.empty() && !self->stopped_) {
      // Emptied before the write is awaited, so results that arrive meanwhile form the next group.
      auto saves = std::exchange(self->waitingSaves_, {});
      std::vector<PlacedFaces> files;
      files.reserve(saves.size());
      for (auto& save : saves)
        files.push_back(std::move(save->placed));
      auto db = self->parts_.db;
      auto store = self->parts_.store;
      auto crypto = self->parts_.crypto;
      std::vector<std::optional<FaceSaving>> outcomes;
      std::exception_ptr error;
      try {
        outcomes = co_await onWorker(
            [db, store, crypto, flag = self->stopFlag_, dims = self->dims_, files = std::move(files)] {
              // A stop that came while these waited saves none of them.
              std::vector<std::optional<FaceSaving>> given(files.size());
              if (flag->load()) return given;
              FaceShardContext context{*db, *store, *crypto, {}, dims, false, [] { return int64_t{0}; }};
              auto saved = savePlacedFaces(context, files);
              std::copy(saved.begin(), saved.end(), given.begin());
              return given;
            });
      } catch (...) {
        error = std::current_exception();
      }
      for (size_t i = 0; i < saves.size(); ++i) {
        // An error of the write is handed to every file of the group, as they shared one call.
        saves[i]->error = error;
        if (i < outcomes.size()) saves[i]->outcome = outcomes[i];
        saves[i]->written.fire();
      }
    }
    // Stopped: those still waiting are let go unsaved.
    for (auto& save : std::exchange(self->waitingSaves_, {}))
      save->written.fire();
    // Nothing is awaited between the last look at waitingSaves_ and this line, so no result can
    // slip in unseen; one queued later starts a new writer.
    self->writingSaves_ = false;
  }(shared_from_this(), work_.hold());
}

// Runs when no file is left to scan. The pool shrinks to one worker even if the pace puts off the
// rest. Shards are written here for counts below the threshold, so 120 new files are not held back
// until 500.
QCoro::Task<> FaceScanner::housekeeping() {
  const ScanPace pace = co_await readPace();
  if (pool_) pool_->shrink(1);
  if (pace.deferHousekeeping || stopped_) co_return;
  auto db = parts_.db;
  co_await onWorker([db] { sync::db::dropFacesOfDeletedFiles(*db); });
  if (scannedSinceShard_ > 0 && !stopped_) co_await writeShards();
}

QCoro::Task<> FaceScanner::writeShards() {
  auto self = shared_from_this();
  if (!parts_.signer) {
    // Reset although nothing is written; otherwise every later batch would come back here once the
    // threshold is reached.
    scannedSinceShard_ = 0;
    co_return;
  }
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto signer = parts_.signer;
  auto flag = stopFlag_;
  const int64_t now = parts_.timers->nowMs();
  // The work changes a context of copies and returns what is to be kept, so the members are
  // touched only on the UI thread.
  auto kept = co_await onWorker([db, store, crypto, signer, flag, now, deviceId = parts_.deviceId,
                                 dims = dims_, written = manifestWritten_] {
    FaceShardContext context{*db, *store, *crypto, deviceId, dims, written, [now] { return now; }};
    writeFaceShards(context, *signer, [flag] { return flag->load(); });
    return std::pair(context.dims, context.manifestWritten);
  });
  if (!dims_) dims_ = kept.first;
  manifestWritten_ = kept.second;
  // Skipped when the write throws, so the count stays and a later pass tries again.
  scannedSinceShard_ = 0;
}

QCoro::Task<> FaceScanner::importShards() {
  auto self = shared_from_this();
  if (!parts_.trust) co_return;
  const int64_t now = parts_.timers->nowMs();
  // Waits 300,000 ms between imports. After one at 1,000,000, a pass at 1,200,000 returns and one
  // at 1,300,000 imports. A pass at 900,000, after the clock was set back, imports too instead of
  // waiting for the old time to return.
  if (lastImportMs_ && now - *lastImportMs_ < 300'000 && now >= *lastImportMs_) co_return;
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto trust = parts_.trust;
  auto flag = stopFlag_;
  std::weak_ptr<FaceScanner> weak = weak_from_this();
  // Runs on the blocking pool while the UI thread goes on: each file's faces are placed on the first
  // worker, in file order, before the file is saved.
  FacePlacer placeFromPool = [weak](std::vector<std::vector<float>> vectors, std::vector<double> qualities) {
    // Shared because a std::function must be copyable and a promise is not.
    auto promised = std::make_shared<std::promise<FaceOutcome<ClusterReply>>>();
    auto answer = promised->get_future();
    postToUi([weak, promised, vectors = std::move(vectors), qualities = std::move(qualities)]() mutable {
      auto scanner = weak.lock();
      // The promise has to be fulfilled here too, as a thread is blocked on it.
      if (!scanner || scanner->stopped_) {
        promised->set_value({std::nullopt, kFaceWorkerStopped});
        return;
      }
      [](std::shared_ptr<FaceScanner> scanner,
         std::shared_ptr<std::promise<FaceOutcome<ClusterReply>>> promised,
         std::vector<std::vector<float>> vectors, std::vector<double> qualities) -> QCoro::Task<> {
        auto held = scanner->work_.hold();
        std::optional<ClusterReply> ids;
        std::string failure;
        try {
          ids = co_await scanner->place(std::move(vectors), std::move(qualities));
        } catch (...) {
          failure = textOf(std::current_exception());
        }
        if (ids)
          promised->set_value({std::move(*ids), {}});
        else
          promised->set_value({std::nullopt, failure.empty() ? std::string(kFaceWorkerStopped) : failure});
      }(std::move(scanner), promised, std::move(vectors), std::move(qualities));
    });
    // Blocks the calling thread until the UI thread has answered. It must therefore never run on
    // the UI thread, which could not handle the posted task while waiting.
    auto outcome = answer.get();
    if (!outcome.ok()) throw FaceScanFailure(outcome.error);
    return std::move(*outcome.value);
  };
  struct Kept {
    std::optional<int64_t> dims;
    std::optional<int64_t> lastImportMs;
    std::set<std::string> newer;
  };
  auto kept =
      co_await onWorker([db, store, crypto, trust, flag, now, placeFromPool, deviceId = parts_.deviceId,
                         dims = dims_, last = lastImportMs_, newer = newerShards_]() mutable {
        FaceShardContext context{*db, *store, *crypto, deviceId, dims, true, [now] { return now; }};
        importFaceShards(context, *trust, placeFromPool, last, newer, [flag] { return flag->load(); });
        return Kept{context.dims, last, std::move(newer)};
      });
  if (!dims_) dims_ = kept.dims;
  lastImportMs_ = kept.lastImportMs;
  newerShards_ = std::move(kept.newer);
}

// Runs the grouping job on a worker thread while this coroutine looks in every 5 seconds to hold
// it or let it go on. No new batch starts meanwhile, because the pass is waiting here.
QCoro::Task<> FaceScanner::regroup() {
  auto self = shared_from_this();
  auto db = parts_.db;
  auto job = std::make_shared<FaceRegroupJob>(*db, *parts_.clock, parts_.grouping);
  // Lets stop() find the job and cancel it.
  regroup_ = job;
  kFaceScanLog.i("regrouping faces");
  setStatus(FaceScanPhase::scanning, kRegrouping);
  struct Ending {
    bool done = false;
    std::exception_ptr error;
    search::WakeSignal ended;
  };
  auto ending = std::make_shared<Ending>();
  std::weak_ptr<FaceScanner> weak = weak_from_this();
  [](std::shared_ptr<FaceRegroupJob> job, std::shared_ptr<sync::db::LibraryDb> db,
     std::shared_ptr<Ending> ending, std::weak_ptr<FaceScanner> weak,
     RunningWork::Hold held) -> QCoro::Task<> {
    try {
      // db is captured although the body does not use it: the job was given only *db, and the
      // capture keeps the index alive while it runs.
      co_await onWorker([job, db] { job->run(); });
    } catch (...) {
      ending->error = std::current_exception();
    }
    ending->done = true;
    ending->ended.fire();
    // Ends the 5 second pause early, so a finished job is noticed at once.
    if (auto scanner = weak.lock()) scanner->wake();
  }(job, db, ending, weak, work_.hold());
  bool held = false;
  while (!ending->done && !stopped_) {
    co_await pause(5s);
    if (ending->done || stopped_) break;
    const bool off = co_await isOff();
    std::optional<std::string> reason;
    if (!off) reason = co_await waitReason();
    if (ending->done || stopped_) break;
    if (off || reason) {
      // held remembers the job's state, so that it is paused once and resumed once however many
      // rounds find the same reason.
      if (!std::exchange(held, true)) job->pause();
      if (off)
        setStatus(FaceScanPhase::off);
      else
        setStatus(FaceScanPhase::paused, *reason);
    } else {
      if (std::exchange(held, false)) job->resume();
      setStatus(FaceScanPhase::scanning, kRegrouping);
    }
  }
  // A stop cancels the job, which then ends soon.
  co_await ending->ended;
  if (regroup_ == job) regroup_.reset();
  if (ending->error) {
    bool closed = false;
    bool cancelled = false;
    try {
      std::rethrow_exception(ending->error);
    } catch (const sync::db::LocalIndexClosed&) {
      closed = true;
    } catch (const FaceRegroupCancelled&) {
      cancelled = true;
    } catch (...) {
    }
    // A closed index must reach run(), which ends the scan on it. A cancelled job is no failure,
    // and any other error is only logged, so that scanning goes on without the regroup.
    if (closed) std::rethrow_exception(ending->error);
    if (!cancelled) {
      kFaceScanLog.w("regrouping failed", ending->error);
      regroupFailed_ = true;
    }
    co_return;
  }
  // Without a pool there is nothing to refresh: ensurePool() seeds from the index when one is
  // made.
  if (!pool_ || stopped_) co_return;
  auto first = pool_->first();
  auto answer = std::make_shared<Answer<Done>>();
  // The first worker still holds the clusters from before the regroup. It is emptied before it is
  // seeded again, so that new faces join the groups now in the index.
  first->reset([answer](FaceOutcome<Done> done) { answer->give(std::move(done)); });
  co_await awaitAnswer(answer);
  if (!stopped_) co_await seed(first);
}

// Replaces the model reader and the engine opener, also if the caller has set them, and leaves the
// other parts as given.
FaceScannerParts withAppEngine(FaceScannerParts parts) {
  parts.readModels = [] { return readFaceModels(); };
  parts.opener = faceEngineOpener();
  return parts;
}

}  // namespace ombrel::people
