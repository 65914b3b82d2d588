/*
 * Empties the upload queue in passes, then runs the moves of originals that are due, and reports a
 * single end. start() takes the lease and waits for the session, begin() fetches the worker and
 * starts the ticker, and from then on onTick() collects finished passes, starts new ones, obeys a
 * take-back request, sends the status line and renews the lease. An end is first noted in end_;
 * decide() sets ended_ and emits finished() only when no pass or move job is running. Both kinds
 * of work watch the shared keepGoing_ flag, which is cleared to ask them to stop.
 */
#include "features/background/headless/headless_drain.h"

#include <fstream>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core/ui/size_format.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::background {
namespace {

constexpr const char* kLongworkScope = "longwork";

void logInfo(const std::string& text) {
  ScopedLog(kLongworkScope).i(text);
}

}  // namespace

void requestTakeBack(const std::filesystem::path& support) {
  // Without the folder the stream would fail silently. The run looks only at whether the file
  // exists, so writing it again does no more than writing it once.
  std::error_code ignored;
  std::filesystem::create_directories(support, ignored);
  std::ofstream(support / kTakeBackRequest) << "app\n";
}

bool indexWaitsForApp(const std::filesystem::path& support) {
  // With an error_code, exists() answers false on an error instead of throwing, so a file that
  // cannot be looked at counts as absent.
  std::error_code ignored;
  return std::filesystem::exists(support / "ombrel.sqlite", ignored) &&
         !std::filesystem::exists(support / "ombrel.enc.sqlite", ignored);
}

// The clock and the lease are set up from options_, not from the parameter, which has been moved
// from by then. This relies on options_ being declared before both.
HeadlessDrain::HeadlessDrain(ProviderContainer& container, const std::filesystem::path& support,
                             Options options)
    : container_(container),
      support_(support),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()),
      lease_(support, kUploadEngineLease, options_.lease) {
  ticker_.setInterval(options_.tick);
  connect(&ticker_, &QTimer::timeout, this, &HeadlessDrain::onTick);
}

// Ends the work without a note and without finished(). A move job still waiting learns of it
// through life_, which expires with this object.
HeadlessDrain::~HeadlessDrain() {
  keepGoing_->store(false);
  if (worker_ && running_) worker_->stop();
  if (leaseTaken_) lease_.release();
}

// The worker may have counted before this run, so the count seen in begin() is taken off: 5 then
// and 8 now make 3.
int64_t HeadlessDrain::done() const {
  return worker_ ? std::max<int64_t>(0, worker_->progress().done - doneBase_) : 0;
}

void HeadlessDrain::start() {
  startedMs_ = nowMs();
  logInfo("service drain: starting");
  // Asked before the lease is taken, so that a run that cannot work does not keep the app from its
  // uploads.
  if (indexWaitsForApp(support_)) {
    logInfo("service drain: the index waits for the app");
    decide(DrainEnd::lockedOut);
    return;
  }
  // The lease first: while the app has the uploads, this run does not even open the library.
  if (!lease_.take()) {
    logInfo("service drain: another engine holds the uploads");
    decide(DrainEnd::takenBack);
    return;
  }
  leaseTaken_ = true;
  lastTouchMs_ = nowMs();
  session_ = container_.listen(
      sessionProvider,
      [this](const AsyncValue<SessionState>& value) {
        // The first settled value decides; later ones are ignored. The error callback below shares
        // the flag, so only one of the two can start or end the run.
        if (sessionSeen_ || value.isLoading()) return;
        sessionSeen_ = true;
        // Reported after the listener returns: the ending closes this very subscription.
        const auto kind = value.hasData() ? std::optional(kindOf(*value.value())) : std::nullopt;
        QMetaObject::invokeMethod(
            this,
            [this, kind] {
              if (kind == SessionStateKind::Unlocked) return begin();
              if (kind == SessionStateKind::NeedsSetup) {
                // No library here, so nothing waits: an hourly note would only nag.
                logInfo("service drain: no library on this device");
                quiet_ = true;
              } else {
                logInfo("service drain: no key to open the library with");
              }
              decide(DrainEnd::lockedOut);
            },
            Qt::QueuedConnection);
      },
      true,
      [this](std::exception_ptr) {
        if (sessionSeen_) return;
        sessionSeen_ = true;
        QMetaObject::invokeMethod(
            this, [this] { decide(DrainEnd::lockedOut); }, Qt::QueuedConnection);
      });
}

