/*
 * Works off the upload queue in the background. drain() starts one thread that takes pending rows
 * from the database, runs each on a task thread through the pipeline, and sleeps until a task
 * ends, a retry falls due or something wakes it; it ends when nothing is pending or a stop is
 * asked for. mutex_ guards the state shared by callers, the drain and its tasks, and is released
 * around database reads, pipeline calls and listeners. Tasks use the pipeline by reference, so
 * they are joined before the drain lets it go. Changes to the progress record reach listeners
 * through publish().
 */
#include "features/upload/pipeline/queue_upload_worker.h"

#include <algorithm>
#include <filesystem>

#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::UploadQueueRow;

// 50 MiB (50 * 1024 * 1024). A row of exactly this size already counts as large: takeNext's query
// uses `<` and the checks in code use `>=`, and the two must stay in step.
constexpr int64_t kLargeBytes = 52'428'800;
// Bounds both scans of the queue, so a take or a start costs the same however long the queue is.
constexpr int64_t kRowWindow = 64;
// The key's presence is what counts, not its value: resume() deletes it rather than writing
// another value.
constexpr const char* kPausedKey = "uploadsPaused";

void log(LogLevel level, const std::string& message, std::string_view error = {}) {
  logMessage(level, kUploadLogScope, message, error);
}

std::string idsJson(const std::set<int64_t>& ids) {
  return compactJson(Json(std::vector<int64_t>(ids.begin(), ids.end())));
}

// The ids of the lowest pending rows outside cancelled imports, optionally only the small ones. Only ids:
// a take reads the one row it takes.
std::vector<int64_t> pendingWindow(sync::db::LibraryDb& db, bool smallOnly) {
  std::string sql = std::string("SELECT id FROM upload_queue WHERE status = ? AND ") +
                    sync::db::kNotCancelledFilter + (smallOnly ? " AND size_bytes < ?" : "") +
                    " ORDER BY id LIMIT ?";
  // The values follow the order of the placeholders: status, then the size limit when asked for,
  // then the row limit.
  std::vector<DbValue> args{DbValue(sync::db::queue_status::pending)};
  if (smallOnly) args.emplace_back(kLargeBytes);
  args.emplace_back(kRowWindow);
  return db.call([&](DbContext& context) {
    std::vector<int64_t> ids;
    for (const auto& row : context.select(sql, args))
      ids.push_back(sync::db::convertInteger(row.at(0), "id"));
    return ids;
  });
}

// Rows that failed before and wait for their next try.
std::vector<UploadQueueRow> retryingRows(sync::db::LibraryDb& db) {
  std::string sql = std::string(
                        "SELECT * FROM upload_queue WHERE status = ? AND attempts > 0 AND last_error IS NOT "
                        "NULL AND ") +
                    sync::db::kNotCancelledFilter + " ORDER BY id LIMIT ?";
  return db.call([&](DbContext& context) {
    std::vector<UploadQueueRow> rows;
    for (const auto& row :
         context.select(sql, {DbValue(sync::db::queue_status::pending), DbValue(kRowWindow)}))
      rows.push_back(db.uploadQueue().map(row));
    return rows;
  });
}

// `condition` becomes part of the SQL text, so it must be fixed text with a `?` for every value;
// those values come in `more` and are bound after the id list. The ids travel as one JSON array,
// which keeps the statement at one placeholder however many there are.
std::set<int64_t> idsWhere(sync::db::LibraryDb& db, const std::string& condition,
                           const std::set<int64_t>& ids, std::vector<DbValue> more = {}) {
  if (ids.empty()) return {};
  std::string sql =
      "SELECT id FROM upload_queue WHERE id IN (SELECT value FROM json_each(?)) AND " + condition;
  std::vector<DbValue> args{DbValue(idsJson(ids))};
  for (auto& value : more)
    args.push_back(std::move(value));
  return db.call([&](DbContext& context) {
    std::set<int64_t> found;
    for (const auto& row : context.select(sql, args))
      found.insert(sync::db::convertInteger(row.at(0), "id"));
    return found;
  });
}

// Of the given ids, those whose row belongs to a cancelled import.
std::set<int64_t> cancelledIds(sync::db::LibraryDb& db, const std::set<int64_t>& ids) {
  return idsWhere(db, "operation_id IN (SELECT id FROM upload_operations WHERE cancelled_ms IS NOT NULL)",
                  ids);
}

// Of the given file ids, those that a row still uploading or waiting holds.
std::set<std::string> activeFileIds(sync::db::LibraryDb& db, const std::set<std::string>& fileIds) {
  if (fileIds.empty()) return {};
  Json list = Json::array();
  for (const auto& id : fileIds)
    list.push_back(id);
  // Any status outside the three end states counts as active, so a file of a row in a state not
  // listed here is kept by sweepTemp.
  return db.call([&](DbContext& context) {
    std::set<std::string> found;
    for (const auto& row : context.select(
             "SELECT DISTINCT file_id FROM upload_queue WHERE file_id IN (SELECT value FROM json_each(?)) "
             "AND "
             "status NOT IN (?, ?, ?)",
             {DbValue(compactJson(list)), DbValue(sync::db::queue_status::done),
              DbValue(sync::db::queue_status::duplicate), DbValue(sync::db::queue_status::failed)}))
      found.insert(sync::db::convertText(row.at(0)));
    return found;
  });
}

}  // namespace

