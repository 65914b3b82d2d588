/*
 * Checks that listeningRead keeps an unwatched provider alive just until its future ends, with a
 * value or an error, and then lets the container collect it.
 */
#include "core/listening_read/listening_read.h"

#include <gtest/gtest.h>

#include "core/tests/core_test_support.h"

namespace ombrel {
namespace {

using testing::await;

TEST(ListeningRead, KeepsAnAutoDisposedProviderAliveUntilItsFutureIsDone) {
  SharedFuture<int> gate;
  int builds = 0;
  int disposed = 0;
  FutureProvider<int> slow("slow", [&](Ref& ref) -> QCoro::Task<int> {
    ++builds;
    ref.onDispose([&] { ++disposed; });
    co_return co_await gate;
  });
  ProviderContainer container;
  auto task = listeningRead(container, slow);
  // Lets the build reach the gate, so that collect() meets a provider still at work.
  QCoreApplication::processEvents();
  container.collect();
  EXPECT_TRUE(container.exists(slow));  // held while its future runs
  gate.complete(7);
  EXPECT_EQ(await(std::move(task)), 7);
  container.collect();
  EXPECT_FALSE(container.exists(slow));
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(disposed, 1);
}

TEST(ListeningRead, RethrowsAFailureAndLeavesNoSubscription) {
  FutureProvider<int> failing("failing", [](Ref&) -> QCoro::Task<int> {
    throw std::runtime_error("no value");
    // Never reached, but it makes the lambda a coroutine, so the exception arrives through the
    // awaited task.
    co_return 0;
  });
  ProviderContainer container;
  EXPECT_THROW(await(listeningRead(container, failing)), std::runtime_error);
  container.collect();
  EXPECT_FALSE(container.exists(failing));
}

}  // namespace
}  // namespace ombrel
