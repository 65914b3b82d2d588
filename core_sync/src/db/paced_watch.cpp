/*
 * Reruns a query after commits to watched tables, holding runs back so that they cost a bounded
 * share of time. A change arrives on the database thread and either starts a run there, is
 * absorbed by a run already due, or hands a due time to the waiter thread. The waiter sleeps
 * through the clock and then posts the run back to the database thread. One mutex guards the
 * timer, the flags and the times, and is released while a run executes. Stopping sets the
 * cancelled flag, wakes the waiter and joins it.
 */
#include "core_sync/src/db/paced_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core_base/src/cancel_token.h"
#include "core_base/src/loose_threads.h"

namespace ombrel::sync::db {

// The subscription owns this state; posted work and the watch callbacks hold weak references, so
// work still queued after a cancel finds nothing to run.
struct PacedWatchState : std::enable_shared_from_this<PacedWatchState> {
  // none: no run due; waiting: the waiter holds a run until `dueMs`; posted: that run is queued.
  enum class Timer { none, waiting, posted };

  PacedWatchState(Database::DetachedPost post, Clock& clock, PacedOptions options, PacedRun run)
      : post(std::move(post)), clock(clock), options(options), run(std::move(run)) {}

  Database::DetachedPost post;
  Clock& clock;
  const PacedOptions options;
  const PacedRun run;

  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  bool started = false;
  bool paused = false;
  bool running = false;
  bool dirty = false;  // a change came that no run has seen yet
  Timer timer = Timer::none;
  int64_t dueMs = 0;
  std::optional<int64_t> earliestMs;  // earliest start of the next run
  std::optional<int64_t> editEndMs;
  CancelToken sleeping;  // ends the waiter's current wait
  std::thread waiter;

  // Database thread: a commit touched a watched table (or the stream just started: it answers at once).
  void changed(DbContext& context) {
    {
      // The first call skips scheduling, so neither lag nor cool-down delays the first result.
      std::lock_guard lock(mutex);
      if (!started) {
        started = true;
      } else if (!scheduleLocked()) {
        return;
      }
    }
    runNow(&context, nullptr);
  }

  // Decides what a change leads to; true when a run is to start now. Called with the mutex held.
  bool scheduleLocked() {
    if (cancelled) return false;
    const int64_t now = clock.nowMs();
    // Inside the edit window the cool-down is dropped and a waiting run is withdrawn, to be
    // planned again below with the lag alone. With an edit at 5000 and a window of 1000, a change
    // at 5999 qualifies and one at 6000 does not.
    if (editEndMs && now < *editEndMs) {
      earliestMs.reset();
      if (timer == Timer::waiting) {
        timer = Timer::none;
        interruptLocked();
      }
    }
    if (timer != Timer::none) return false;  // the run already due will see this change
    if (running) {
      dirty = true;
      return false;
    }
    // Cool-down and lag overlap rather than add up. With earliestMs 2000, now 1300 and lag 100 the
    // wait is 700; at 2500 the cool-down has passed and the lag of 100 decides.
    const int64_t wait = std::max(earliestMs ? *earliestMs - now : 0, int64_t(options.lag.count()));
    if (wait > 0) {
      timer = Timer::waiting;
      dueMs = now + wait;
      wake.notify_all();
      return false;
    }
    return true;
  }

  // From any thread: a run that is due now is queued on the database thread.
  void scheduleFromOutside() {
    {
      std::lock_guard lock(mutex);
      if (!scheduleLocked()) return;
      timer = Timer::posted;
    }
    postRun();
  }

  void postRun() {
    std::weak_ptr<PacedWatchState> weak = weak_from_this();
    post([weak](DbContext& context) {
      if (auto self = weak.lock()) self->runNow(&context, nullptr);
    });
  }

  void interruptLocked() {
    // The waiter sleeps on its own copy of the token, so cancelling ends that sleep, and a fresh
    // token is needed or the next wait would end at once.
    sleeping.cancel();
    sleeping = CancelToken();
  }

  // Database thread.
  void runNow(DbContext* context, std::exception_ptr failure) {
    int64_t startMs = 0;
    {
      std::lock_guard lock(mutex);
      // Cleared before the early returns: a timer left at posted would make scheduleLocked turn
      // down every later change.
      if (timer == Timer::posted) timer = Timer::none;
      if (cancelled || running) return;
      if (paused) {
        dirty = true;
        return;
      }
      running = true;
      dirty = false;
      startMs = clock.nowMs();
    }
    // Runs without the mutex, so the callback may pause, resume or cancel this stream without
    // deadlock.
    const int64_t extraMs = run(context, failure);
    bool again = false;
    {
      std::lock_guard lock(mutex);
      running = false;
      // Cancelled during the run: the owner may already have let the clock go.
      if (cancelled) return;
      const int64_t endMs = clock.nowMs();
      const int64_t tookMs = std::max<int64_t>(0, endMs - startMs);
      // The largest gap counts, measured from the end of the run. A run of 200 ms with costFactor
      // 5, minGap 500 and no extra gap, ending at 1000, sets 2000. The clamp on tookMs covers a
      // clock that steps back.
      earliestMs = endMs + std::max({int64_t(options.minGap.count()), extraMs, tookMs * options.costFactor});
      // If a gap remains, scheduleLocked hands the rerun to the waiter and returns false; a direct
      // rerun happens when no wait is left.
      again = dirty && scheduleLocked();
    }
    if (again && context) {
      runNow(context, nullptr);
    } else if (again) {
      {
        // A run that delivered a failure has no context to reuse, so the rerun goes through the
        // queue to get one.
        std::lock_guard lock(mutex);
        timer = Timer::posted;
      }
      postRun();
    }
  }

