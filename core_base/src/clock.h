#pragma once

#include <chrono>
#include <cstdint>

#include "core_base/src/cancel_token.h"

namespace ombrel {

// Every component that reads the time or waits takes a Clock, so tests run on a fake one and never sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, epoch milliseconds.
  virtual int64_t nowMs() const = 0;
  // Waits `duration`; returns early (true) when `cancel` is cancelled.
  virtual bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel = nullptr) = 0;
};

// Epoch milliseconds of a time point, rounded down: a moment before 1970 gets the millisecond it falls in.
int64_t epochMsOf(std::chrono::system_clock::time_point moment);

class SystemClock final : public Clock {
 public:
  static SystemClock& instance();
  int64_t nowMs() const override;
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel = nullptr) override;
};

}  // namespace ombrel
