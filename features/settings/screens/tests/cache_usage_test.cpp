/*
 * Tests the meter that measures cache use at once, repeats after a period and hands values or
 * errors to a sink. The returned handle keeps it going, and dropping the handle ends the
 * deliveries.
 */
#include "features/settings/screens/cache_usage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "testing/src/spin_until.h"

namespace ombrel::settings::cache_usage_test {

using namespace std::chrono_literals;

TEST(CacheUsageMeter, MeasuresAtOnceAndAgainWhileHeld) {
  // Shared and atomic because the measuring function holds its own copy and may run on another
  // thread.
  auto count = std::make_shared<std::atomic<int>>(0);
  std::vector<CacheUsage> seen;
  StreamSink<CacheUsage> sink{[&](const CacheUsage& usage) { seen.push_back(usage); }};
  // A short period only so the repeat comes soon; what counts is that it comes.
  auto handle = measureCacheUsage(
      [count] {
        const int n = ++*count;
        return CacheUsage{n * 100, n * 1000};
      },
      sink, 5ms);
  ASSERT_TRUE(testing::spinUntil([&] { return seen.size() >= 2; }));
  // The first run counts to 1 and gives 100 and 1000, so no measurement was skipped.
  EXPECT_EQ(seen[0], (CacheUsage{100, 1000}));
  EXPECT_EQ(seen[1], (CacheUsage{200, 2000}));

  // Dropped: no sink call follows, whatever was running.
  handle.reset();
  const size_t before = seen.size();
  bool probed = false;
  // A second meter serves as a clock: once its value has arrived, a late one from the dropped
  // meter would have had its chance to arrive too.
  auto witness = measureCacheUsage(
      [] {
        return CacheUsage{1, 1};
      },
      StreamSink<CacheUsage>{[&](const CacheUsage&) { probed = true; }}, 1h);
  ASSERT_TRUE(testing::spinUntil([&] { return probed; }));
  EXPECT_EQ(seen.size(), before);
}

TEST(CacheUsageMeter, AFailedMeasureIsAnError) {
  std::exception_ptr error;
  bool value = false;
  auto handle = measureCacheUsage([]() -> CacheUsage { throw std::runtime_error("cache folder unreadable"); },
                                  StreamSink<CacheUsage>{[&](const CacheUsage&) { value = true; },
                                                         [&](std::exception_ptr e) { error = e; }},
                                  1h);
  ASSERT_TRUE(testing::spinUntil([&] { return error != nullptr; }));
  EXPECT_FALSE(value);
}

}  // namespace ombrel::settings::cache_usage_test
