/*
 * Drives a BurstRunsUpkeep by hand, with the rig standing in for its surroundings. Each
 * computation the upkeep asks for is queued instead of run, so a test can act while one is still
 * open and then let it end with finish(). Time moves only through the fake timers, and the runs
 * and warnings handed out are collected for the assertions.
 */
#include "features/timeline/bursts/burst_runs_upkeep.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/db_errors.h"
#include "features/timeline/bursts/tests/burst_fixtures.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel::bursts::upkeep_test {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::utcMs;

// An upkeep whose computations wait until the test lets them finish, on fake timers.
struct UpkeepRig : fixtures::BurstIndex {
  testing_timeline::IsoDayTexts texts;
  ombrel::testing::FakeUiTimers timers;
  std::vector<TimelineEntry> entries;
  std::vector<std::function<void()>> running;
  std::vector<BurstRuns> emitted;
  std::vector<std::string> warnings;
  // Taken by the next queued computation when it runs, which resets it, so exactly one computation
  // fails.
  std::exception_ptr failNext;
  int computations = 0;
  // Declared last because its callbacks write to the members above: they exist before it is built
  // and are still there when it is destroyed.
  BurstRunsUpkeep upkeep{
      *index, timers,
      [this](std::function<BurstRuns()> work,
             std::function<void(std::optional<BurstRuns>, std::exception_ptr)> done) {
        ++computations;
        running.push_back([this, work, done] {
          if (auto error = std::exchange(failNext, nullptr)) return done(std::nullopt, error);
          done(work(), nullptr);
        });
      },
      [this](const BurstRuns& runs) { emitted.push_back(runs); },
      [this](const std::string& message, std::exception_ptr) { warnings.push_back(message); }};

