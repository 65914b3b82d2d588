/*
 * Keeps a flag under a mutex and wakes waiters through a condition variable; nothing clears the
 * flag, so cancelling is final for every copy.
 */
#include "core_base/src/cancel_token.h"

#include <condition_variable>
#include <mutex>

namespace ombrel {

struct CancelToken::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

bool CancelToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancelToken::waitFor(std::chrono::milliseconds duration) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before waiting too, so an earlier cancel returns at once, and a
  // spurious wake-up does not end the wait.
  return state_->changed.wait_for(lock, duration, [this] { return state_->cancelled; });
}

}  // namespace ombrel
