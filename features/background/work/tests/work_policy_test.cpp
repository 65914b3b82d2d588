/*
 * Drives the policy that decides when background work starts a hold, what line it shows and when
 * it ends. The policy has no clock of its own here: a test passes the time with each step, so
 * minutes pass at once and the limits can be checked to the second. Steps go forward in time on
 * one policy object, which remembers the lines and times of earlier steps. A fresh object is used
 * where a case must start without that memory.
 */
#include "features/background/work/work_policy.h"

#include <gtest/gtest.h>

namespace ombrel::background {
namespace {

// Times go to the policy in microseconds, so a plain count of seconds has to be multiplied by
// this.
constexpr int64_t kSecond = 1'000'000;

// The default key is the same for every line, so two lines built without one differ only in kind
// and text.
WorkLine lineOf(WorkKind kind, std::string text = "a", std::string key = "k") {
  WorkLine line;
  line.kind = kind;
  line.title = "T";
  line.text = std::move(text);
  line.key = std::move(key);
  return line;
}

WorkLine with(WorkLine line, bool big, bool urgent, bool quiet) {
  line.big = big;
  line.urgent = urgent;
  line.quiet = quiet;
  return line;
}

// Steps once a second from `from` to `to` seconds (inclusive) and gives the steps that were not "nothing".
std::vector<std::pair<int, WorkStep>> run(WorkPolicy& policy, int from, int to,
                                          const std::vector<WorkLine>& lines, bool inFront = false) {
  std::vector<std::pair<int, WorkStep>> out;
  for (int s = from; s <= to; ++s) {
    auto step = policy.step(s * kSecond, lines, inFront);
    // A default WorkStep is the policy's "nothing to do", which is dropped so that tests can count
    // real events.
    if (step != WorkStep{}) out.emplace_back(s, step);
  }
  return out;
}

TEST(WorkPolicy, ASmallLineSettlesFiveSecondsABigOneHoldsAtOnce) {
  const auto small = lineOf(WorkKind::sync);
  WorkPolicy policy;
  // First seen at 0, the small line has to last until second 5, and the steps before give nothing.
  // The big one below starts on its very first step.
  auto steps = run(policy, 0, 5, {small});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, 5);
  EXPECT_TRUE(steps[0].second.started);
  EXPECT_EQ(steps[0].second.line, small);

  WorkPolicy bigPolicy;
  const auto big = with(lineOf(WorkKind::upload), true, false, false);
  EXPECT_TRUE(bigPolicy.step(0, {big}, false).started);
}

TEST(WorkPolicy, AQuietLineNeverStartsAHoldButKeepsOneAlive) {
  const auto quiet = with(lineOf(WorkKind::sync, "Checking", "q"), false, false, true);
  WorkPolicy policy;
  // Twenty seconds is four times what a small line needs, so it is the quiet flag and not the wait
  // that prevents the start.
  EXPECT_TRUE(run(policy, 0, 20, {quiet}).empty());
  const auto big = with(lineOf(WorkKind::upload), true, false, false);
  EXPECT_TRUE(policy.step(21 * kSecond, {big}, false).started);
  // The upload is gone, the quiet line stays: the hold goes on, and shows it.
  auto steps = run(policy, 22, 30, {quiet});
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0].second.line, quiet);
  EXPECT_TRUE(policy.holding());
}

TEST(WorkPolicy, RanksUploadsFirstAndUrgentAboveAll) {
  const auto upload = lineOf(WorkKind::upload, "u");
  const auto scan = lineOf(WorkKind::scan, "s");
  const auto urgentSync = with(lineOf(WorkKind::sync, "y"), false, true, false);
  // The scan stands first in the list, so the upload is chosen by rank and not by position. The
  // urgent sync then beats both from the last place.
  EXPECT_EQ(WorkPolicy::pick({scan, upload}), upload);
  EXPECT_EQ(WorkPolicy::pick({scan, upload, urgentSync}), urgentSync);
  const auto quietA = with(lineOf(WorkKind::sync, "qa"), false, false, true);
  const auto quietB = with(lineOf(WorkKind::scan, "qb"), false, false, true);
  // With nothing but quiet lines one is still picked, which is what lets a quiet line keep a hold
  // alive.
  EXPECT_EQ(WorkPolicy::pick({quietA, quietB}), quietA);
}

