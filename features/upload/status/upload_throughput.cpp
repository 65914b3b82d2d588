#include "features/upload/status/upload_throughput.h"

#include <algorithm>

namespace ombrel {
namespace {
constexpr int64_t kIdleLimitMs = 10'000;
constexpr int64_t kSampleStepMs = 2'000;
constexpr int64_t kWindowMs = 90'000;
constexpr int64_t kMinSpanMs = 20'000;
constexpr int64_t kStaleMs = 45'000;
}  // namespace

void ThroughputMeter::add(int64_t nowMs, int64_t bytes, bool counting) {
  if (!lastAt_) {
    lastBytes_ = bytes;
    if (counting) {
      lastAt_ = nowMs;
      samples_.emplace_back(0, bytes);
    }
    return;
  }
  const int64_t dt = std::max<int64_t>(0, nowMs - *lastAt_);
  lastAt_ = nowMs;
  const bool grew = bytes > lastBytes_;
  idleMs_ = grew || counting ? 0 : idleMs_ + dt;
  if (idleMs_ <= kIdleLimitMs) activeMs_ += dt;
  if (!grew) return;
  lastBytes_ = bytes;
  if (samples_.size() >= 2 && activeMs_ - lastSampleMs_ < kSampleStepMs) {
    samples_.back() = {activeMs_, bytes};
  } else {
    lastSampleMs_ = activeMs_;
    samples_.emplace_back(activeMs_, bytes);
  }
  while (samples_.size() > 3 && activeMs_ - samples_[1].first >= kWindowMs)
    samples_.erase(samples_.begin());
}

std::optional<double> ThroughputMeter::bytesPerSecond() const {
  if (idleMs_ > kIdleLimitMs) return std::nullopt;
  const int64_t k = static_cast<int64_t>(samples_.size());
  // A newest sample still being replaced covers a short stretch; the one before it is steadier.
  const int64_t j = k < 2 || activeMs_ - lastSampleMs_ >= kSampleStepMs ? k - 1 : k - 2;
  if (j < 1) return std::nullopt;
  const int64_t span = samples_[size_t(j)].first - samples_.front().first;
  if (span < kMinSpanMs) return std::nullopt;
  const int64_t gap = span / j;
  if (activeMs_ - samples_[size_t(j)].first > std::max(3 * gap, kStaleMs)) return std::nullopt;
  return static_cast<double>(samples_[size_t(j)].second - samples_.front().second) * 1000.0 /
         static_cast<double>(span);
}

}  // namespace ombrel
