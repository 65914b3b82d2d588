#include "core/async/worker.h"

#include "core/async/image_pool.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <memory>
#include <string>

namespace ombrel {
namespace {

// Counts the copies made of it; moves are free.
struct Counted {
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  Counted() = default;
  Counted(const Counted& other) : copies(other.copies) { ++*copies; }
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& other) {
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
};

TEST(Worker, APoolsOwnRunsResultIsMovedToTheAwaitingSideNeverCopied) {
  // A decoded frame comes back this way: a copy would hold its pixels twice.
  const Counted made = QCoro::waitFor(onWorker([] { return Counted(); }));
  EXPECT_EQ(*made.copies, 0);
  const auto owned = QCoro::waitFor(onImageWorker("test", [] { return std::make_unique<int>(7); }));
  EXPECT_EQ(*owned, 7);
}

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
