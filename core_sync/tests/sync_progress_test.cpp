/*
 * Pins the wording, rounding and flags that SyncProgress::activity derives from raw sync counters.
 * The activity tests fill a SyncProgress by hand, pass it with a bool and, where needed, the
 * estimates built by options(), then compare the returned fields. They keep changing one progress
 * object between calls, so later expectations rest on earlier assignments and the statements
 * cannot be reordered freely. No engine or store takes part, and timeLeftText and groupedCount are
 * called directly.
 */
#include "core_sync/src/oplog/sync_progress.h"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The time left comes before the rate, so a test that wants only a rate passes nullopt in between.
SyncActivityOptions options(std::optional<double> fraction, bool resumed = false,
                            std::optional<milliseconds> left = std::nullopt,
                            std::optional<double> unitsPerSecond = std::nullopt) {
  SyncActivityOptions o;
  o.fraction = fraction;
  o.resumed = resumed;
  o.timeLeft = left;
  o.unitsPerSecond = unitsPerSecond;
  return o;
}

TEST(SyncProgress, TimeLeftTexts) {
  struct Case {
    milliseconds left;
    const char* text;
  };
  // The rounding step grows with the length: 23 min goes to the nearest 5 minutes, 68 min to the
  // nearest quarter hour, 5 h 40 min to the nearest hour. Rounding may carry into the next unit,
  // so 58 min reads as 1 h, yet 47 h 59 min stays in hours because days begin at 48 h.
  for (const auto& c : std::vector<Case>{{seconds(30), "under a minute"},
                                         {minutes(7), "about 7 min"},
                                         {minutes(23), "about 25 min"},
                                         {minutes(57), "about 55 min"},
                                         {minutes(58), "about 1 h"},
                                         {minutes(68), "about 1 h 15 min"},
                                         {hours(2) + minutes(55), "about 3 h"},
                                         {hours(5) + minutes(40), "about 6 h"},
                                         {hours(47) + minutes(59), "about 48 h"},
                                         {hours(48), "about 2 days"},
                                         {milliseconds(-5000), "under a minute"}})
    EXPECT_EQ(timeLeftText(c.left), c.text) << c.left.count();
}

TEST(SyncProgress, PushingTitles) {
  SyncProgress p;
  p.phase = SyncPhase::pushing;
  // With a single batch the title counts ops; with three, further down, it counts batches.
  p.batchesToPush = 1;
  p.opsToPush = 1;
  EXPECT_EQ(SyncProgress::activity(p, true).title, "Sending 1 change");
  p.opsToPush = 0;
  EXPECT_EQ(SyncProgress::activity(p, true).title, "Sending 0 changes");
  p.batchesToPush = 3;
  p.batchesPushed = 1;
  auto activity = SyncProgress::activity(p, true, options(0.3, true));
  EXPECT_EQ(activity.title, "Sending changes, 1 of 3");
  EXPECT_EQ(activity.fraction, 0.3);
  EXPECT_TRUE(activity.resumed);
  EXPECT_FALSE(activity.prominent);
}

TEST(SyncProgress, CatchingUpBecomesProminentWhenBig) {
  SyncProgress p;
  p.phase = SyncPhase::catchingUp;
  p.batchesFound = 19;
  p.batchesApplied = 4;
  p.opsApplied = 1;
  p.devices = {{"d1", 4, 19}};
  // The rate passed in is in batches and gets scaled by ops per applied batch: 2 a second with 1
  // op in 4 batches makes 0.5 changes a second, which is dropped. With 4,000 ops in the same 4
  // batches it makes 2,000.
  auto small = SyncProgress::activity(p, true, options(0.2, false, std::nullopt, 2.0));
  EXPECT_EQ(small.title, "Catching up, 4 of 19");
  EXPECT_EQ(small.detail, "1 change so far");
  EXPECT_FALSE(small.prominent);
  EXPECT_EQ(small.rate, std::nullopt);  // half a change a second is no rate
  EXPECT_EQ(small.devices, p.devices);
  p.batchesFound = 20;
  p.opsApplied = 4000;
  auto big = SyncProgress::activity(p, false, options(0.256, false, minutes(3), 2.0));
  // The percentage is cut, not rounded: 0.256 gives 25, not 26.
  EXPECT_EQ(big.title, "Catching up, 25 %");
  EXPECT_EQ(big.detail, "4,000 changes so far");
  EXPECT_EQ(big.rate, "2,000 changes a second");
  EXPECT_EQ(big.timeLeft, "about 3 min");
  EXPECT_TRUE(big.prominent);
  EXPECT_TRUE(big.loadingLibrary);
  EXPECT_FALSE(big.shown);
  // While batches are still being counted the total is not final, so the title tells how many were
  // found.
  p.counting = true;
  EXPECT_EQ(SyncProgress::activity(p, true).title, "Catching up, 20 batches so far");
}

TEST(SyncProgress, LoadingASnapshot) {
  SyncProgress p;
  p.phase = SyncPhase::loadingSnapshot;
  p.photosLoaded = 1200;
  p.snapshotParts = 3;
  // A part number beyond the total is capped, so 5 of 3 reads as part 3.
  p.snapshotPart = 5;
  auto activity = SyncProgress::activity(p, false, options(std::nullopt, false, std::nullopt, 41.6));
  EXPECT_EQ(activity.title, "Loading your library, 1,200 photos so far");
  EXPECT_EQ(activity.detail, "Part 3 of 3");
  EXPECT_EQ(activity.rate, "42 photos a second");
  // Unlike catching up, loading a snapshot is shown even when the second argument is false.
  EXPECT_TRUE(activity.shown && activity.prominent && activity.loadingLibrary);
  // A total smaller than what is already loaded is left out of the title.
  p.photosTotal = 1000;
  EXPECT_EQ(SyncProgress::activity(p, true).title, "Loading your library, 1,200 photos so far");
  p.photosTotal = 5000;
  p.rebuilding = true;
  EXPECT_EQ(SyncProgress::activity(p, true).title, "Rebuilding your library, 1,200 of 5,000 photos");
  // With nothing loaded yet the title falls back to the fraction, and a single part gets no
  // detail.
  p.photosLoaded = 0;
  p.snapshotParts = 1;
  auto start = SyncProgress::activity(p, true, options(0.5));
  EXPECT_EQ(start.title, "Rebuilding your library, 50 %");
  EXPECT_EQ(start.detail, std::nullopt);
}

TEST(SyncProgress, QuietPhases) {
  SyncProgress idle;
  auto activity = SyncProgress::activity(idle, false);
  EXPECT_EQ(activity.title, "Checking for changes");
  EXPECT_EQ(activity.detail, std::nullopt);
  idle.batchesFound = 3;
  EXPECT_EQ(SyncProgress::activity(idle, true).detail, "3 batches found so far");
  SyncProgress writing;
  writing.phase = SyncPhase::writingSnapshot;
  writing.snapshotPartsWritten = 1;
  EXPECT_EQ(SyncProgress::activity(writing, true).detail, "1 part written");
  writing.phase = SyncPhase::tidying;
  EXPECT_EQ(SyncProgress::activity(writing, true).title, "Finishing up");
  EXPECT_EQ(groupedCount(-1234567), "-1,234,567");
}

}  // namespace
}  // namespace ombrel::sync
