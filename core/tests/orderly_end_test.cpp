#include "core/async/orderly_end.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/async/worker.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// Background work of one coroutine that waits on the blocking pool until it is told to stop.
struct Waiting {
  RunningWork work;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  bool cameBack = false;

  QCoro::Task<> run() {
    auto held = work.hold();
    auto flag = stopped;
    co_await onWorker([flag] {
      while (!*flag)
        std::this_thread::sleep_for(1ms);
    });
    cameBack = true;
  }
};

TEST(OrderlyEnd, TheEndWaitsForEveryHeldCoroutineAndAnswersWhetherTheyCameBack) {
  // Nothing running: the stop is told and nothing is waited for.
  {
    RunningWork idle;
    bool told = false;
    EXPECT_TRUE(endInOrder([&] { told = true; }, idle, 10s));
    EXPECT_TRUE(told);
  }
  // A coroutine on the blocking pool comes back once stopped: its answer is delivered by the loop the end
  // runs.
  {
    Waiting waiting;
    auto task = waiting.run();
    EXPECT_TRUE(waiting.work.running());
    EXPECT_TRUE(endInOrder([&] { *waiting.stopped = true; }, waiting.work, 10s));
    EXPECT_TRUE(waiting.cameBack);
    EXPECT_FALSE(waiting.work.running());
    EXPECT_TRUE(task.isReady());
  }
  // One that never comes back: the end gives up after its time and says so.
  {
    RunningWork stuck;
    std::optional<RunningWork::Hold> held(stuck.hold());
    EXPECT_FALSE(endInOrder(nullptr, stuck, 20ms));
    EXPECT_TRUE(stuck.running());
    held.reset();
    EXPECT_FALSE(stuck.running());
  }
}

// An end that starts while another one runs the loop (one owner going while the other waits): both see
// their work come back.
TEST(OrderlyEnd, AnEndInsideAnotherEndLetsBothComeBack) {
  Waiting outer;
  Waiting inner;
  auto outerTask = outer.run();
  auto innerTask = inner.run();
  bool innerEnded = false;
  QTimer::singleShot(0, [&] {
    innerEnded = endInOrder([&] { *inner.stopped = true; }, inner.work, 10s);
    *outer.stopped = true;
  });
  EXPECT_TRUE(endInOrder(nullptr, outer.work, 10s));
  EXPECT_TRUE(innerEnded);
  EXPECT_TRUE(inner.cameBack);
  EXPECT_TRUE(outer.cameBack);
}

// An owner that goes in the middle of a change leaves its work to end later: nothing else runs meanwhile,
// and the program's end brings the work back.
TEST(OrderlyEnd, WorkLeftToEndLaterRunsNothingNowAndComesBackAtTheProgramsEnd) {
  Waiting waiting;
  auto task = waiting.run();
  bool otherEventRan = false;
  QTimer::singleShot(0, [&] { otherEventRan = true; });
  endLater([&] { *waiting.stopped = true; }, waiting.work);
  EXPECT_FALSE(otherEventRan);
  EXPECT_FALSE(waiting.cameBack);
  // The shared test main finds the way to wait on the application.
  EXPECT_TRUE(QCoreApplication::instance()->property(kAwaitEndingWorkProperty).isValid());
  EXPECT_TRUE(awaitEndingWork(10s));
  EXPECT_TRUE(waiting.cameBack);
  EXPECT_TRUE(task.isReady());
  EXPECT_TRUE(awaitEndingWork(10s));
}

// Owners that go while the program's end runs the loop (one work's answer leads to another's end): each
// work left to end then is waited for too, and none of them in place of another.
TEST(OrderlyEnd, WorkLeftToEndWhileTheProgramsEndRunsIsWaitedForAsWell) {
  Waiting first;
  std::vector<std::unique_ptr<Waiting>> later;
  std::vector<QCoro::Task<>> tasks;
  tasks.push_back(first.run());
  for (int i = 0; i < 8; ++i) {
    later.push_back(std::make_unique<Waiting>());
    tasks.push_back(later.back()->run());
  }
  endLater([&] { *first.stopped = true; }, first.work);
  // Each of the others goes once the end runs the loop, while the first one's end is still waited for.
  for (auto& waiting : later)
    QTimer::singleShot(0, [&waiting] { endLater([&waiting] { *waiting->stopped = true; }, waiting->work); });
  EXPECT_TRUE(awaitEndingWork(10s));
  EXPECT_TRUE(first.cameBack);
  for (auto& waiting : later) {
    EXPECT_TRUE(waiting->cameBack);
    EXPECT_FALSE(waiting->work.running());
  }
  for (auto& task : tasks)
    EXPECT_TRUE(task.isReady());
}

}  // namespace
}  // namespace ombrel
