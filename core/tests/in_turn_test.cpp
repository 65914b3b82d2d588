/*
 * Queues three pieces of work under one name and checks that they run one after another in the
 * order asked. A gate holds the first so that an overtaking piece would be seen, and the second
 * throws to show that its failure goes to its own task while the third still runs.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/image_pool.h"

namespace ombrel {
namespace {

TEST(InTurn, WorkRunsInTheOrderAskedAndAFailureDoesNotHoldTheNext) {
  InTurn queue;
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto note = [&](const std::string& what) {
    // The work runs apart from the test's thread, which also looks at the list, so both take the
    // lock.
    std::lock_guard lock(mutex);
    ran.push_back(what);
  };
  std::promise<void> gate;
  // Captured by copy, so the work has its own handle on the gate.
  std::shared_future<void> open = gate.get_future().share();
  auto first = queue.run("in-turn", [&, open] {
    open.wait();
    note("first");
    return 1;
  });
  auto second = queue.run("in-turn", [&]() -> int {
    note("second");
    throw std::runtime_error("second failed");
  });
  auto third = queue.run("in-turn", [&] {
    note("third");
    return 3;
  });
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty()) << "nothing overtakes the first";
  }
  // Must come before the first wait: the first piece blocks until then, and waiting for it earlier
  // would never end.
  gate.set_value();
  EXPECT_EQ(QCoro::waitFor(std::move(first)), 1);
  // The failure reaches the one who asked for that work.
  const auto failed = [](QCoro::Task<int> task) -> QCoro::Task<bool> {
    // Turns the expected exception into true; one of another type would still pass through and
    // fail the test.
    try {
      co_await std::move(task);
    } catch (const std::runtime_error&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(QCoro::waitFor(failed(std::move(second))));
  EXPECT_EQ(QCoro::waitFor(std::move(third)), 3);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
}  // namespace ombrel
