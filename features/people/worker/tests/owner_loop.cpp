/*
 * Carries tasks from worker threads to the test's thread, and holds such threads at a gate. State
 * changes under the mutex and waiters are notified after it is released.
 */
#include "features/people/worker/tests/owner_loop.h"

namespace ombrel::people::testing {

PostToOwner OwnerLoop::poster() {
  return [this](std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  };
}

// Tasks are what make `done` true, so it is checked again after each one. If nothing more is
// posted, the wait does not end.
void OwnerLoop::runUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run without the lock, so a task may itself post another.
    task();
  }
}

void OwnerLoop::runPending() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

// Returns at once when the gate was opened earlier.
void Gate::wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [&] { return open_; });
}

bool Gate::isOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace ombrel::people::testing