TEST(WorkPolicy, ChangesGoOutOnceASecondAndAnUnchangedLineEveryHalfMinute) {
  WorkPolicy policy;
  const auto big = with(lineOf(WorkKind::upload, "0"), true, false, false);
  ASSERT_TRUE(policy.step(0, {big}, false).started);
  // A new text every 200 ms: one line a second.
  int sent = 0;
  // 50 ticks of 200 ms are 10 seconds. The line sent at 0 came with the start, so sends fall on
  // seconds 1 to 10, ten in all.
  for (int tick = 1; tick <= 50; ++tick) {
    auto line =
        with(lineOf(WorkKind::upload, std::to_string(tick), std::to_string(tick)), true, false, false);
    if (policy.step(tick * 200'000, {line}, false).line) ++sent;
  }
  EXPECT_EQ(sent, 10);
  // Unchanged from here: the next send 30 s after the last.
  const auto still = with(lineOf(WorkKind::upload, "50", "50"), true, false, false);
  // The last send was at second 10 with this same text and key, so the repeat is due at 10 + 30 =
  // 40. The one after, at 70, lies outside the range.
  auto steps = run(policy, 11, 45, {still});
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, 40);
}

TEST(WorkPolicy, EndsThreeSecondsAfterTheLastLine) {
  WorkPolicy policy;
  const auto big = with(lineOf(WorkKind::upload), true, false, false);
  policy.step(0, {big}, false);
  policy.step(1 * kSecond, {big}, false);
  // The line was last seen at second 1. At 3 only two seconds have passed and nothing happens; at
  // 4 it is three and the hold ends.
  EXPECT_EQ(policy.step(3 * kSecond, {}, false), WorkStep{});
  EXPECT_EQ(policy.step(4 * kSecond, {}, false), (WorkStep{std::nullopt, false, true, false}));
  EXPECT_FALSE(policy.holding());
  EXPECT_EQ(policy.startedAt(), 0);
}

TEST(WorkPolicy, AKeyThatStandsStillFifteenMinutesIsStuckUntilItMoves) {
  WorkPolicy policy;
  auto line = with(lineOf(WorkKind::upload, "x", "same"), true, false, false);
  ASSERT_TRUE(policy.step(0, {line}, false).started);
  WorkStep ended;
  int at = 0;
  // The loop may run to 901, one step past the limit, so a hold that ended late would show in the
  // second recorded.
  for (int s = 1; s <= 901 && !ended.ended; ++s) {
    line.text = std::to_string(s);  // the text moves, the key does not
    ended = policy.step(s * kSecond, {line}, false);
    at = s;
  }
  // 15 x 60 = 900 seconds since the key was first seen. The text changes each second and does not
  // reset that count.
  EXPECT_EQ(at, 900);
  EXPECT_TRUE(ended.stuck);
  // A big line would normally start at once, so the silence shows that the stuck key is remembered
  // after its hold ended.
  EXPECT_TRUE(run(policy, 901, 920, {line}).empty());
  line.key = "moved";
  EXPECT_TRUE(policy.step(921 * kSecond, {line}, false).started);
}

TEST(WorkPolicy, ACoolDownWaitsFiveMinutesUnlessTheAppComesToTheFront) {
  const auto big = with(lineOf(WorkKind::upload), true, false, false);
  WorkPolicy policy;
  policy.step(0, {big}, false);
  policy.coolDown(1 * kSecond);
  auto steps = run(policy, 2, 301, {big});
  // The cool-down begins at second 1 and lasts 300, so the same big line starts a new hold at 301
  // and not before.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, 301);
  EXPECT_TRUE(steps[0].second.started);

  WorkPolicy fronted;
  fronted.step(0, {big}, false);
  fronted.coolDown(1 * kSecond);
  EXPECT_EQ(fronted.step(2 * kSecond, {big}, false), WorkStep{});
  // Being in front lifts the cool-down on that very step, 298 seconds early.
  EXPECT_TRUE(fronted.step(3 * kSecond, {big}, true).started);
}

TEST(WorkPolicy, DisabledDoesNothingAgain) {
  WorkPolicy policy;
  policy.disable();
  const auto big = with(lineOf(WorkKind::upload), true, false, false);
  // The lines are big and the app is in front, the best case for a start, and still no step does
  // anything.
  EXPECT_TRUE(run(policy, 0, 40, {big}, true).empty());
}

TEST(WorkPolicy, AHoldRemembersEveryKindItSaw) {
  WorkPolicy policy;
  const auto upload = with(lineOf(WorkKind::upload), true, false, false);
  const auto sync = lineOf(WorkKind::sync);
  policy.step(0, {upload}, false);
  // The sync line is present for this one step and ranks below the upload, so it is not the line
  // picked. It must still be in the set afterwards, since the set gathers what was there and not
  // what was displayed.
  policy.step(1 * kSecond, {upload, sync}, false);
  policy.step(2 * kSecond, {upload}, false);
  EXPECT_EQ(policy.seenKinds(), (std::set<WorkKind>{WorkKind::upload, WorkKind::sync}));
}

}  // namespace
}  // namespace ombrel::background
