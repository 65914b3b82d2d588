#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core_base/src/clock.h"

namespace ombrel::testing {

// A clock whose waits last until the test releases them, so a test decides when a wait is over. A
// released wait moves the clock on by its duration.
class HeldClock final : public Clock {
 public:
  explicit HeldClock(int64_t startMs = 1'000'000) : nowMs_(startMs) {}

  int64_t nowMs() const override { return nowMs_.load(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    std::unique_lock lock(mutex_);
    requested_.push_back(duration);
    changed_.notify_all();
    while (!released_) {
      if (cancel && cancel->isCancelled()) return true;
      // The token has no hook to wake this wait, so cancellation is looked at every millisecond.
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    released_ = false;
    nowMs_ += duration.count();
    return false;
  }
  // The duration of the n-th wait (1-based), once it has begun.
  std::chrono::milliseconds waitFor(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requested_.size() >= n; });
    return requested_[n - 1];
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  size_t waits() {
    std::lock_guard lock(mutex_);
    return requested_.size();
  }
  void advance(std::chrono::milliseconds duration) { nowMs_ += duration.count(); }

 private:
  std::atomic<int64_t> nowMs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> requested_;
  bool released_ = false;
};

}  // namespace ombrel::testing
