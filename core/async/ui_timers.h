#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace ombrel {

// A running one-shot timer; destroying it cancels it.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
};

// The UI thread's time and one-shot timers, behind one interface so that tests run them on a fake clock.
class UiTimers {
 public:
  virtual ~UiTimers() = default;
  // The wall clock (epoch milliseconds); it may jump, also backwards.
  virtual int64_t nowMs() const = 0;
  // A clock that only moves forward, for stopwatches.
  virtual int64_t steadyMs() const = 0;
  // Calls `fire` once on the UI thread after `delay`, unless the returned timer is destroyed first.
  virtual std::unique_ptr<OneShotTimer> start(std::chrono::milliseconds delay,
                                              std::function<void()> fire) = 0;

  // Qt's timers and the system clocks.
  static UiTimers& system();
};

}  // namespace ombrel
