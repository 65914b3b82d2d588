#include "core_base/src/loose_threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>

#include "core_base/src/cancel_token.h"
#include "testing/src/thread_ends.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// Blocks until the test opens it; long enough a limit never to be reached in a passing run.
void waitFor(const CancelToken& gate) {
  ASSERT_TRUE(gate.waitFor(60s));
}

// Owns a thread and may go on it: the last reference let go there (work that held it) hands the thread over.
class SelfEndingOwner {
 public:
  static void start(testing::ThreadEnds ends, CancelToken gate, std::latch& handed) {
    auto owner = std::make_shared<SelfEndingOwner>(handed);
    // The thread holds the only other reference, past the gate.
    auto holder = std::make_shared<std::shared_ptr<SelfEndingOwner>>(owner);
    owner->thread_ = std::thread([holder, ends, gate]() mutable {
      ends.witness();
      waitFor(gate);
      holder->reset();  // the owner goes here, on its own thread
    });
  }
  explicit SelfEndingOwner(std::latch& handed) : handed_(handed) {}
  ~SelfEndingOwner() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      adoptEnding(std::move(thread_));
      handed_.count_down();
    } else {
      thread_.join();
    }
  }

 private:
  std::latch& handed_;
  std::thread thread_;
};

struct Kind {
  const char* name;
  void (*start)(testing::ThreadEnds ends, CancelToken gate, std::latch& handed);
  // An owned thread is its owner's to join until the owner goes.
  bool looseFromTheStart;
};

const Kind kKinds[] = {
    {"started loose",
     [](testing::ThreadEnds ends, CancelToken gate, std::latch& handed) {
       startLoose("loose test", [ends, gate] {
         ends.witness();
         waitFor(gate);
       });
       handed.count_down();
     },
     true},
    {"its owner went on it", &SelfEndingOwner::start, false},
};

TEST(LooseThreads, TheProgramsEndWaitsForEachUntilItsExitHandlersRan) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    testing::ThreadEnds ends;
    CancelToken gate;
    std::latch handed(4);
    for (int i = 0; i < 4; ++i)
      kind.start(ends, gate, handed);
    EXPECT_EQ(awaitLooseThreads(0ms), !kind.looseFromTheStart);
    gate.cancel();
    handed.wait();
    EXPECT_TRUE(awaitLooseThreads(60s));
    EXPECT_EQ(ends.ended(), 4);
    EXPECT_EQ(ends.seen(), 4);
  }
}

TEST(LooseThreads, OneStillBlockedIsLeftRunningAndTheEndSaysSo) {
  testing::ThreadEnds ends;
  CancelToken blocked;
  startLoose("loose blocked", [ends, blocked] {
    ends.witness();
    waitFor(blocked);
  });
  EXPECT_FALSE(awaitLooseThreads(20ms));
  EXPECT_EQ(ends.ended(), 0);
  blocked.cancel();
  EXPECT_TRUE(awaitLooseThreads(60s));
  EXPECT_EQ(ends.ended(), 1);
}

TEST(LooseThreads, AnEndAwaitedOnALooseThreadWaitsForTheOthersButNotForItself) {
  testing::ThreadEnds ends;
  CancelToken other;
  std::atomic<int> answered{-1};
  CancelToken done;
  startLoose("loose other", [ends, other] {
    ends.witness();
    waitFor(other);
  });
  startLoose("loose awaiting", [&answered, other, done] {
    other.cancel();
    answered = awaitLooseThreads(60s) ? 1 : 0;
    done.cancel();
  });
  waitFor(done);
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(ends.ended(), 1);
  EXPECT_TRUE(awaitLooseThreads(60s));
}

TEST(LooseThreads, AForkedChildHasNoneOfItsParentsToWaitFor) {
  CancelToken gate;
  startLoose("loose parent", [gate] { waitFor(gate); });
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(awaitLooseThreads(0ms) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  gate.cancel();
  EXPECT_TRUE(awaitLooseThreads(60s));
}

}  // namespace
}  // namespace ombrel
