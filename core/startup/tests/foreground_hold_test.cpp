/*
 * Runs one panel that gives a value and one that throws through `ForegroundHold::run`, with
 * futures the test completes by hand to keep each panel open.
 */
#include "core/startup/foreground_hold.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/container/shared_future.h"
#include "core/tests/core_test_support.h"

namespace ombrel {
namespace {

TEST(ForegroundHold, CountsThePanelWhileItIsOpenAndRestoresTheCountWhenItFails) {
  ForegroundHold hold;
  std::vector<int> seen;
  QObject::connect(&hold, &ForegroundHold::countChanged, [&](int count) { seen.push_back(count); });

  SharedFuture<int> picked;
  auto task = hold.run([&]() -> QCoro::Task<int> { co_return co_await picked; });
  // The task starts running when it is created, so the count is already raised before anything
  // awaits it.
  EXPECT_EQ(hold.count(), 1);
  picked.complete(3);
  EXPECT_EQ(testing::await(std::move(task)), 3);
  EXPECT_EQ(hold.count(), 0);

  SharedFuture<Done> prompt;
  auto failing = hold.run([&]() -> QCoro::Task<> {
    co_await prompt;
    throw std::runtime_error("the panel failed");
  });
  EXPECT_EQ(hold.count(), 1);
  prompt.complete(Done{});
  EXPECT_THROW(testing::await(std::move(failing)), std::runtime_error);
  EXPECT_EQ(hold.count(), 0);
  // Each run raises once and lowers once; the failing one is lowered in the catch branch.
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

}  // namespace
}  // namespace ombrel
