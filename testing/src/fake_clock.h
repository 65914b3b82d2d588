/*
 * Lets timed code run in tests without real waiting: the time is an atomic that can be read
 * without a lock, while the mutex guards just the list of recorded waits.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core_base/src/clock.h"

namespace ombrel::testing {

// A clock that moves only when told; sleeping advances it at once and records the wait.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t startMs = 1'700'000'000'000) : nowMs_(startMs) {}

  int64_t nowMs() const override { return nowMs_.load(); }
  // Returns true if the token was already cancelled: the wait is still recorded, but the time does
  // not move. Otherwise the clock jumps by the whole duration.
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel = nullptr) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
    }
    if (cancel && cancel->isCancelled()) return true;
    nowMs_ += duration.count();
    return false;
  }

  void setNowMs(int64_t ms) { nowMs_ = ms; }
  void advance(std::chrono::milliseconds duration) { nowMs_ += duration.count(); }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<int64_t> nowMs_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace ombrel::testing
