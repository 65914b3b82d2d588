/*
 * Checks that requests arriving while a run is under way fold into a single further run, and that
 * a stopped runner ignores new requests.
 */
#include "features/upload/pipeline/serial_runner.h"

#include <gtest/gtest.h>

#include <future>

namespace ombrel {
namespace {

TEST(SerialRunner, RequestsDuringARunMakeExactlyOneMoreRun) {
  std::promise<void> started, release;
  auto released = release.get_future().share();
  std::atomic<int> runs = 0;
  std::mutex mutex;
  std::vector<bool> busy;
  SerialRunner runner(
      [&] {
        // Only the first run waits here, so the three requests below surely arrive while it is
        // busy; the second passes straight through.
        if (runs++ == 0) {
          started.set_value();
          released.wait();
        }
      },
      [&](bool now) {
        std::lock_guard lock(mutex);
        busy.push_back(now);
      });
  runner.request();
  started.get_future().wait();
  EXPECT_TRUE(runner.busy());
  for (int i = 0; i < 3; ++i)
    runner.request();
  release.set_value();
  runner.waitIdle();
  // The first run plus one for all three requests.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(runner.busy());

  runner.stop();
  runner.request();
  runner.waitIdle();
  EXPECT_EQ(runs, 2);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(busy.empty());
  EXPECT_TRUE(busy.front());
}

}  // namespace
}  // namespace ombrel
