#include "core/async/orderly_end.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QVariant>
#include <chrono>
#include <optional>
#include <thread>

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

}  // namespace
}  // namespace ombrel
