#pragma once

// A clock for move runs in tests: a wait without a token passes at once and moves the clock on; a wait on
// a token (the lease renewals) lasts until the token is cancelled.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core_base/src/clock.h"

namespace ombrel::stores::rigs {

class TokenClock final : public Clock {
 public:
  explicit TokenClock(int64_t startMs) : now(startMs) {}
  std::atomic<int64_t> now;
  std::atomic<int> sleeps{0};
  int64_t nowMs() const override { return now.load(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    if (cancel) return cancel->waitFor(duration);
    ++sleeps;
    now += duration.count();
    return false;
  }
};

}  // namespace ombrel::stores::rigs