// clock_ is chosen from options_, and members are initialized in the order the class declares
// them, so options_ has to be declared before clock_.
QueueUploadWorker::QueueUploadWorker(sync::db::LibraryDb& db, PipelineFactory factory, Options options)
    : db_(db),
      factory_(std::move(factory)),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()) {}

// closed_ is set before the stop because grace() then gives zero, which drops running puts at once
// instead of after 30 seconds, and because tasks that fail from here on are not recorded as failed
// uploads.
QueueUploadWorker::~QueueUploadWorker() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  dispose();
}

// A call during a running drain gets that drain's future, and its own `shouldContinue` is not
// used. After closing, the future returned is already fulfilled. An error of the drain arrives
// through the future unless the worker was closed meanwhile.
std::shared_future<void> QueueUploadWorker::drain(std::function<bool()> shouldContinue) {
  std::unique_lock lock(mutex_);
  if (running_) return drain_;
  if (closed_) {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
  }
  // The previous drain has ended; its thread only has its last steps to take.
  if (drainThread_.joinable()) drainThread_.join();
  // Marks left by the last drain would end the new one before its first row, or show it as held by
  // the device.
  stopFlag_ = false;
  deviceReason_.reset();
  running_ = true;
  // The token of the last drain was cancelled when it ended; a shutdown() waiting on that one
  // would return at once.
  drainEnded_ = CancelToken();
  auto promise = std::make_shared<std::promise<void>>();
  drain_ = promise->get_future().share();
  auto ended = drainEnded_;
  drainThread_ = std::thread([this, promise, ended, shouldContinue = std::move(shouldContinue)] {
    // An exception that left the thread function would end the process, so it is carried to the
    // promise instead.
    std::exception_ptr error;
    try {
      runDrain(shouldContinue ? shouldContinue : [] { return true; });
    } catch (...) {
      error = std::current_exception();
    }
    bool closed;
    {
      // running_ is cleared before the future is fulfilled, so a caller woken by the future can
      // start the next drain. This must stay the thread's last use of mutex_: drain() joins the
      // thread while holding that lock, and a later lock here would block both.
      std::lock_guard lock(mutex_);
      running_ = false;
      closed = closed_;
    }
    ended.cancel();
    if (error && !closed)
      promise->set_exception(error);
    else
      promise->set_value();
  });
  return drain_;
}

// Asks and returns without waiting for the drain to end. The flag is set before the pipeline is
// told, so a pipeline created in between finds it in adopt(), and wake() cuts short the loop's
// sleep.
void QueueUploadWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopFlag_ = true;
  }
  stopPipeline();
  wake();
}

// The flag comes before the key is written, so a drain that starts in between already sees the
// pause. The stored key carries the pause over to a later worker on the same library.
void QueueUploadWorker::pause() {
  {
    std::lock_guard lock(mutex_);
    pausedFlag_ = true;
  }
  stop();
  db_.putKv(kPausedKey, "1");
}

// Lifts the pause but starts nothing; uploads go on with the next drain().
void QueueUploadWorker::resume() {
  {
    std::lock_guard lock(mutex_);
    pausedFlag_ = false;
  }
  sync::db::deleteKv(db_, kPausedKey);
}

// Waits at most `timeout` for the drain to end and does not join its thread; dispose() does that.
void QueueUploadWorker::shutdown(std::chrono::milliseconds timeout) {
  CancelToken ended;
  bool running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running = running_;
    ended = drainEnded_;
  }
  stop();
  // Without a running drain nobody would cancel the token, and the wait could last the whole
  // timeout.
  if (running) clock_.sleepFor(timeout, &ended);
}

