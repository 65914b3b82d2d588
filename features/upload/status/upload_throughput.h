#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// The rate of one growing byte counter, on a clock that stops while the counter is idle, so pauses between
// files do not pull the rate down.
class ThroughputMeter {
 public:
  // `counting`: the counter is expected to grow now (a file is in the phase that feeds it).
  void add(int64_t nowMs, int64_t bytes, bool counting);
  // Bytes per second, once at least 20 active seconds were measured; none after 10 s without growth.
  std::optional<double> bytesPerSecond() const;

 private:
  std::vector<std::pair<int64_t, int64_t>> samples_;  // (active ms, counter)
  int64_t lastSampleMs_ = 0;
  std::optional<int64_t> lastAt_;
  int64_t lastBytes_ = 0;
  int64_t activeMs_ = 0;
  int64_t idleMs_ = 0;
};

}  // namespace ombrel
