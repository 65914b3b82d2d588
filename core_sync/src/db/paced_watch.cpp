#include "core_sync/src/db/paced_watch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core_base/src/cancel_token.h"

namespace ombrel::sync::db {

struct PacedWatchState : std::enable_shared_from_this<PacedWatchState> {
  // none: no run due; waiting: the waiter holds a run until the gap has passed; posted: that run is queued.
  enum class Timer { none, waiting, posted };

  PacedWatchState(Database::DetachedPost post, Clock& clock, int64_t minGapMs,
                  std::function<void(DbContext*, std::exception_ptr)> run)
      : post(std::move(post)), clock(clock), minGapMs(minGapMs), run(std::move(run)) {}

  Database::DetachedPost post;
  Clock& clock;
  const int64_t minGapMs;
  const std::function<void(DbContext*, std::exception_ptr)> run;

  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  Timer timer = Timer::none;
  std::optional<int64_t> earliestMs;  // earliest start of the next run
  CancelToken stopWaiting;
  std::thread waiter;

  // Database thread: a commit touched a watched table (or the stream just started).
  void changed(DbContext& context) {
    {
      std::lock_guard lock(mutex);
      if (cancelled || timer != Timer::none) return;  // the run already due will see this change
      if (earliestMs && *earliestMs > clock.nowMs()) {
        timer = Timer::waiting;
        wake.notify_all();
        return;
      }
    }
    runNow(&context, nullptr);
  }

  // Database thread.
  void runNow(DbContext* context, std::exception_ptr failure) {
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      timer = Timer::none;
    }
    run(context, failure);
    std::lock_guard lock(mutex);
    // Cancelled during the run: the owner may already have let the clock go.
    if (cancelled) return;
    earliestMs = clock.nowMs() + minGapMs;
  }

  void waitLoop() {
    while (true) {
      int64_t due = 0;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return cancelled || timer == Timer::waiting; });
        if (cancelled) return;
        due = earliestMs.value_or(0);
      }
      int64_t wait = due - clock.nowMs();
      if (wait > 0 && clock.sleepFor(std::chrono::milliseconds(wait), &stopWaiting)) return;
      {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        timer = Timer::posted;
      }
      std::weak_ptr<PacedWatchState> weak = weak_from_this();
      bool queued = post([weak](DbContext& context) {
        if (auto self = weak.lock()) self->runNow(&context, nullptr);
      });
      if (!queued) return;  // the database is closed: nothing will run again
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    stopWaiting.cancel();
    wake.notify_all();
    if (waiter.joinable()) {
      if (waiter.get_id() == std::this_thread::get_id())
        waiter.detach();
      else
        waiter.join();
    }
  }
};

PacedSubscription::PacedSubscription(std::shared_ptr<PacedWatchState> state, Subscription changes)
    : state_(std::move(state)), changes_(std::move(changes)) {}

PacedSubscription& PacedSubscription::operator=(PacedSubscription&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    changes_ = std::move(other.changes_);
  }
  return *this;
}

void PacedSubscription::cancel() {
  changes_.cancel();
  if (state_) state_->stop();
  state_.reset();
}

PacedSubscription watchPacedErased(Database& database, Clock& clock, TableSet tables,
                                   std::chrono::milliseconds minGap,
                                   std::function<void(DbContext*, std::exception_ptr)> run) {
  auto state = std::make_shared<PacedWatchState>(database.detachedPoster(), clock,
                                                 std::max<int64_t>(0, minGap.count()), std::move(run));
  state->waiter = std::thread([raw = state.get()] { raw->waitLoop(); });
  std::weak_ptr<PacedWatchState> weak = state;
  Subscription changes;
  try {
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
    state->stop();
    throw;
  }
  return PacedSubscription(std::move(state), std::move(changes));
}

}  // namespace ombrel::sync::db