// The thread is moved out under the lock but joined without it, since the drain needs mutex_ to
// finish. Listeners are cleared after the join so that they still get the last progress. A
// listener must not call this: the ending drain publishes too, and would wait for publishMutex_,
// held while listeners run.
void QueueUploadWorker::dispose() {
  stop();
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(drainThread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(listenersMutex_);
  listeners_.clear();
}

UploadProgress QueueUploadWorker::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::shared_ptr<void> QueueUploadWorker::onProgress(std::function<void(const UploadProgress&)> listener) {
  std::lock_guard lock(listenersMutex_);
  auto id = nextListener_++;
  listeners_[id] = Listener{std::move(listener), {}};
  // The callback uses this worker, so the handle has to be let go before the worker is destroyed.
  return releaseHandle([this, id] {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
  });
}

std::shared_ptr<void> QueueUploadWorker::onIdle(std::function<void()> listener) {
  std::lock_guard lock(listenersMutex_);
  auto id = nextListener_++;
  // Shares the map and the id counter with onProgress; publish() tells the two kinds apart by
  // which function is set.
  listeners_[id] = Listener{{}, std::move(listener)};
  return releaseHandle([this, id] {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(id);
  });
}

// Replaces an earlier retry time, even a later one. A delay of 5 s stores now() + 5000. The loop
// is not woken, as a deferral gives it nothing new to take.
void QueueUploadWorker::deferRows(const std::vector<int64_t>& rowIds, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  for (auto id : rowIds)
    retryAt_[id] = now() + delay.count();
}

// Makes deferred rows due at once; a row without a stored time counts as ready in takeNext and
// nextWake. The wake is needed because the loop may be sleeping until the old time.
void QueueUploadWorker::retryNow() {
  {
    std::lock_guard lock(mutex_);
    if (retryAt_.empty()) return;
    retryAt_.clear();
  }
  wake();
}

void QueueUploadWorker::checkDevice() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !pipeline_ || stopFlag_) return;
    // Noted before the gate is asked, so periodicChecks counts its 15 seconds from this check as
    // well.
    deviceAt_ = now();
  }
  // The gate is a callback and is asked without the lock, so the drain may have ended or been
  // stopped meanwhile; that is why the state is tested again below.
  auto reason = askWaitReason();
  if (!reason) return;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopFlag_) return;
    // Must be set before stop(): grace() reads it and then drops the puts at once. runDrain later
    // shows it as the reason the uploads are held.
    deviceReason_ = reason;
  }
  log(LogLevel::info, "uploads stop for the device");
  stop();
}

// Covers rows that are running and rows merely shown, such as those waiting for a retry. It waits
// for the running ones, so it must not be called from a row's own task.
void QueueUploadWorker::dropCancelled() {
  std::set<int64_t> ids;
  {
    std::lock_guard lock(mutex_);
    ids = runningIds_;
    for (const auto& [id, file] : progress_.files)
      ids.insert(id);
  }
  if (ids.empty()) return;
  stopRows(cancelledIds(db_, ids), true);
}

void QueueUploadWorker::stopRows(const std::set<int64_t>& rowIds, bool wait) {
  if (rowIds.empty()) return;
  // The shared pointers keep the tasks readable below even after joinEnded has erased them from
  // tasks_.
  std::vector<std::shared_ptr<Task>> tasks;
  std::shared_ptr<UploadPipeline> pipeline;
  {
    std::lock_guard lock(mutex_);
    pipeline = pipeline_;
    for (auto id : rowIds) {
      retryAt_.erase(id);
      progress_.files.erase(id);
      if (auto it = tasks_.find(id); it != tasks_.end()) tasks.push_back(it->second);
    }
  }
  if (pipeline)
    for (auto id : rowIds)
      pipeline->stopRow(id);
  publish();
  if (wait) {
    std::unique_lock lock(mutex_);
    tasksChanged_.wait(lock, [&] {
      return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task->ended; });
    });
  }
  wake();
}

// A drain from its start.
void QueueUploadWorker::runDrain(const std::function<bool()>& shouldContinue) {
  std::shared_ptr<UploadPipeline> pipeline;
  try {
    // A paused drain uploads nothing but still returns interrupted rows to the queue and runs the
    // review check. That check can take long, so the pause is asked for again after it: a resume()
    // in the meantime lets this drain go on as a normal one.
    if (pausedNow()) {
      resetInterrupted();
      reviewCheck();
      if (pausedNow()) {
        recount(true);
        log(LogLevel::info, "uploads stay paused");
        {
          std::lock_guard lock(mutex_);
          progress_.heldBy.reset();
        }
        publish();
        return;
      }
    }
    if (auto reason = askWaitReason()) {
      resetInterrupted();
      recount(true);
      log(LogLevel::info, "uploads wait for the device");
      {
        std::lock_guard lock(mutex_);
        // A reason is shown only when something is waiting for it, which is why the recount comes
        // first.
        progress_.heldBy = progress_.pending >= 1 ? reason : std::nullopt;
      }
      publish();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      progress_.heldBy.reset();
    }
    // A factory that throws or returns nothing is logged and ends the drain quietly: the future is
    // fulfilled without an error.
    pipeline = factory_(
        [this](int64_t rowId, double fraction, int64_t bytes) { onItemProgress(rowId, fraction, bytes); });
    if (!pipeline) throw std::runtime_error("no pipeline");
  } catch (...) {
    log(LogLevel::warning, "upload worker cannot start", exceptionType(std::current_exception()));
    return;
  }
  pipeline->setOnStage([this](int64_t rowId, UploadPhase phase, int64_t done, int64_t total) {
    onStage(rowId, phase, done, total);
  });
  pipeline->setOnWire([this](int64_t bytes) { onWire(bytes); });
  adopt(pipeline);
  // Counted before the drain shows: a drain that showed first would tell every display nothing waits.
  recount(true);
  {
    std::lock_guard lock(mutex_);
    progress_.draining = true;
  }
  publish();

  // The error is held back until the tasks are joined and the drain is shown as ended; otherwise
  // tasks would go on using a pipeline that is being released.
  std::exception_ptr error;
  try {
    loop(*pipeline, shouldContinue);
  } catch (...) {
    error = std::current_exception();
    stopAndJoinTasks();
  }
  {
    std::lock_guard lock(mutex_);
    pipeline_.reset();
    progress_.draining = false;
    if (deviceReason_) progress_.heldBy = deviceReason_;
  }
  // No task is left by now, so a drop of the puts still waiting for its grace to end has nothing
  // to do and is cancelled.
  pipeline->keepPuts();
  publish();
  if (error) std::rethrow_exception(error);
}

