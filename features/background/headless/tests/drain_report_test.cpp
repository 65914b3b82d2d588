/*
 * Checks the closing notes, the status line, the throttle and the names of the ends, all without a
 * worker or a real clock. Two helpers build the inputs from plain numbers, and times are passed in
 * as values, so the limits can be hit exactly. The notes run from a table of independent cases,
 * while the status line and throttle tests are sequences: each call there depends on what the
 * earlier ones left in the object.
 */
#include "features/background/headless/drain_report.h"

#include <gtest/gtest.h>

namespace ombrel::background {
namespace {

using std::chrono::seconds;

DrainLineInput input(int64_t left, bool draining, std::optional<int64_t> sent = {},
                     std::optional<int64_t> remaining = {}, std::optional<std::string> waiting = {}) {
  DrainLineInput in;
  in.left = left;
  in.draining = draining;
  in.sent = sent;
  in.remaining = remaining;
  in.waitingFor = std::move(waiting);
  return in;
}

// Leaves stallTime at its default of 540 s, which is where the 9 minutes in the stalled case come
// from; that case's run time of 900 s has no part in the text.
DrainOutcome outcome(DrainEnd end, int64_t done, int64_t failed, seconds runTime,
                     std::optional<std::string> heldBy = {}) {
  DrainOutcome out;
  out.end = end;
  out.done = done;
  out.failed = failed;
  out.runTime = runTime;
  out.heldBy = std::move(heldBy);
  return out;
}

struct NoteCase {
  DrainOutcome outcome;
  std::optional<FinalNote> note;
};

TEST(DrainFinalNote, FollowsTheEndAndTheCounts) {
  const std::string uploads = "/uploads";
  // The first two cases lie on either side of the 60 s a success needs for a note. The 5 s cases
  // show that failures are told regardless of time, and the paused case that its end silences even
  // a failure.
  const std::vector<NoteCase> cases = {
      {outcome(DrainEnd::finished, 4, 0, seconds(45)), std::nullopt},
      {outcome(DrainEnd::finished, 4, 0, seconds(61)),
       FinalNote{"Upload finished, 4 files", "", uploads, {}}},
      {outcome(DrainEnd::finished, 1, 0, seconds(600)),
       FinalNote{"Upload finished, 1 file", "", uploads, {}}},
      // A counter that went below zero (a worker made anew) leaves no note.
      {outcome(DrainEnd::finished, -3, 0, seconds(600)), std::nullopt},
      {outcome(DrainEnd::finished, 0, 0, seconds(600)), std::nullopt},
      {outcome(DrainEnd::finished, 0, 2, seconds(5)),
       FinalNote{"2 uploads failed", "Tap to see why.", "/diagnostics/uploads", {}}},
      {outcome(DrainEnd::finished, 3, 1, seconds(5)),
       FinalNote{
           "1 upload failed", "3 went up. Tap to see why the others did not.", "/diagnostics/uploads", {}}},
      {outcome(DrainEnd::paused, 3, 1, seconds(500)), std::nullopt},
      {outcome(DrainEnd::takenBack, 3, 0, seconds(500)), std::nullopt},
      {outcome(DrainEnd::lockedOut, 0, 0, seconds(0)),
       FinalNote{"Uploads wait for Ombrel", "Open Ombrel to go on.", uploads, {}}},
      {outcome(DrainEnd::failed, 0, 0, seconds(0)),
       FinalNote{
           "Uploads stopped for now", "They go on by themselves, or when you open Ombrel.", uploads, {}}},
      {outcome(DrainEnd::stalled, 0, 0, seconds(900)),
       FinalNote{
           "Uploads stopped for now",
           "No bytes went out for 9 minutes. They go on by themselves when the connection works, or when you "
           "open Ombrel.",
           uploads,
           {}}},
      {outcome(DrainEnd::deviceHeld, 0, 0, seconds(200), std::string("Waiting for the charger")),
       FinalNote{"Upload is waiting", "Waiting for the charger. It goes on by itself.", uploads, {}}},
      {outcome(DrainEnd::deviceHeld, 0, 0, seconds(200)),
       FinalNote{"Upload is waiting", "It goes on by itself.", uploads, {}}},
  };
  // EXPECT lets the loop go on after a mismatch, so the message names the end and the done count
  // to tell the cases apart.
  for (const auto& each : cases) {
    EXPECT_EQ(drainFinalNote(each.outcome), each.note)
        << drainEndName(each.outcome.end) << " " << each.outcome.done;
  }
}

TEST(DrainStatusLine, CountsFilesAndBytesAndNeverMovesBack) {
  DrainLineBuilder builder;
  EXPECT_EQ(builder.build(input(0, false)), (StatusLine{"Going on in the background", "", {}}));
  // Without byte counts there is no fraction at all, which is not the same as a fraction of 0.
  EXPECT_EQ(builder.build(input(1, true)), (StatusLine{"Uploading", "1 file left", {}}));
  EXPECT_EQ(builder.build(input(2, true, {}, {}, "Waiting for Wi-Fi")),
            (StatusLine{"Upload is waiting", "Waiting for Wi-Fi", {}}));
  auto half = builder.build(input(3, true, 5'000'000, 5'000'000));
  EXPECT_EQ(half.text, "3 files left, 5 of 10 MB");
  EXPECT_EQ(half.fraction, 0.5);
  // More work queued: the bar holds its place rather than going back.
  auto grown = builder.build(input(9, true, 6'000'000, 14'000'000));
  // 6 of 20 million would be 0.3; the 0.5 comes from the call before, so both calls must use the
  // same builder.
  EXPECT_EQ(grown.fraction, 0.5);
  // A fresh builder, because the used one would answer 0.5. One of three bytes is 0.3333..., cut
  // to 0.333.
  auto third = DrainLineBuilder().build(input(1, true, 1, 2));
  EXPECT_EQ(third.fraction, 0.333);
}

TEST(LineThrottle, SendsChangesOnceASecondAndRepeatsEveryHalfMinute) {
  LineThrottle throttle;
  const StatusLine a{"Uploading", "3 files left", {}};
  const StatusLine b{"Uploading", "2 files left", {}};
  EXPECT_TRUE(throttle.offer(a, 0));
  // The refused line is not stored, so the next offer of it still counts as a change from the
  // first line.
  EXPECT_FALSE(throttle.offer(b, 200));   // changed, but within the second
  EXPECT_TRUE(throttle.offer(b, 1'000));  // changed, a second later
  EXPECT_FALSE(throttle.offer(b, 2'000));
  // The last send was at 1,000, so this is 29,999 ms later, one short of the repeat.
  EXPECT_FALSE(throttle.offer(b, 30'999));
  EXPECT_TRUE(throttle.offer(b, 31'000));  // unchanged, repeated after 30 s
  // Only 100 ms after the last send; the forced flag skips both limits.
  EXPECT_TRUE(throttle.offer(a, 31'100, true));
}

// Pins the exact spelling, capitals included, as the text is written by hand and does not follow a
// renamed enum value.
TEST(DrainEndNames, AreTheWordsTheRunReports) {
  EXPECT_EQ(drainEndName(DrainEnd::finished), "finished");
  EXPECT_EQ(drainEndName(DrainEnd::takenBack), "takenBack");
  EXPECT_EQ(drainEndName(DrainEnd::lockedOut), "lockedOut");
}

}  // namespace
}  // namespace ombrel::background
