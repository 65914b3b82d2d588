#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace ombrel {

// Thrown by long calls that stop because their token was cancelled.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

// Shared cancellation flag: copies refer to the same state, so a caller keeps one copy and hands
// another to the work it may want to stop.
class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->cancelled = true;
    }
    state_->changed.notify_all();
  }
  bool isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }
  void throwIfCancelled() const {
    if (isCancelled()) throw Cancelled();
  }
  // Waits up to `duration`; true when the token was (or became) cancelled.
  bool waitFor(std::chrono::milliseconds duration) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, duration, [this] { return state_->cancelled; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ombrel