void QueueUploadWorker::loop(UploadPipeline& pipeline, const std::function<bool()>& shouldContinue) {
  resetInterrupted();
  // Stepping through the temp folder can throw although opening it reports through an error code.
  // Leftover files are no reason to stop uploading, so such an error is passed over.
  try {
    sweepTemp(pipeline);
  } catch (const fs::filesystem_error&) {
  }
  // Before the first take, or rows still inside their backoff would be tried again at every start
  // of a drain.
  loadRetryTimes();
  recount(true);
  // The totals in progress_ run on from drain to drain, so the closing log line subtracts these.
  // With done at 12 here and 15 at the end it says done=3.
  int64_t baseDone, baseDuplicates, baseFailed;
  {
    std::lock_guard lock(mutex_);
    log(LogLevel::info, "upload drain started: pending=" + std::to_string(progress_.pending));
    baseDone = progress_.done;
    baseDuplicates = progress_.duplicates;
    baseFailed = progress_.failed;
    // runDrain has just asked the device gate, so the next question is 15 seconds away, while the
    // pause and cancel checks run on the first round.
    deviceAt_ = now();
    checkAt_.reset();
  }
  auto stopped = [this] {
    std::lock_guard lock(mutex_);
    return stopFlag_;
  };
  auto taskCount = [this] {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  };
  while (!stopped() && shouldContinue()) {
    while (taskCount() < size_t(options_.slotLimit) && !stopped() && shouldContinue()) {
      auto row = takeNext();
      if (!row) break;
      startTask(pipeline, *row);
      recount(false);
    }
    joinEnded();
    if (taskCount() == 0) {
      // With no task running, the drain ends if nothing is pending; otherwise it sleeps until the
      // first retry is due. A result of zero leads straight to another take.
      auto wakeIn = nextWake();
      if (!wakeIn) break;
      sleep(*wakeIn);
      continue;
    }
    // An upper limit: wake() ends it early when a task finishes, so a free slot is filled without
    // waiting out the second.
    sleep(1s);
    // onWire adds to wire_ without publishing; copying the sum here limits its updates to one for
    // each round of this loop.
    bool wireChanged;
    {
      std::lock_guard lock(mutex_);
      wireChanged = progress_.wireBytes != wire_;
      progress_.wireBytes = wire_;
    }
    if (wireChanged) publish();
    periodicChecks();
    joinEnded();
  }
  // Reached when a stop or `shouldContinue` ended the loop with rows still running.
  if (taskCount() > 0) stopAndJoinTasks();
  recount(true);
  std::string finished;
  {
    std::lock_guard lock(mutex_);
    progress_.active = 0;
    progress_.fractions.clear();
    progress_.files.clear();
    progress_.wireBytes = wire_;
    finished = "upload drain finished: done=" + std::to_string(progress_.done - baseDone) +
               " duplicates=" + std::to_string(progress_.duplicates - baseDuplicates) +
               " failed=" + std::to_string(progress_.failed - baseFailed);
  }
  publish();
  log(LogLevel::info, finished);
  bool closed;
  {
    std::lock_guard lock(mutex_);
    closed = closed_;
  }
  // The hook only starts its work (a push), so the drain can run it whether or not it was stopped.
  if (!closed && options_.postDrain) {
    try {
      options_.postDrain();
    } catch (...) {
      log(LogLevel::warning, "post-drain hook failed", exceptionType(std::current_exception()));
    }
  }
}

bool QueueUploadWorker::pausedNow() {
  {
    std::lock_guard lock(mutex_);
    if (pausedFlag_) return true;
  }
  return sync::db::getKv(db_, kPausedKey).has_value();
}

void QueueUploadWorker::resetInterrupted() {
  sync::db::resetInterruptedUploads(db_, now());
}

