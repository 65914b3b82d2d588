#pragma once

// When the app asks the host to hold it running for long work, which line the host shows, how often it
// hears of it, and when the hold ends. A pure state machine: the driver steps it once a second.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "features/background/work/work_line.h"

namespace ombrel::background {

struct WorkStep {
  std::optional<WorkLine> line;  // to send
  bool started = false;
  bool ended = false;
  bool stuck = false;
  bool operator==(const WorkStep&) const = default;
};

class WorkPolicy {
 public:
  // Times are microseconds of one steady clock.
  static constexpr int64_t kSettle = 5'000'000;
  static constexpr int64_t kQuietEnd = 3'000'000;
  static constexpr int64_t kMinGap = 1'000'000;
  static constexpr int64_t kRefresh = 30'000'000;
  static constexpr int64_t kStuckAfter = 900'000'000;
  static constexpr int64_t kCoolDown = 300'000'000;

  WorkStep step(int64_t nowUs, const std::vector<WorkLine>& lines, bool inFront);
  void coolDown(int64_t nowUs);
  void disable();
  void reset();

  bool holding() const { return holding_; }
  std::optional<int64_t> startedAt() const { return startedAt_; }
  const std::set<WorkKind>& seenKinds() const { return seenKinds_; }

  static const WorkLine& pick(const std::vector<WorkLine>& lines);

 private:
  WorkStep begin(int64_t now, const std::vector<WorkLine>& lines);
  WorkStep keep(int64_t now, const std::vector<WorkLine>& lines, const std::set<WorkKind>& present);

  std::map<WorkKind, int64_t> firstSeen_;
  bool holding_ = false;
  std::optional<int64_t> startedAt_;
  std::optional<int64_t> lastBusy_;
  std::optional<WorkLine> lastSent_;
  std::optional<int64_t> lastSentAt_;
  std::optional<std::string> lastKey_;
  std::optional<int64_t> keySince_;
  std::optional<std::string> stuckKey_;
  std::optional<int64_t> coolFrom_;
  bool disabled_ = false;
  bool lastForeground_ = false;
  std::set<WorkKind> seenKinds_;
};

}  // namespace ombrel::background
