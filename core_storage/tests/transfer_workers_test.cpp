#include "core_storage/src/common/transfer_workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace ombrel::storage {
namespace {

int niceNow() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

struct Seen {
  int nice = 0;
  std::thread::id thread;
};

Seen runAndSee(TransferWorkers& workers) {
  Seen seen;
  workers.run([&] { seen = {niceNow(), std::this_thread::get_id()}; }).wait();
  return seen;
}

// A background job's transfers leave an idle thread at its lower priority; the next transfer of a thread at
// the usual priority must not run on it, and the background's next one takes it again.
TEST(TransferWorkers, AJobRunsAtTheNiceValueOfTheThreadThatAskedForIt) {
  const int base = niceNow();
  if (base > 14) GTEST_SKIP() << "already running at nice " << base;
  TransferWorkers workers;
  const auto fromBelow = [&] {
    Seen seen;
    std::thread background([&] {
      ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), base + 5), 0);
      seen = runAndSee(workers);
    });
    background.join();
    return seen;
  };
  const Seen low = fromBelow();
  EXPECT_EQ(low.nice, base + 5);
  const Seen usual = runAndSee(workers);
  EXPECT_EQ(usual.nice, base);
  EXPECT_NE(usual.thread, low.thread);
  const Seen lowAgain = fromBelow();
  EXPECT_EQ(lowAgain.nice, base + 5);
  EXPECT_EQ(lowAgain.thread, low.thread);
  EXPECT_EQ(runAndSee(workers).thread, usual.thread);
}

}  // namespace
}  // namespace ombrel::storage