// No gate, or a gate that throws, counts as no reason to wait, so a failing gate does not hold
// uploads back.
std::optional<std::string> QueueUploadWorker::askWaitReason() {
  if (!options_.waitReason) return std::nullopt;
  try {
    return options_.waitReason();
  } catch (...) {
    log(LogLevel::warning, "the upload gate failed: " + exceptionType(std::current_exception()));
    return std::nullopt;
  }
}

std::optional<UploadQueueRow> QueueUploadWorker::takeNext() {
  bool smallOnly;
  {
    // Once the large slots are full, small rows are still taken past the large ones ahead of them.
    // With a limit of 2 and two large rows running, only rows under 50 MiB are considered.
    std::lock_guard lock(mutex_);
    smallOnly = largeIds_.size() >= size_t(options_.largeSlotLimit);
  }
  for (auto id : pendingWindow(db_, smallOnly)) {
    {
      std::lock_guard lock(mutex_);
      if (runningIds_.count(id)) continue;
      auto retry = retryAt_.find(id);
      if (retry != retryAt_.end() && retry->second > now()) continue;
    }
    // Read afresh: the row may have gone or changed since the window was read.
    auto row = sync::db::queueRowById(db_, id);
    if (!row || row->status() != sync::db::queue_status::pending) continue;
    if (smallOnly && row->sizeBytes() >= kLargeBytes) continue;
    return row;
  }
  return std::nullopt;
}

// Large rows are included because the loop asks this with no task running, so their slots are
// free. With retries due in 5000 ms and 1200 ms it returns 1200; a pending row without a retry
// time makes it 0, and no candidate at all gives nothing.
std::optional<std::chrono::milliseconds> QueueUploadWorker::nextWake() {
  auto ids = pendingWindow(db_, false);
  std::lock_guard lock(mutex_);
  const int64_t t = now();
  std::optional<int64_t> soonest;
  for (auto id : ids) {
    if (runningIds_.count(id)) continue;
    auto retry = retryAt_.find(id);
    int64_t in = retry == retryAt_.end() ? 0 : std::max<int64_t>(0, retry->second - t);
    soonest = soonest ? std::min(*soonest, in) : in;
  }
  if (!soonest) return std::nullopt;
  return std::chrono::milliseconds(*soonest);
}

// The row is registered in runningIds_, largeIds_ and tasks_ before its thread starts: takeNext
// must skip it from now on, and the task looks up its own entry when it ends. The thread gets its
// own copy of the row but only a reference to the pipeline.
void QueueUploadWorker::startTask(UploadPipeline& pipeline, const UploadQueueRow& row) {
  auto task = std::make_shared<Task>();
  std::shared_ptr<Task> lastRun;
  {
    std::lock_guard lock(mutex_);
    runningIds_.insert(row.id());
    ++takenSince_;
    if (row.sizeBytes() >= kLargeBytes) largeIds_.insert(row.id());
    std::optional<UploadFileProgress> previous;
    if (auto it = progress_.files.find(row.id()); it != progress_.files.end()) previous = it->second;
    progress_.files[row.id()] = UploadFileProgress::fromRow(previous, row);
    auto& slot = tasks_[row.id()];
    lastRun = std::move(slot);
    slot = task;
  }
  // A row whose run ended after the last join and is taken again (a run stopped with its row still
  // pending): that run's thread is joined here, never dropped while it can still be joined.
  if (lastRun && lastRun->thread.joinable()) lastRun->thread.join();
  publish();
  task->thread = std::thread([this, &pipeline, row] { runTask(pipeline, row); });
}

void QueueUploadWorker::runTask(UploadPipeline& pipeline, const UploadQueueRow& row) {
  {
    std::lock_guard lock(mutex_);
    // An estimate between real counts: with 10 rows counted and 3 taken since, 7 are shown. It is
    // held at zero because the count may be out of date.
    progress_.pending = std::max<int64_t>(0, lastCount_ - takenSince_);
    progress_.active = int64_t(runningIds_.size());
  }
  publish();
  try {
    UploadResult result;
    bool report = true;
    try {
      result = pipeline.uploadRow(row);
    } catch (...) {
      auto error = std::current_exception();
      // After closing, an error is expected from a library that may be going away, so it is
      // neither logged nor written to the row.
      bool closed;
      {
        std::lock_guard lock(mutex_);
        closed = closed_;
      }
      if (closed) {
        report = false;
      } else {
        log(LogLevel::severe, "upload item failed unexpectedly", exceptionType(error));
        // The failure may be the database itself. If it cannot be stored, the row is still
        // reported as failed in the progress.
        try {
          sync::db::recordQueueFailure(db_, row.id(), "unknown", now());
        } catch (...) {
        }
        result = UploadResult{UploadOutcome::failed, std::nullopt, "unknown", std::nullopt};
      }
    }
    if (report) finishRow(row, result);
  } catch (...) {
    // A closed index while the row's end is counted: the drain notices it at its next read.
  }
  {
    // From here the row may be taken again. A file in the retrying phase stays in the list so that
    // its wait remains visible; others leave it. `ended` tells joinEnded that the thread can be
    // joined, though it still has to publish and wake the loop.
    std::lock_guard lock(mutex_);
    runningIds_.erase(row.id());
    largeIds_.erase(row.id());
    progress_.fractions.erase(row.id());
    auto file = progress_.files.find(row.id());
    if (file != progress_.files.end() && file->second.phase != UploadPhase::retrying)
      progress_.files.erase(file);
    progress_.active = int64_t(runningIds_.size());
    if (auto it = tasks_.find(row.id()); it != tasks_.end()) it->second->ended = true;
  }
  tasksChanged_.notify_all();
  publish();
  wake();
}