void HeadlessDrain::begin() {
  // stop() may have ended the run while this call was still in the event queue.
  if (end_) return;
  // A request left from an earlier run is not this one's to obey.
  std::error_code ignored;
  // The app asks again after each failed try, every 2 s by default, so a request that is still
  // meant comes back after this removal.
  std::filesystem::remove(support_ / kTakeBackRequest, ignored);
  try {
    worker_ = container_.read(uploadWorkerProvider);
    const auto progress = worker_->progress();
    doneBase_ = progress.done;
    failedBase_ = progress.failed;
    auto db = container_.read(databaseProvider);
    // The worker counts the queue only once it drains; until then the line shows the index's count.
    queuedAtStart_ = sync::db::queueCountByStatus(*db, sync::db::queue_status::pending);
    // The key's presence is what counts; its value is not read.
    if (sync::db::getKv(*db, "uploadsPaused")) {
      decide(DrainEnd::paused);
      return;
    }
  } catch (const std::exception& error) {
    ScopedLog(kLongworkScope)
        .e(std::string("service drain could not start: ") + error.what(), std::current_exception());
    decide(DrainEnd::failed);
    return;
  }
  // The first pass waits for startDelay, but the tick made by hand below sends a status line at
  // once. With the default 6000 ms the pass starts on the first tick at or after that time.
  nextPassMs_ = nowMs() + options_.startDelay.count();
  ticker_.start();
  onTick();
}

void HeadlessDrain::pass() {
  // -1 means that no pass is due, which keeps onTick() from starting another until afterPass()
  // sets a new time.
  nextPassMs_ = -1;
  // The callback gets its own share of the flag instead of `this`, as the worker may still call it
  // after this object is gone.
  auto keepGoing = keepGoing_;
  running_ = worker_->drain([keepGoing] { return keepGoing->load(); });
}

void HeadlessDrain::afterPass() {
  auto finishedPass = *running_;
  // Cleared before anything can call decide(), which would otherwise take the pass for a running
  // one and put the end off.
  running_.reset();
  passesDone_ += 1;
  if (end_) return decide(*end_);
  try {
    // Does not block, since onTick() saw the future ready; it is here to rethrow what the pass
    // threw.
    finishedPass.get();
  } catch (const std::exception& error) {
    ScopedLog(kLongworkScope)
        .e(std::string("service drain: the upload phase failed: ") + error.what(), std::current_exception());
    return decide(DrainEnd::failed);
  }
  const auto progress = worker_->progress();
  // No next pass is set here, so uploads rest during the moves while the ticker still renews the
  // lease and watches for a take-back.
  if (progress.pending + progress.active == 0) {
    (void)movePhase();
    return;
  }
  if (progress.heldBy) {
    // The device holds the uploads (charger, network): wait a while, then leave it to the next run.
    heldBy_ = progress.heldBy;
    if (!heldSinceMs_) heldSinceMs_ = nowMs();
    // Passes go on while the device holds the queue. With the default of 180 s, a hold first seen
    // at 10 s ends the run at the first held pass from 190 s on.
    if (nowMs() - *heldSinceMs_ >= options_.deviceWait.count()) return decide(DrainEnd::deviceHeld);
  } else {
    heldSinceMs_.reset();
    heldBy_.reset();
    const int64_t count = progress.done + progress.duplicates + progress.failed;
    // A queue whose counts stand still over three passes ends the run rather than spinning.
    unchangedPasses_ = lastCount_ && *lastCount_ == count ? unchangedPasses_ + 1 : 0;
    lastCount_ = count;
    if (unchangedPasses_ >= 3) {
      ScopedLog(kLongworkScope).w("service drain: nothing moved over 3 passes, stopping");
      return decide(DrainEnd::stalled);
    }
  }
  nextPassMs_ = nowMs() + options_.passGap.count();
}

