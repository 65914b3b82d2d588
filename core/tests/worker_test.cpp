#include "core/async/worker.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <string>

namespace ombrel {
namespace {

// A run's future may be awaited by several callers (one download shared by two viewers): each gets the
// result, so none may take it out of the future for itself.
TEST(Worker, EveryAwaiterOfOneRunGetsItsResult) {
  auto work = [] { return std::string(1 << 20, 'x'); };
  auto future =
      QtConcurrent::run(&blockingPool(), [work]() mutable { return runCatching<std::string>(work); });
  auto first = awaitWorker<std::string>(future);
  auto second = awaitWorker<std::string>(future);
  EXPECT_EQ(QCoro::waitFor(std::move(first)).size(), size_t(1) << 20);
  EXPECT_EQ(QCoro::waitFor(std::move(second)).size(), size_t(1) << 20);
}

}  // namespace
}  // namespace ombrel