// Runs while the row is still in runningIds_. Outcomes not named in the switch change no totals,
// but the old retry time is dropped for them too, so a stopped row that is pending again can be
// taken at once.
void QueueUploadWorker::finishRow(const UploadQueueRow& row, const UploadResult& result) {
  const int64_t id = row.id();
  bool onDone = false;
  std::optional<std::string> line;
  LogLevel level = LogLevel::info;
  {
    std::lock_guard lock(mutex_);
    retryAt_.erase(id);
    // A duplicate ends its local work early, so the rest of its stage is credited as done: with a
    // total of 100 and 30 done, 70 is added.
    if (auto stage = stages_.find(id); stage != stages_.end()) {
      if (result.outcome == UploadOutcome::duplicate)
        progress_.localBytes += std::max<int64_t>(0, stage->second.total - stage->second.done);
      stages_.erase(stage);
    }
    auto file = progress_.files.find(id);
    switch (result.outcome) {
      case UploadOutcome::done:
        ++progress_.done;
        progress_.finishedBytes += file != progress_.files.end() ? file->second.sizeBytes : row.sizeBytes();
        if (file != progress_.files.end()) progress_.files.erase(file);
        onDone = true;
        break;
      case UploadOutcome::duplicate:
        ++progress_.duplicates;
        if (file != progress_.files.end()) progress_.files.erase(file);
        break;
      case UploadOutcome::failed:
        level = LogLevel::warning;
        line = "upload item failed: " + result.reason.value_or("");
        ++progress_.failed;
        if (file != progress_.files.end()) progress_.files.erase(file);
        break;
      case UploadOutcome::retryLater: {
        // A result without its own delay is tried again after 2 seconds.
        auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(result.retryAfter.value_or(2s));
        const int64_t at = now() + delay.count();
        retryAt_[id] = at;
        if (file != progress_.files.end())
          file->second = file->second.retrying(at, result.reason.value_or(""));
        line = "upload item deferred (" + result.reason.value_or("") + "), retry in " +
               std::to_string(delay.count() / 1000) + "s";
        break;
      }
      default:
        break;
    }
  }
  if (line) log(level, *line);
  if (onDone && options_.onDone) options_.onDone();
  // A deferred row waits again although runningIds_ still holds it, so it is passed as leaving to
  // be counted as pending, and the count is forced to show it right away.
  recount(result.outcome == UploadOutcome::retryLater, id);
}

void QueueUploadWorker::joinEnded() {
  std::vector<std::shared_ptr<Task>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->second->ended) {
        ended.push_back(it->second);
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined without the lock: a thread marked as ended still needs mutex_ for its last publish and
  // wake.
  for (auto& task : ended)
    if (task->thread.joinable()) task->thread.join();
}

// The pipeline is told to stop first, or the joins would last as long as the uploads themselves.
// They run outside the lock, which the tasks need to finish.
void QueueUploadWorker::stopAndJoinTasks() {
  stopPipeline();
  std::map<int64_t, std::shared_ptr<Task>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks = std::move(tasks_);
    tasks_.clear();
  }
  for (auto& [id, task] : tasks)
    if (task->thread.joinable()) task->thread.join();
}

void QueueUploadWorker::sleep(std::chrono::milliseconds duration) {
  if (duration <= 0ms) {
    std::this_thread::yield();
    return;
  }
  CancelToken token;
  {
    // A wake that came after the loop last looked at the queue is kept in wakeAsked_ and skips
    // this sleep. Testing it and setting the token under one lock leaves no gap in which a wake
    // could be lost.
    std::lock_guard lock(mutex_);
    if (wakeAsked_ || stopFlag_) {
      wakeAsked_ = false;
      return;
    }
    sleepToken_ = token;
  }
  clock_.sleepFor(duration, &token);
  std::lock_guard lock(mutex_);
  sleepToken_.reset();
  wakeAsked_ = false;
}

void QueueUploadWorker::wake() {
  std::lock_guard lock(mutex_);
  wakeAsked_ = true;
  if (sleepToken_) sleepToken_->cancel();
}

