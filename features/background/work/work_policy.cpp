/*
 * Decides on each step whether to start a hold, resend its line, end it or do nothing. step()
 * records when each kind was first seen, then hands over to begin() or keep() depending on
 * holding_. Both choose a line through pick(), and its key shows whether work advances. All times
 * must come from one clock, as they are only subtracted from each other.
 */
#include "features/background/work/work_policy.h"

#include <algorithm>

namespace ombrel::background {
namespace {

int rankOf(const WorkLine& line) {
  if (line.urgent) return -1;
  // Kinds run from 0 to 7, so 8 puts quiet lines last; a new WorkKind needs this raised.
  if (line.quiet) return 8;
  return static_cast<int>(line.kind);
}

}  // namespace

const WorkLine& WorkPolicy::pick(const std::vector<WorkLine>& lines) {
  const WorkLine* best = &lines.front();
  // Needs a non-empty list. Ties keep the earlier line.
  for (const auto& line : lines)
    if (rankOf(line) < rankOf(*best)) best = &line;
  return *best;
}

void WorkPolicy::reset() {
  holding_ = false;
  lastSent_.reset();
  lastSentAt_.reset();
  lastKey_.reset();
  keySince_.reset();
}

void WorkPolicy::coolDown(int64_t nowUs) {
  reset();
  coolFrom_ = nowUs;
}

void WorkPolicy::disable() {
  reset();
  disabled_ = true;
}

WorkStep WorkPolicy::step(int64_t now, const std::vector<WorkLine>& lines, bool inFront) {
  // Coming to the front ends a cool-down.
  if (inFront && !lastForeground_) coolFrom_.reset();
  lastForeground_ = inFront;
  std::set<WorkKind> present;
  for (const auto& line : lines)
    if (!line.quiet) present.insert(line.kind);
  for (auto kind : present)
    firstSeen_.try_emplace(kind, now);
  // A kind that disappears has to settle afresh when it returns.
  std::erase_if(firstSeen_, [&present](const auto& entry) { return present.count(entry.first) == 0; });
  if (disabled_) return {};
  return holding_ ? keep(now, lines, present) : begin(now, lines);
}

WorkStep WorkPolicy::begin(int64_t now, const std::vector<WorkLine>& lines) {
  std::vector<WorkLine> candidates;
  for (const auto& line : lines)
    if (!line.quiet) candidates.push_back(line);
  if (candidates.empty()) {
    stuckKey_.reset();
    return {};
  }
  const WorkLine best = pick(candidates);
  // After a stuck end, no hold starts until the best key changes or the work goes away.
  if (stuckKey_) {
    if (best.key == *stuckKey_) return {};
    stuckKey_.reset();
  }
  const bool ready = std::any_of(candidates.begin(), candidates.end(), [&](const WorkLine& line) {
    return line.big || now - firstSeen_.at(line.kind) >= kSettle;
  });
  if (!ready) return {};
  if (coolFrom_) {
    if (now - *coolFrom_ < kCoolDown) return {};
    coolFrom_.reset();
  }
  holding_ = true;
  startedAt_ = lastBusy_ = keySince_ = lastSentAt_ = now;
  lastKey_ = best.key;
  seenKinds_.clear();
  for (const auto& line : candidates)
    seenKinds_.insert(line.kind);
  lastSent_ = best;
  return {best, true, false, false};
}

WorkStep WorkPolicy::keep(int64_t now, const std::vector<WorkLine>& lines,
                          const std::set<WorkKind>& present) {
  seenKinds_.insert(present.begin(), present.end());
  if (!lines.empty()) {
    lastBusy_ = now;
    const WorkLine best = pick(lines);
    if (best.key != lastKey_) {
      lastKey_ = best.key;
      keySince_ = now;
    } else if (now - *keySince_ >= kStuckAfter) {
      // Saved outside reset(), which would otherwise let the next step restart the same stuck
      // work.
      stuckKey_ = best.key;
      reset();
      return {std::nullopt, false, true, true};
    }
    const bool changed = !lastSent_ || !sameShown(best, *lastSent_);
    const int64_t since = now - *lastSentAt_;
    // Changes wait for the minimum gap; an unchanged line is still resent at each refresh.
    if ((changed && since >= kMinGap) || since >= kRefresh) {
      lastSent_ = best;
      lastSentAt_ = now;
      return {best, false, false, false};
    }
    return {};
  }
  if (now - *lastBusy_ >= kQuietEnd) {
    reset();
    return {std::nullopt, false, true, false};
  }
  return {};
}

}  // namespace ombrel::background
