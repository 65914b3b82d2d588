#include "core/async/worker.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <memory>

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

TEST(Worker, AResultIsMovedToTheAwaitingSideNeverCopied) {
  // A decoded frame comes back this way: a copy would hold its pixels twice.
  const Counted made = QCoro::waitFor(onWorker([] { return Counted(); }));
  EXPECT_EQ(*made.copies, 0);
  const auto owned = QCoro::waitFor(onWorker([] { return std::make_unique<int>(7); }));
  EXPECT_EQ(*owned, 7);
}

}  // namespace
}  // namespace ombrel