// The loop may come round far more often than once a second, as each ending task wakes it; the
// time check keeps the database reads to about one a second.
void QueueUploadWorker::periodicChecks() {
  {
    std::lock_guard lock(mutex_);
    if (checkAt_ && now() - *checkAt_ < 1000) return;
    checkAt_ = now();
  }
  // Reads the stored key instead of the flag, so a pause that was written to the database by other
  // means than pause() also stops the drain.
  if (sync::db::getKv(db_, kPausedKey)) {
    stop();
  } else {
    std::set<int64_t> ids;
    {
      std::lock_guard lock(mutex_);
      ids = runningIds_;
      for (const auto& [id, file] : progress_.files)
        ids.insert(id);
    }
    // The loop joins the stopped rows as they end, so it does not wait for them here.
    stopRows(cancelledIds(db_, ids), false);
  }
  bool due;
  {
    std::lock_guard lock(mutex_);
    due = !deviceAt_ || now() - *deviceAt_ >= 15'000;
  }
  if (due) checkDevice();
}

// Brings the pending and active numbers up to date. Unforced calls within 500 ms of the last count
// estimate from takenSince_ and skip the database; `force` is then reused to mean that a real
// count is due.
void QueueUploadWorker::recount(bool force, std::optional<int64_t> leaving) {
  std::set<int64_t> exclude;
  {
    std::lock_guard lock(mutex_);
    if (!force && countAt_ && now() - *countAt_ < 500) {
      progress_.pending = std::max<int64_t>(0, lastCount_ - takenSince_);
      progress_.active = int64_t(runningIds_.size());
    } else {
      countAt_ = now();
      takenSince_ = 0;
      // Running rows are left out of the count so that they are not shown as both active and
      // pending.
      exclude = runningIds_;
      if (leaving) exclude.erase(*leaving);
      force = true;
    }
  }
  if (!force) return publish();
  const int64_t count = sync::db::pendingQueueCount(db_, exclude);
  // A row shown as retrying may have been removed or settled elsewhere; those no longer pending
  // leave the list.
  std::set<int64_t> retrying;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, file] : progress_.files)
      if (file.phase == UploadPhase::retrying) retrying.insert(id);
  }
  auto stillPending = idsWhere(db_, "status = ?", retrying, {DbValue(sync::db::queue_status::pending)});
  {
    std::lock_guard lock(mutex_);
    lastCount_ = count;
    progress_.pending = std::max<int64_t>(0, lastCount_ - takenSince_);
    progress_.active = int64_t(runningIds_.size());
    // The lock was released during the query and the row may have been taken again, so the phase
    // is tested once more before its entry is erased.
    for (auto id : retrying) {
      auto it = progress_.files.find(id);
      if (!stillPending.count(id) && it != progress_.files.end() && it->second.phase == UploadPhase::retrying)
        progress_.files.erase(it);
    }
  }
  publish();
}

// Rebuilds the retry times from the rows, since retryAt_ lives in memory only. A row updated at
// 100,000 ms with a backoff of 8 s is due at 108,000; if a time of 110,000 is already known, the
// later one wins. A time already past is not stored, so the row can be taken at once, but it is
// still shown as retrying.
void QueueUploadWorker::loadRetryTimes() {
  auto rows = retryingRows(db_);
  {
    std::lock_guard lock(mutex_);
    const int64_t t = now();
    for (auto& row : rows) {
      int64_t at = row.updatedMs() + std::chrono::milliseconds(uploadBackoff(row.attempts())).count();
      if (auto known = retryAt_.find(row.id()); known != retryAt_.end()) at = std::max(at, known->second);
      if (at > t) retryAt_[row.id()] = at;
      std::optional<UploadFileProgress> previous;
      if (auto it = progress_.files.find(row.id()); it != progress_.files.end()) previous = it->second;
      progress_.files[row.id()] =
          UploadFileProgress::fromRow(previous, row).retrying(std::max(at, t), row.lastError().value_or(""));
    }
  }
  publish();
}

// Removes temp files that belong neither to an active row nor to the multiparts the pipeline wants
// kept. It runs before the drain's first task, so no task of this drain is writing there yet.
// Subfolders and symlinks are left alone, and a file that cannot be removed is skipped.
void QueueUploadWorker::sweepTemp(UploadPipeline& pipeline) {
  auto kept = pipeline.sweepFailedMultiparts();
  const auto& folder = pipeline.tempDir();
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    std::string name = entry.path().filename().string();
    // The name without `.bin` is compared with file ids: `abc.bin` and `abc` both belong to the id
    // `abc`.
    if (name.size() > 4 && name.ends_with(".bin")) name.resize(name.size() - 4);
    files[name] = entry.path();
  }
  if (files.empty()) return;
  std::set<std::string> keys;
  for (const auto& [key, path] : files)
    keys.insert(key);
  auto active = activeFileIds(db_, keys);
  for (const auto& [key, path] : files)
    if (!active.count(key) && !kept.count(key)) fs::remove(path, error);
}