QCoro::Task<> HeadlessDrain::movePhase() {
  std::weak_ptr<bool> life = life_;
  // The order matters: ended_ is a member and must not be read once life has expired. Each
  // co_await below can resume after the object is gone, so a check follows before members are
  // used.
  auto ended = [&] { return life.expired() || ended_; };
  auto keepGoing = keepGoing_;
  while (!end_) {
    std::optional<stores::MoveDue> due;
    try {
      due = co_await stores::moveDueOf(container_, options_.clock);
    } catch (...) {
      if (ended()) co_return;
      ScopedLog(kLongworkScope)
          .w("service moves: could not look: " + LogError::of(std::current_exception()).typeName);
      co_return decide(DrainEnd::finished);
    }
    if (ended()) co_return;
    if (!due) {
      if (moving_) logInfo("service moves: nothing left to move now");
      co_return decide(end_.value_or(DrainEnd::finished));
    }
    if (!moving_) {
      moving_ = true;
      logInfo("service moves: starting, " + std::to_string(due->files) + " files, " +
              formatBytes(due->bytes));
    }
    // Made at the first round and kept, so that later rounds run under the same lease object.
    if (!moveLease_) moveLease_ = std::make_shared<MoveLease>(support_, "service", options_.lease);
    stores::MoveRunRequest request;
    request.keepGoing = [keepGoing] { return keepGoing->load(); };
    request.leaseWait = stores::kBackgroundLeaseWait;
    std::optional<storage::MoveReport> report;
    // While this is set, stop() and decide() only note the end and clear keepGoing_; the report is
    // made here after the job returns.
    movesRunning_ = true;
    try {
      report = co_await stores::runMoveJob(container_, moveLease_, "service", request, options_.clock);
    } catch (...) {
      if (life.expired()) co_return;
      movesRunning_ = false;
      ScopedLog(kLongworkScope).e("service moves failed", std::current_exception());
      co_return decide(end_.value_or(DrainEnd::failed));
    }
    if (life.expired()) co_return;
    movesRunning_ = false;
    // An end noted during the job wins over whatever the job reports.
    if (end_) co_return decide(*end_);
    if (!report) {
      logInfo("service moves: another engine of this device is moving");
      co_return decide(DrainEnd::finished);
    }
    switch (report->outcome) {
      case storage::MoveOutcome::complete:
        co_return decide(DrainEnd::finished);
      // Goes back to the top and asks anew what is due; the other outcomes end the run.
      case storage::MoveOutcome::partial:
        continue;
      case storage::MoveOutcome::busy:
        logInfo("service moves: another device is moving originals");
        co_return decide(DrainEnd::finished);
      case storage::MoveOutcome::failed:
        ScopedLog(kLongworkScope)
            .w("service moves: stopped after failures in a row (" + report->lastError.value_or("unknown") +
               ")");
        co_return decide(DrainEnd::failed);
    }
  }
}

void HeadlessDrain::onTick() {
  if (ended_) return;
  // A finished pass is collected before a new one is considered, so two never overlap. It may also
  // report the end, hence the second look at ended_.
  if (running_ && running_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) afterPass();
  if (ended_) return;
  if (!end_ && !running_ && nextPassMs_ >= 0 && nowMs() >= nextPassMs_) pass();
  std::error_code ignored;
  if (!end_ && std::filesystem::exists(support_ / kTakeBackRequest, ignored)) {
    std::filesystem::remove(support_ / kTakeBackRequest, ignored);
    stop("taken_back");
    if (ended_) return;
  }
  if (worker_ && options_.update) {
    const auto progress = worker_->progress();
    DrainLineInput input;
    input.left = progress.pending + progress.active;
    input.draining = progress.draining;
    // Until the first pass is over, an empty count from the worker gives way to the one read from
    // the index, so 12 queued files show as "12 files left".
    if (passesDone_ == 0 && input.left == 0 && !input.draining) {
      input.left = queuedAtStart_;
      input.draining = queuedAtStart_ > 0;
    }
    if (heldSinceMs_) input.waitingFor = heldBy_;
    // Only files in progress add to what remains. With 10 MB finished and one file at 2 of 5 MB,
    // 12 are sent and 3 remain; pending files are not in that sum, so it is marked as an estimate
    // while there are some.
    int64_t sent = progress.finishedBytes;
    int64_t inFlight = 0;
    for (const auto& [id, file] : progress.files) {
      sent += file.sentBytes;
      inFlight += std::max<int64_t>(0, file.sendTotal - file.sentBytes);
    }
    if (sent > 0 || inFlight > 0) {
      input.sent = sent;
      input.remaining = inFlight;
      input.estimate = progress.pending > 0;
    }
    const auto line = lines_.build(input);
    if (throttle_.offer(line, nowMs())) options_.update(line);
  }
  if (leaseTaken_ && nowMs() - lastTouchMs_ >= 30'000) {
    // Set before the call, so that a failed touch is tried again after 30 s and not on the next
    // tick.
    lastTouchMs_ = nowMs();
    try {
      lease_.touch();
    } catch (const std::exception& error) {
      ScopedLog(kLongworkScope).w(std::string("service drain: the lease was not kept: ") + error.what());
    }
  }
}

