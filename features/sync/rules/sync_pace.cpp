/*
 * Turns samples of a count into a smoothed rate, and that rate into a time left that holds still
 * for a while. Samples must come first: the first sets the reference, and three more, each at
 * least 10 s apart, are needed before any estimate.
 */
#include "features/sync/rules/sync_pace.h"

#include <cmath>

namespace ombrel {
namespace {

constexpr int64_t kSampleGapMs = 10'000;
constexpr size_t kRatesKept = 3;
constexpr double kTolerance = 1.5;
constexpr int64_t kEstimateLifeMs = 15'000;

}  // namespace

void SyncPace::sample(int64_t nowMs, int64_t value) {
  if (!lastAt_) {
    lastAt_ = nowMs;
    lastValue_ = value;
    return;
  }
  const int64_t elapsed = nowMs - *lastAt_;
  if (elapsed < kSampleGapMs) return;
  const double rate = static_cast<double>(value - lastValue_) * 1000.0 / static_cast<double>(elapsed);
  // Each new rate moves the average by 30 %: from 10, a rate of 20 gives 13.
  smoothed_ = smoothed_ ? *smoothed_ + (rate - *smoothed_) * 0.3 : rate;
  recent_.push_back(rate);
  if (recent_.size() > kRatesKept) recent_.pop_front();
  lastAt_ = nowMs;
  lastValue_ = value;
}

std::optional<double> SyncPace::steadyRate() const {
  if (!smoothed_ || *smoothed_ <= 0 || recent_.size() < kRatesKept) return std::nullopt;
  const double s = *smoothed_;
  for (double rate : recent_)
    if (rate <= 0 || rate < s / kTolerance || rate > s * kTolerance) return std::nullopt;
  return s;
}

std::optional<std::chrono::seconds> SyncPace::timeLeft(int64_t nowMs, int64_t remaining, int64_t total) {
  const auto rate = steadyRate();
  if (!rate || total <= 0 || remaining <= 0) {
    estimate_.reset();
    estimateAt_.reset();
    return std::nullopt;
  }
  // Leaves the remembered estimate in place, unlike the branch above.
  if (static_cast<double>(total - remaining) / static_cast<double>(total) < 0.05) return std::nullopt;
  if (estimateAt_ && nowMs - *estimateAt_ < kEstimateLifeMs) return estimate_;
  const auto seconds = std::chrono::seconds(std::llround(static_cast<double>(remaining) / *rate));
  estimateAt_ = nowMs;
  // A none for under a minute is remembered for 15 s too.
  estimate_ = seconds < std::chrono::seconds(60) ? std::nullopt : std::optional(seconds);
  return estimate_;
}

}  // namespace ombrel
