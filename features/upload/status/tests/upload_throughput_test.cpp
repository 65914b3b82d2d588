/*
 * Feeds a ThroughputMeter made-up timestamps in milliseconds and running byte totals, so rates can
 * be checked without a clock or a transfer. The cases cover when a first rate appears, how long it
 * survives idle time and how it adapts to a new speed.
 */
#include "features/upload/status/upload_throughput.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ThroughputMeter, NeedsTwentyActiveSecondsThenMeasures) {
  ThroughputMeter meter;
  int64_t now = 1'000'000;
  meter.add(now, 0, true);
  for (int s = 1; s < 20; ++s) {
    meter.add(now + s * 1'000, s * 1'000, true);
    EXPECT_FALSE(meter.bytesPerSecond()) << s;
  }
  for (int s = 20; s <= 30; ++s)
    meter.add(now + s * 1'000, s * 1'000, true);
  ASSERT_TRUE(meter.bytesPerSecond());
  EXPECT_NEAR(*meter.bytesPerSecond(), 1'000, 1);
}

TEST(ThroughputMeter, IdleTimeNeitherCountsNorKeepsARate) {
  ThroughputMeter meter;
  meter.add(0, 0, true);
  for (int s = 1; s <= 30; ++s)
    meter.add(s * 1'000, s * 2'000, true);
  ASSERT_TRUE(meter.bytesPerSecond());
  // Looked at every second without growth or counting: after 10 s no rate.
  for (int s = 31; s <= 40; ++s)
    meter.add(s * 1'000, 60'000, false);
  EXPECT_TRUE(meter.bytesPerSecond());
  meter.add(41'000, 60'000, false);
  EXPECT_FALSE(meter.bytesPerSecond());
  // Ten idle minutes do not dilute the rate once the counter grows again.
  for (int s = 42; s <= 641; ++s)
    meter.add(s * 1'000, 60'000, false);
  for (int s = 1; s <= 10; ++s)
    meter.add(641'000 + s * 1'000, 60'000 + s * 2'000, true);
  ASSERT_TRUE(meter.bytesPerSecond());
  // 80,000 bytes averaged over the full 651 s would be about 123 bytes per second, so passing
  // 1,200 needs the idle minutes left out.
  EXPECT_GT(*meter.bytesPerSecond(), 1'200);
}

TEST(ThroughputMeter, FollowsAChangedRateWithinTheWindow) {
  ThroughputMeter meter;
  meter.add(0, 0, true);
  int64_t bytes = 0;
  for (int s = 1; s <= 120; ++s)
    meter.add(s * 1'000, bytes += 1'000, true);
  for (int s = 121; s <= 400; ++s)
    meter.add(s * 1'000, bytes += 5'000, true);
  ASSERT_TRUE(meter.bytesPerSecond());
  // The whole run averages 1,520,000 bytes / 400 s = 3,800, so old samples must have lost their
  // weight.
  EXPECT_NEAR(*meter.bytesPerSecond(), 5'000, 300);
}

}  // namespace
}  // namespace ombrel
