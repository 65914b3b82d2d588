/*
 * Ends a SerialLoop in two ways, by destroying it inside one of its own messages and by stopping
 * it from the test's thread, with ThreadEnds registering the loop's thread so its end can be
 * checked.
 */
#include "features/upload/pending/serial_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>

#include "core_base/src/loose_threads.h"
#include "testing/src/thread_ends.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

TEST(SerialLoop, ALoopWhoseOwnerGoesInOneOfItsMessagesRunsWhatIsQueuedAndEndsBeforeTheProgram) {
  testing::ThreadEnds ends;
  auto loop = std::make_unique<SerialLoop>();
  CancelToken queuedBehind;
  std::latch gone(1);
  std::atomic<bool> lastRan{false};
  SerialLoop* raw = loop.get();
  ASSERT_TRUE(raw->post([&] {
    ends.witness();
    // Holds this message until the second post is queued, so the reset is certain to find a
    // message still waiting.
    ASSERT_TRUE(queuedBehind.waitFor(60s));
    loop.reset();  // the owner goes here, on the loop's own thread
    gone.count_down();
  }));
  ASSERT_TRUE(raw->post([&] { lastRan = true; }));
  queuedBehind.cancel();
  gone.wait();
  EXPECT_TRUE(awaitLooseThreads(60s));
  EXPECT_TRUE(lastRan);
  EXPECT_EQ(ends.seen(), 1);
  EXPECT_EQ(ends.ended(), 1);
}

TEST(SerialLoop, ALoopStoppedFromOutsideJoinsItsThreadAndDropsLaterPosts) {
  testing::ThreadEnds ends;
  int ran = 0;
  {
    SerialLoop loop;
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(loop.post([&] {
        ends.witness();
        ++ran;
      }));
    loop.stop();
    // Checked with no wait in between, so stop() must have joined the thread before returning.
    EXPECT_EQ(ends.ended(), 1);
    EXPECT_FALSE(loop.post([&] { ++ran; }));
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace ombrel