  void waitLoop() {
    while (true) {
      int64_t due = 0;
      CancelToken token;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return cancelled || timer == Timer::waiting; });
        if (cancelled) return;
        due = dueMs;
        token = sleeping;
      }
      const int64_t wait = due - clock.nowMs();
      if (wait > 0 && clock.sleepFor(std::chrono::milliseconds(wait), &token)) continue;  // woken: look again
      {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        // The run may have been withdrawn, posted by paceChanged or given another due time while
        // the mutex was free; posting here regardless would start a stale or second run.
        if (timer != Timer::waiting || dueMs != due) continue;
        timer = Timer::posted;
      }
      std::weak_ptr<PacedWatchState> weak = weak_from_this();
      bool queued = post([weak](DbContext& context) {
        if (auto self = weak.lock()) self->runNow(&context, nullptr);
      });
      if (!queued) return;  // the database is closed: nothing will run again
    }
  }

  void pause() {
    std::lock_guard lock(mutex);
    paused = true;
  }

  void resume() {
    {
      std::lock_guard lock(mutex);
      paused = false;
      // dirty stays set until a run starts, so the missed change is not lost if the run must still
      // wait.
      if (!dirty) return;
    }
    scheduleFromOutside();
  }

  void editMade() {
    std::lock_guard lock(mutex);
    editEndMs = clock.nowMs() + options.editWindow.count();
  }

  void paceChanged() {
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      earliestMs.reset();
      if (timer != Timer::waiting) return;
      // Marked as posted before the waiter is woken, so the waiter sees that the run is taken and
      // does not queue it again.
      timer = Timer::posted;
      interruptLocked();
    }
    postRun();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
      interruptLocked();
    }
    wake.notify_all();
    if (waiter.joinable()) {
      // A thread cannot join itself, so when stop runs on the waiter its handle is passed on
      // instead.
      if (waiter.get_id() == std::this_thread::get_id())
        adoptEnding(std::move(waiter));
      else
        waiter.join();
    }
  }
};

PacedSubscription::PacedSubscription(std::shared_ptr<PacedWatchState> state, Subscription changes)
    : state_(std::move(state)), changes_(std::move(changes)) {}

PacedSubscription& PacedSubscription::operator=(PacedSubscription&& other) noexcept {
  if (this != &other) {
    // The old stream is stopped before its state is replaced, because destroying a state whose
    // waiter is still joinable would terminate the program.
    cancel();
    state_ = std::move(other.state_);
    changes_ = std::move(other.changes_);
  }
  return *this;
}

void PacedSubscription::cancel() {
  // Changes are cut off first, then the waiter is ended. Clearing state_ makes a repeated cancel
  // skip the stop.
  changes_.cancel();
  if (state_) state_->stop();
  state_.reset();
}

void PacedSubscription::pause() {
  if (state_) state_->pause();
}

void PacedSubscription::resume() {
  if (state_) state_->resume();
}

void PacedSubscription::editMade() {
  if (state_) state_->editMade();
}

void PacedSubscription::paceChanged() {
  if (state_) state_->paceChanged();
}

PacedSubscription watchPacedErased(Database& database, Clock& clock, TableSet tables, PacedOptions options,
                                   PacedRun run) {
  // Negative settings count as zero, which keeps the computed waits from going below zero.
  options.minGap = std::max(options.minGap, std::chrono::milliseconds(0));
  options.lag = std::max(options.lag, std::chrono::milliseconds(0));
  options.costFactor = std::max<int64_t>(0, options.costFactor);
  auto state = std::make_shared<PacedWatchState>(database.detachedPoster(), clock, options, std::move(run));
  // The thread takes a raw pointer because a shared one would keep the state alive from within;
  // stop, called from another thread, joins the waiter before the state is released.
  state->waiter = std::thread([raw = state.get()] { raw->waitLoop(); });
  std::weak_ptr<PacedWatchState> weak = state;
  Subscription changes;
  try {
    // The watch serves as a change signal: its query returns a dummy 0 and its result callback is
    // empty, since the paced run delivers the real result.
    changes = database.watch<int>(
        std::move(tables),
        [weak](DbContext& context) {
          if (auto self = weak.lock()) self->changed(context);
          return 0;
        },
        [](const int&) {},
        [weak](std::exception_ptr failure) {
          if (auto self = weak.lock()) self->runNow(nullptr, failure);
        });
  } catch (...) {
    // The waiter is already running here, so it must be ended before the exception releases the
    // state.
    state->stop();
    throw;
  }
  return PacedSubscription(std::move(state), std::move(changes));
}

}  // namespace ombrel::sync::db
