/*
 * Checks sleeping and cancelling on the fake and the system clock, and the conversion of time
 * points to epoch milliseconds.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core_base/src/clock.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

TEST(Clock, FakeClockAdvancesOnSleepAndStopsWhenCancelled) {
  testing::FakeClock clock(1000);
  EXPECT_FALSE(clock.sleepFor(std::chrono::milliseconds(250)));
  EXPECT_EQ(clock.nowMs(), 1250);
  CancelToken token;
  token.cancel();
  // A cancelled sleep answers true and leaves the time at 1250, yet it is still recorded, hence
  // two sleeps below.
  EXPECT_TRUE(clock.sleepFor(std::chrono::milliseconds(250), &token));
  EXPECT_EQ(clock.nowMs(), 1250);
  EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST(Clock, EpochMillisecondsRoundDownAlsoBefore1970) {
  using std::chrono::microseconds;
  using std::chrono::system_clock;
  struct Case {
    int64_t micros;
    int64_t ms;
  };
  // The negative cases tell rounding down from truncation: -1 microsecond must give -1 ms, not 0,
  // and -1001 gives -2.
  for (Case c : {Case{0, 0}, Case{999, 0}, Case{1000, 1}, Case{1'700'000'000'123'999, 1'700'000'000'123},
                 Case{-1, -1}, Case{-999, -1}, Case{-1000, -1}, Case{-1001, -2}, Case{-1500, -2}}) {
    EXPECT_EQ(epochMsOf(system_clock::time_point(microseconds(c.micros))), c.ms) << c.micros;
  }
}

TEST(Clock, SystemSleepEndsEarlyOnCancel) {
  CancelToken token;
  token.cancel();
  // The token is cancelled beforehand, so the 30 seconds should not pass.
  EXPECT_TRUE(SystemClock::instance().sleepFor(std::chrono::seconds(30), &token));
}

}  // namespace
}  // namespace ombrel
