#pragma once

// A count that the views of which originals are still on this machine watch: when it moves they look
// again. It goes up when the app comes back to the front, at most once in 30 seconds, and when a cleanup
// run has changed files. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core_base/src/clock.h"

namespace ombrel::library {

class OriginalsHereChanged {
 public:
  // Coming back more often than this raises the count once.
  static constexpr int64_t kResumeGapMs = 30'000;

  explicit OriginalsHereChanged(const Clock& clock) : clock_(clock) {}

  int64_t count() const { return count_; }
  // Raises the count; the count before.
  int64_t bump();
  // The app came back to the front.
  void resumed();
  // When a return to the front last raised the count; none before the first.
  std::optional<int64_t> lastResumeBump() const { return lastResumeBumpMs_; }

  // `told` after each raise while the returned token is held; every view that looks again has its own.
  std::shared_ptr<const void> listen(std::function<void()> told);

 private:
  std::vector<std::weak_ptr<const std::function<void()>>> listeners_;
  const Clock& clock_;
  int64_t count_ = 0;
  std::optional<int64_t> lastResumeBumpMs_;
};

}  // namespace ombrel::library