// Goes through the flagged rows one by one on the drain thread, with a pipeline of its own set to
// check only. Errors are logged here and do not reach the drain.
void QueueUploadWorker::reviewCheck() {
  auto rows = sync::db::reviewFlaggedQueueRows(db_, 100'000);
  if (rows.empty()) return;
  std::shared_ptr<UploadPipeline> pipeline;
  try {
    pipeline = factory_([](int64_t, double, int64_t) {});
    if (!pipeline) throw std::runtime_error("no pipeline");
  } catch (...) {
    log(LogLevel::warning,
        "checking photos for review cannot start: " + exceptionType(std::current_exception()));
    return;
  }
  pipeline->setCheckOnly(true);
  // Lets stop() reach this pipeline too; the flag is also tested between rows, which ends the
  // check early.
  adopt(pipeline);
  int64_t checked = 0, review = 0;
  try {
    for (const auto& row : rows) {
      {
        std::lock_guard lock(mutex_);
        if (stopFlag_) break;
      }
      ++checked;
      if (pipeline->uploadRow(row).outcome == UploadOutcome::review) ++review;
    }
  } catch (...) {
    bool closed;
    {
      std::lock_guard lock(mutex_);
      closed = closed_;
    }
    if (!closed)
      log(LogLevel::warning, "checking photos for review failed", exceptionType(std::current_exception()));
  }
  {
    std::lock_guard lock(mutex_);
    pipeline_.reset();
  }
  pipeline->keepPuts();
  log(LogLevel::info, "checked " + std::to_string(checked) + " queued photos, " + std::to_string(review) +
                          " wait for review");
}

void QueueUploadWorker::adopt(const std::shared_ptr<UploadPipeline>& pipeline) {
  bool stopNow;
  std::chrono::microseconds wait;
  {
    // Storing the pipeline and reading the flag under one lock means a concurrent stop() is not
    // missed: either it finds the pipeline, or its flag is seen here.
    std::lock_guard lock(mutex_);
    pipeline_ = pipeline;
    stopNow = stopFlag_;
    wait = grace();
  }
  // A stop asked for before the pipeline existed reaches it now.
  if (stopNow) pipeline->dropPutsAfter(wait);
}

void QueueUploadWorker::stopPipeline() {
  std::shared_ptr<UploadPipeline> pipeline;
  std::chrono::microseconds wait;
  {
    std::lock_guard lock(mutex_);
    pipeline = pipeline_;
    wait = grace();
  }
  if (pipeline) pipeline->dropPutsAfter(wait);
}

// The caller must hold mutex_. Running puts get 30 seconds to finish on a stop or pause, and none
// when the worker closes or the device asks for the stop.
std::chrono::microseconds QueueUploadWorker::grace() const {
  if (closed_ || deviceReason_) return std::chrono::microseconds(0);
  return std::chrono::microseconds(30s);
}

void QueueUploadWorker::publish() {
  // Held to the end, so that records reach the listeners in the order they were taken and the
  // change from draining to not draining is reported as idle once.
  std::lock_guard publishing(publishMutex_);
  UploadProgress record;
  {
    std::lock_guard lock(mutex_);
    record = progress_;
  }
  const bool ended = lastDraining_ && !record.draining;
  lastDraining_ = record.draining;
  // Listeners are called from a copy, so they can add or release handles meanwhile. One that was
  // just released may therefore still get this call.
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    for (const auto& [id, listener] : listeners_)
      listeners.push_back(listener);
  }
  for (const auto& listener : listeners) {
    if (listener.progress) listener.progress(record);
    if (ended && listener.idle) listener.idle();
  }
}

// `bytes` is the amount since the last report and is added up, while `fraction` replaces the
// earlier one.
void QueueUploadWorker::onItemProgress(int64_t rowId, double fraction, int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    progress_.fractions[rowId] = std::clamp(fraction, 0.0, 1.0);
    progress_.bytesSentThisSession += bytes;
  }
  publish();
}

void QueueUploadWorker::onStage(int64_t rowId, UploadPhase phase, int64_t done, int64_t total) {
  {
    std::lock_guard lock(mutex_);
    // A stage can still arrive after stopRows has taken the row off the list; it is ignored so
    // that the row does not come back.
    auto file = progress_.files.find(rowId);
    if (file == progress_.files.end()) return;
    std::optional<LocalStage> last;
    if (auto it = stages_.find(rowId); it != stages_.end()) last = it->second;
    // `last` is written back after this call: a value becomes the row's stage for the next
    // difference, and an empty one removes it.
    progress_.localBytes += localBytesDelta(last, phase, done, total);
    if (last)
      stages_.insert_or_assign(rowId, *last);
    else
      stages_.erase(rowId);
    file->second = file->second.withStage(phase, done, total);
  }
  publish();
}

// Does not publish, as it may be called for many small amounts; the loop passes the sum on.
void QueueUploadWorker::onWire(int64_t bytes) {
  std::lock_guard lock(mutex_);
  wire_ += bytes;
}

}  // namespace ombrel
