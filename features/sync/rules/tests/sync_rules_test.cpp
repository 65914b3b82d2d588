/*
 * Checks the sync rules against chosen inputs, mostly as tables of cases run in a loop that names
 * the failing case. No test waits for real time: the trash and sync pace tests pass milliseconds
 * in, and the scan pace tests move a fake clock by hand. Objects that remember earlier calls are
 * built anew for each case in a table. The longer sequences on one object depend on their order,
 * since each step builds on what the calls before it left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/byte_bar.h"
#include "features/sync/rules/scan_pace.h"
#include "features/sync/rules/sync_pace.h"
#include "features/sync/rules/sync_status.h"
#include "features/sync/rules/trash_purge_guard.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 86'400'000;

// Pads the time with zeros to 14 digits, so the 13 digits of kNow get one zero in front. A time of
// more than 14 digits does not fit, because the unsigned padding count would wrap around.
std::string hlcAt(int64_t wallMs) {
  std::string wall = std::to_string(wallMs);
  return std::string(14 - wall.size(), '0') + wall + "-0000-other";
}

// ---- The trash purge guard.

struct GuardCase {
  // Printed when the case fails, since the other fields alone would not tell which row it was.
  const char* name;
  std::optional<std::string> remote;
  bool others;
  int retention;
  std::optional<int64_t> offset;
  PurgeDecision expected;
};

// The limits are tested on both sides: an offset of exactly one day passes, one millisecond more
// skips. In the row where the server decides, the newest device time is five days old and would
// skip as ahead of all, yet the offset of 0 lets the purge go on.
TEST(TrashPurgeGuard, DecidesByTheServerClockThenTheOtherDevicesThenAlone) {
  // 2,592,000,000 ms, the same number that the row for a library of this device alone spells out.
  const int64_t thirty = 30 * kDay;
  const std::vector<GuardCase> cases{
      {"a day ahead on the server still passes", std::nullopt, true, 30, kDay, {kNow + kDay - thirty, {}}},
      {"a day behind on the server still passes", std::nullopt, true, 30, -kDay, {kNow - kDay - thirty, {}}},
      {"a millisecond beyond a day skips", std::nullopt, true, 30, kDay + 1, {{}, kSkipFarOffServer}},
      {"far behind the server skips", hlcAt(kNow), true, 30, -kDay - 1, {{}, kSkipFarOffServer}},
      {"the server decides over the devices", hlcAt(kNow - 5 * kDay), true, 7, 0, {kNow - 7 * kDay, {}}},
      {"two days ahead of every device",
       hlcAt(kNow - 2 * kDay),
       true,
       30,
       std::nullopt,
       {{}, kSkipAheadOfAll}},
      {"two days behind another device",
       hlcAt(kNow + 2 * kDay),
       true,
       30,
       std::nullopt,
       {{}, kSkipBehindOther}},
      {"exactly a day apart passes", hlcAt(kNow - kDay), true, 30, std::nullopt, {kNow - thirty, {}}},
      {"no remote time with other devices", std::nullopt, true, 30, std::nullopt, {{}, kSkipNoRemoteTime}},
      {"a malformed remote time counts as none",
       std::string("garbage"),
       true,
       30,
       std::nullopt,
       {{}, kSkipNoRemoteTime}},
      {"a library of this device alone", std::nullopt, false, 30, std::nullopt, {kNow - 2'592'000'000, {}}},
      {"a malformed time alone", std::string("12-x"), false, 90, std::nullopt, {kNow - 90 * kDay, {}}},
  };
  // The current time is the same for all rows, so a differing result comes only from the remote
  // time, the other devices, the retention or the offset.
  for (const auto& c : cases)
    EXPECT_EQ(decideTrashPurge(kNow, c.remote, c.others, c.retention, c.offset), c.expected) << c.name;
}

// The rejected values fail in different ways: "8" and "-7" parse but are not offered, "7 days"
// stops parsing at the space, and the twenty-digit number overflows an int.
TEST(TrashPurgeGuard, RetentionIsOneOfTheOfferedDaysElseThirty) {
  const std::vector<std::pair<std::optional<std::string>, int>> cases{{"7", 7},
                                                                      {"14", 14},
                                                                      {"30", 30},
                                                                      {"60", 60},
                                                                      {"90", 90},
                                                                      {"8", 30},
                                                                      {std::nullopt, 30},
                                                                      {"", 30},
                                                                      {"7 days", 30},
                                                                      {"-7", 30},
                                                                      {"99999999999999999999", 30}};
  for (const auto& [stored, days] : cases)
    EXPECT_EQ(trashRetentionDays(stored), days) << stored.value_or("none");
}

// ---- The progress bar.

TEST(ByteBar, NeverMovesBackAndSharesOutAGrowingTotal) {
  // One bar takes all the updates in turn, so each expected fraction depends on the one before.
  ByteBar bar;
  // Nothing done and nothing left must not count as a start.
  bar.update(0, 0);
  EXPECT_FALSE(bar.started());
  bar.update(10, 90);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.1);
  // Ten more units are done and 180 are left, so the 0.9 still open is shared over 190 units. The
  // bar goes from 0.1 to about 0.147, though 20 of 200 is still a tenth.
  bar.update(20, 180);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.1 + 0.9 * 10.0 / 190.0);
  const double before = bar.fraction();
  // 5 of 100 would be 0.05, less than the bar already shows, so it has to stay where it is.
  bar.update(5, 95);
  EXPECT_DOUBLE_EQ(bar.fraction(), before);
  bar.update(200, 0);
  EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
  // Only a reset may take the bar back to the beginning.
  bar.reset();
  EXPECT_EQ(bar.fraction(), 0.0);
  EXPECT_FALSE(bar.started());
}

// ---- The sync pace, on a fake clock.

TEST(SyncPace, ASampleUnderTenSecondsAfterTheLastIsIgnored) {
  // Had the sample at 9 s been kept, the first rate would be 100 a second and the next one
  // negative, so no steady rate would come out.
  SyncPace pace;
  pace.sample(0, 0);
  pace.sample(9'000, 900);  // ignored: the reference stays at 0
  // Exactly 10 s after the reference is enough. The rate is 100 units over 10 s, so 10 a second.
  pace.sample(10'000, 100);
  pace.sample(20'000, 200);
  pace.sample(30'000, 300);
  // Stops the test here when there is no rate, because the next line dereferences it.
  ASSERT_TRUE(pace.steadyRate());
  EXPECT_DOUBLE_EQ(*pace.steadyRate(), 10.0);
}

// With 0, 100, 200, 600 the rates are 10, 10 and 40 and the average ends at 19. The allowed range
// is then about 12.7 to 28.5, which all three rates miss. A standstill or a step back fails
// because one rate is not above zero, and a count that stays at 5 because the average itself is
// zero.
TEST(SyncPace, ASteadyRateNeedsThreeAgreeingRates) {
  struct Case {
    const char* name;
    std::vector<int64_t> values;  // sampled 10 s apart
    bool steady;
  };
  const std::vector<Case> cases{
      {"three samples give two rates", {0, 100, 200}, false},
      {"four even samples", {0, 100, 200, 300}, true},
      {"a rate beyond the tolerance", {0, 100, 200, 600}, false},
      {"a standstill", {0, 100, 100, 200}, false},
      {"a count that goes back", {0, 100, 50, 150}, false},
      {"no progress at all", {5, 5, 5, 5}, false},
  };
  for (const auto& c : cases) {
    SyncPace pace;
    int64_t at = 0;
    // The first value only sets the reference, so four values make three rates.
    for (int64_t v : c.values) {
      pace.sample(at, v);
      at += 10'000;
    }
    EXPECT_EQ(pace.steadyRate().has_value(), c.steady) << c.name;
  }
}

TEST(SyncPace, TimeLeftIsKeptFifteenSecondsAndNeverUnderAMinute) {
  SyncPace pace;
  // The samples at 0, 10, 20 and 30 s give the three equal rates that a steady rate needs.
  for (int i = 0; i <= 3; ++i)
    pace.sample(i * 10'000, i * 10);  // one unit a second
  // 50 s left: no estimate.
  EXPECT_FALSE(pace.timeLeft(30'000, 50, 1'000));
  // Under 5 % done: none, and nothing remembered.
  EXPECT_FALSE(pace.timeLeft(30'000, 990, 1'000));
  // Nothing remaining also clears the memory. Without this call the none remembered for the 50 s
  // above would still be returned by the next one.
  EXPECT_FALSE(pace.timeLeft(30'000, 0, 1'000));
  // 100 of 1,000 units are done, past the 5 % mark, and 900 units at one a second take 900 s.
  auto first = pace.timeLeft(30'000, 900, 1'000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, seconds(900));
  // Reused for 15 s, then computed again.
  EXPECT_EQ(pace.timeLeft(44'999, 500, 1'000), first);
  // The estimate is now exactly 15 s old, which no longer counts as fresh.
  EXPECT_EQ(pace.timeLeft(45'000, 500, 1'000), seconds(500));
  // No total: forgets the estimate.
  EXPECT_FALSE(pace.timeLeft(46'000, 500, 0));
  // Comes at the same moment as the call that forgot the estimate. Had the 500 s from 45,000 been
  // kept, they would be returned here.
  EXPECT_EQ(pace.timeLeft(46'000, 400, 1'000), seconds(400));
}

// ---- The arrival of a library's data.

TEST(LibraryArrival, FollowsTheStatus) {
  // The base for most rows: started, with no activity, no finished round and no error, which by
  // itself means checking.
  SyncStatus started;
  started.started = true;
  // Changes a copy, so that no row's settings leak into another.
  auto with = [&](auto change) {
    SyncStatus s = started;
    change(s);
    return std::optional<SyncStatus>(s);
  };
  sync::SyncActivity arriving;
  arriving.loadingLibrary = true;
  // An activity with its default values, which is expected not to count as loading the library.
  sync::SyncActivity small;
  const std::vector<std::pair<std::optional<SyncStatus>, LibraryArrival>> cases{
      {std::nullopt, LibraryArrival::settled},
      {SyncStatus{}, LibraryArrival::settled},
      {with([](SyncStatus& s) {
         // With an error, a finished round and no success this would be unreachable, but a service
         // that has not started is settled first.
         s.started = false;
         s.lastError = "x";
         s.finishedARound = true;
       }),
       LibraryArrival::settled},
      {with([&](SyncStatus& s) { s.activity = arriving; }), LibraryArrival::loading},
      {with([&](SyncStatus& s) {
         // Loading wins over a round that has already finished.
         s.activity = arriving;
         s.finishedARound = true;
       }),
       LibraryArrival::loading},
      {with([&](SyncStatus& s) { s.activity = small; }), LibraryArrival::checking},
      {started, LibraryArrival::checking},
      {with([](SyncStatus& s) {
         // No success in this run or an earlier one, so the error means that the library could not
         // be reached.
         s.finishedARound = true;
         s.lastError = "pull: gap";
       }),
       LibraryArrival::unreachable},
      {with([](SyncStatus& s) {
         // The same error as in the row before, but a success from an earlier run means data has
         // arrived already.
         s.finishedARound = true;
         s.lastError = "pull: gap";
         s.earlierSuccessMs = kNow;
       }),
       LibraryArrival::settled},
      {with([](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "pull: gap";
         // A success in this run counts just like one from an earlier run.
         s.lastSuccessMs = kNow;
       }),
       LibraryArrival::settled},
      {with([](SyncStatus& s) { s.finishedARound = true; }), LibraryArrival::settled},
  };
  // These rows have no names, so a failure reports the index, counted from 0.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(libraryArrival(cases[i].first), cases[i].second) << "case " << i;
}

// ---- The scan pace.

TEST(ScanPace, TheFullPaceUsesHalfTheProcessorsUpToFour) {
  // 0 and 1 halve to 0 and are raised to 1, 6 gives 3, 8 just reaches the limit of 4, and 16 would
  // give 8 but is held at 4.
  const std::vector<std::pair<unsigned, int>> cases{{0, 1}, {1, 1}, {2, 1}, {6, 3}, {8, 4}, {16, 4}};
  for (auto [processors, workers] : cases) {
    EXPECT_EQ(fullScanPace(processors), (ScanPace{workers, 6, milliseconds(0), false})) << processors;
  }
}

// Draining is paired with mains power, which would otherwise give the full pace, so the row shows
// that draining is looked at first.
TEST(ScanPace, DrainingThenPowerDecideThePaceAndTheWait) {
  struct Case {
    const char* name;
    bool draining;
    PowerAnswer answer;
    bool allowed;
    ScanPace pace;
    std::optional<std::string> wait;
  };
  const PowerAnswer mains{PowerAnswer::Kind::answered, false};
  const PowerAnswer battery{PowerAnswer::Kind::answered, true};
  // This answer and the failed one carry false for the battery, yet must not pass for mains power:
  // only an answered kind makes the flag count.
  const PowerAnswer none{PowerAnswer::Kind::noHandler, false};
  const PowerAnswer failed{PowerAnswer::Kind::failed, false};
  const std::vector<Case> cases{
      {"uploads draining on mains", true, mains, false, drainingScanPace(), std::nullopt},
      {"mains", false, mains, false, kMacFullPace(), std::nullopt},
      {"battery", false, battery, false, batteryScanPace(), std::string("Waiting for the charger")},
      {"battery, allowed", false, battery, true, batteryScanPace(), std::nullopt},
      {"no host", false, none, false, batteryScanPace(), std::nullopt},
      {"an unreadable power source", false, failed, false, batteryScanPace(), std::nullopt},
  };
  for (const auto& c : cases) {
    // A new clock and MacPower for each row, as a remembered answer would otherwise serve the next
    // row for 15 s.
    testing::FakeClock clock;
    MacPower power(clock, [&] { return c.answer; });
    // Asks the host unless uploads drain. The wait reason below then reuses that answer, as the
    // clock does not move in between.
    EXPECT_EQ(scanPace(c.draining, power), c.pace) << c.name;
    EXPECT_EQ(scanWaitReason(c.allowed, power), c.wait) << c.name;
  }
  // The rows above compare with these functions' own results, so the actual numbers are pinned
  // here.
  EXPECT_EQ(drainingScanPace(), (ScanPace{1, 1, milliseconds(200), true}));
  EXPECT_EQ(batteryScanPace(), (ScanPace{1, 0, milliseconds(50), false}));
}

TEST(ScanPace, ThePowerSourceIsAskedAtMostEveryFifteenSeconds) {
  testing::FakeClock clock;
  int asked = 0;
  bool battery = false;
  // Captures by reference, so the test can count the questions and change the answer between them.
  MacPower power(clock, [&] {
    ++asked;
    return PowerAnswer{PowerAnswer::Kind::answered, battery};
  });
  // Compares an optional with a bool, so a missing answer would fail too.
  EXPECT_EQ(power.isOnBattery(), false);
  battery = true;
  // Ten seconds on, the old answer must still come back although the source has changed.
  clock.advance(seconds(10));
  EXPECT_EQ(power.isOnBattery(), false);
  EXPECT_EQ(asked, 1);
  // Makes 15 s in all since the question, the first moment at which the host is asked again.
  clock.advance(seconds(5));
  EXPECT_EQ(power.isOnBattery(), true);
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace ombrel
