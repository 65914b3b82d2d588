#include <gtest/gtest.h>

#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

TEST(Clock, FakeClockAdvancesOnSleepAndStopsWhenCancelled) {
  testing::FakeClock clock(1000);
  EXPECT_FALSE(clock.sleepFor(std::chrono::milliseconds(250)));
  EXPECT_EQ(clock.nowMs(), 1250);
  CancelToken token;
  token.cancel();
  EXPECT_TRUE(clock.sleepFor(std::chrono::milliseconds(250), &token));
  EXPECT_EQ(clock.nowMs(), 1250);
  EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST(Clock, SystemSleepEndsEarlyOnCancel) {
  CancelToken token;
  token.cancel();
  EXPECT_TRUE(SystemClock::instance().sleepFor(std::chrono::seconds(30), &token));
}

}  // namespace
}  // namespace ombrel