void HeadlessDrain::stop(const std::string& reason) {
  if (end_) return;
  logInfo("service drain: asked to stop (" + reason + ")");
  DrainEnd end = DrainEnd::failed;
  if (reason == "taken_back") end = DrainEnd::takenBack;
  if (reason == "paused") end = DrainEnd::paused;
  end_ = end;
  keepGoing_->store(false);
  if (worker_) {
    if (end == DrainEnd::paused) {
      try {
        worker_->pause();
      } catch (const std::exception& error) {
        ScopedLog(kLongworkScope).w(std::string("service drain: the pause was not stored: ") + error.what());
      }
    } else {
      worker_->stop();
    }
  }
  // The run ends once the worker's drain (or the move job) has let go.
  if (!running_ && !movesRunning_) decide(end);
}

void HeadlessDrain::decide(DrainEnd end) {
  if (ended_) return;
  // One end may pass through here twice: the first call notes it and asks the work to stop, the
  // second, after the work has let go, reports it.
  end_ = end;
  if (movesRunning_) {
    keepGoing_->store(false);
    return;  // the move phase reports once its job has ended
  }
  if (running_) {
    keepGoing_->store(false);
    if (worker_) worker_->stop();
    ticker_.start();
    return;  // the ticker reports once the drain has ended
  }
  // Set before the steps below, so that a call coming back into decide() or onTick() returns at
  // once.
  ended_ = end;
  ticker_.stop();
  session_.close();
  int64_t left = 0;
  int64_t failed = 0;
  if (worker_) {
    const auto progress = worker_->progress();
    left = progress.pending + progress.active;
    failed = std::max<int64_t>(0, progress.failed - failedBase_);
  }
  const auto runTime = std::chrono::seconds((nowMs() - startedMs_) / 1000);
  logInfo("service drain ended: " + drainEndName(end) + ", after " + std::to_string(runTime.count() / 60) +
          " min, done=" + std::to_string(done()) + " failed=" + std::to_string(failed) +
          " left=" + std::to_string(left));
  // Taken back: the app waits for the lease, so it is handed over at once rather than left to expire.
  if (leaseTaken_) {
    // Cleared first, so that the destructor does not release again even if this release throws.
    leaseTaken_ = false;
    try {
      lease_.release();
    } catch (const std::exception& error) {
      ScopedLog(kLongworkScope).w(std::string("service drain: the lease was not released: ") + error.what());
    }
  }
  DrainOutcome outcome{end, done(), failed, runTime, heldBy_, std::chrono::seconds(540)};
  if (auto note = drainFinalNote(outcome); note && options_.finish && !quiet_) {
    try {
      options_.finish(*note);
    } catch (const std::exception& error) {
      ScopedLog(kLongworkScope).w(std::string("service drain: the note was not shown: ") + error.what());
    }
  }
  // Comes last: by now end() has its value, the release has been tried and a note, if due, has
  // been handed over.
  Q_EMIT finished();
}

}  // namespace ombrel::background