  // One day of a five-frame burst between lone photos.
  UpkeepRig() {
    const int64_t t = utcMs(2024, 3, 5);
    // Newest first, this makes a0..a2 entries 0 to 2, b0..b4 entries 3 to 7 and c entry 8. The
    // burst frames are 500 ms apart, the lone photos a minute or more from their neighbours.
    for (int i = 0; i < 3; ++i)
      lone("a" + std::to_string(i), t - i * 60'000);
    for (int i = 0; i < 5; ++i) {
      frame("b" + std::to_string(i), 1, i == 2 ? 3'500'000 : 3'000'000);
      entries.push_back(entry("b" + std::to_string(i), t - 200'000 - i * 500));
    }
    lone("c", t - 400'000);
  }
  void lone(const std::string& id, int64_t ms) {
    // A different second argument for each lone photo (100, 101, 102, then 108 for c), while all
    // burst frames share 1.
    frame(id, 100 + uint32_t(entries.size()));
    entries.push_back(entry(id, ms));
  }
  TimelineSnapshot::Ptr snapshot() { return TimelineSnapshot::fromEntries(listOf(entries), texts); }
  // Lets every computation started so far finish.
  void finish() {
    // Ending one computation can start the next, which lands in this same queue, so the loop runs
    // until it is empty. Each job is taken out before it is called, since the call may push to the
    // vector.
    while (!running.empty()) {
      auto next = std::move(running.front());
      running.erase(running.begin());
      next();
    }
  }
};

TEST(BurstRunsUpkeep, ComputesOnlyForAListener) {
  UpkeepRig rig;
  rig.upkeep.snapshotChanged(rig.snapshot());
  EXPECT_EQ(rig.computations, 0);
  rig.upkeep.setListening(true);
  rig.finish();
  ASSERT_EQ(rig.emitted.size(), 1u);
  // One run: first entry 3, one past the last 8, cover 5, which is b2.
  EXPECT_EQ(*rig.emitted[0].runs, (std::vector<int32_t>{3, 8, 5}));
  EXPECT_EQ(rig.upkeep.runFrameIds().size(), 5u);
  EXPECT_FALSE(rig.upkeep.draining());
}

TEST(BurstRunsUpkeep, SnapshotsDuringAComputationBecomeOneMore) {
  UpkeepRig rig;
  rig.upkeep.setListening(true);
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.upkeep.snapshotChanged(rig.snapshot());
  auto last = rig.snapshot();
  rig.upkeep.snapshotChanged(last);
  // The first snapshot is still being computed, so the other two only wait; finish() then runs one
  // more computation, for the last of them.
  EXPECT_EQ(rig.computations, 1);
  rig.finish();
  EXPECT_EQ(rig.computations, 2);
  ASSERT_EQ(rig.emitted.size(), 2u);
  EXPECT_EQ(rig.emitted.back().snapshot, last);
}

TEST(BurstRunsUpkeep, PrintWritesCollapseIntoOneForcedRunAfter30s) {
  UpkeepRig rig;
  rig.upkeep.setListening(true);
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.finish();
  rig.upkeep.printsChanged();
  rig.timers.advance(std::chrono::seconds(10));
  rig.upkeep.printsChanged();
  // The delay counts from the first write: 10 + 19 + 1 = 30 s. The writes at 10 s and 29 s neither
  // restart it nor add a second timer.
  rig.timers.advance(std::chrono::seconds(19));
  rig.upkeep.printsChanged();
  EXPECT_EQ(rig.computations, 1);
  rig.timers.advance(std::chrono::seconds(1));
  EXPECT_EQ(rig.computations, 2);
  EXPECT_EQ(rig.timers.pending(), 0u);
  rig.finish();
  EXPECT_EQ(rig.emitted.size(), 2u);
  // A later write starts a new delay.
  rig.upkeep.printsChanged();
  EXPECT_EQ(rig.timers.pending(), 1u);
}

TEST(BurstRunsUpkeep, AFailedComputationAnswersEmptyRunsAndKeepsTheLastGoodOnes) {
  UpkeepRig rig;
  rig.upkeep.setListening(true);
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.finish();
  rig.failNext = std::make_exception_ptr(std::runtime_error("disk"));
  auto failing = rig.snapshot();
  rig.upkeep.snapshotChanged(failing);
  rig.finish();
  ASSERT_EQ(rig.emitted.size(), 2u);
  EXPECT_EQ(rig.warnings, (std::vector<std::string>{"bursts not found"}));
  EXPECT_EQ(rig.emitted[1].snapshot, failing);
  EXPECT_TRUE(rig.emitted[1].runs->empty());
  EXPECT_EQ(rig.upkeep.runFrameIds().size(), 5u);
  // The next snapshot patches from the last good runs.
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.finish();
  EXPECT_EQ(*rig.emitted.back().runs, (std::vector<int32_t>{3, 8, 5}));
}

TEST(BurstRunsUpkeep, AClosedIndexEndsTheDrainWithoutAWord) {
  UpkeepRig rig;
  rig.upkeep.setListening(true);
  // Unlike the runtime_error above, this error produces neither empty runs nor a warning.
  rig.failNext = std::make_exception_ptr(sync::db::LocalIndexClosed());
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.finish();
  EXPECT_TRUE(rig.emitted.empty());
  EXPECT_TRUE(rig.warnings.empty());
  EXPECT_FALSE(rig.upkeep.draining());
  // The next trigger starts it again.
  rig.upkeep.snapshotChanged(rig.snapshot());
  rig.finish();
  EXPECT_EQ(rig.emitted.size(), 1u);
}

TEST(BurstRunsUpkeep, RatingsRepickWithoutAComputationAndWaitForOne) {
  UpkeepRig rig;
  rig.upkeep.setListening(true);
  rig.upkeep.snapshotChanged(rig.snapshot());
  // Read while the first computation runs: applied to its runs afterwards.
  rig.upkeep.ratingsRead({{"b4", 2}});
  rig.finish();
  // One emission for the computed runs and one for the repick, where the rating moves the cover
  // from entry 5 to b4, entry 7.
  ASSERT_EQ(rig.emitted.size(), 2u);
  EXPECT_EQ(*rig.emitted[1].runs, (std::vector<int32_t>{3, 8, 7}));
  EXPECT_EQ(rig.computations, 1);
  rig.upkeep.ratingsRead({});
  rig.upkeep.ratingsRead({{"b4", 2}});  // unchanged: nothing new
  EXPECT_EQ(rig.emitted.size(), 2u);
}

}  // namespace ombrel::bursts::upkeep_test
