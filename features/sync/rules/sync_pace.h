#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace ombrel {

// Estimates a steady rate and the time left of a running sync phase from samples of a growing count. The
// rate counts only once three measured rates agree, and the estimate changes at most every 15 s, so the
// line does not flicker.
class SyncPace {
 public:
  void reset() { *this = SyncPace(); }
  // A sample of the count at `nowMs`; samples under 10 s after the last kept one are ignored.
  void sample(int64_t nowMs, int64_t value);
  // Units a second, when the last three rates agree within a factor of 1.5 with the smoothed one.
  std::optional<double> steadyRate() const;
  // The time left for `remaining` of `total` units; none under a minute or without a steady rate.
  std::optional<std::chrono::seconds> timeLeft(int64_t nowMs, int64_t remaining, int64_t total);

 private:
  std::optional<int64_t> lastAt_;
  int64_t lastValue_ = 0;
  std::optional<double> smoothed_;
  std::deque<double> recent_;
  std::optional<int64_t> estimateAt_;
  std::optional<std::chrono::seconds> estimate_;
};

}  // namespace ombrel
