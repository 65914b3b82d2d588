/*
 * Checks that jobs run one after another off the main thread, that results return to the context's
 * thread, and that destruction waits for queued jobs.
 */
#include "core/channel/work_queue.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>
#include <vector>

#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

TEST(WorkQueue, RunsInOrderOffTheMainThreadAndAnswersOnIt) {
  QObject context;
  WorkQueue queue("test");
  EXPECT_EQ(queue.label(), "com.qorv_apps.ombrel.test");
  std::vector<int> order;
  std::vector<std::thread::id> workers;
  std::vector<QThread*> answers;
  for (int i = 0; i < 3; ++i) {
    queue.run(
        &context,
        [i, &workers] {
          // Written by the worker alone and read only after the final answer has arrived, so no
          // lock is needed.
          workers.push_back(std::this_thread::get_id());
          return i * 10;
        },
        [&](int result) {
          order.push_back(result);
          answers.push_back(QThread::currentThread());
        });
  }
  bool ranVoid = false;
  // Queued last, so its answer also marks the three before it as delivered.
  queue.run(
      &context, [] {}, [&] { ranVoid = true; });
  ASSERT_TRUE(testing::spinUntil([&] { return ranVoid; }));
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20}));
  for (auto id : workers)
    EXPECT_NE(id, std::this_thread::get_id());
  for (auto* thread : answers)
    EXPECT_EQ(thread, QThread::currentThread());
}

TEST(WorkQueue, FinishesQueuedWorkBeforeItGoes) {
  std::vector<int> done;
  {
    WorkQueue queue("finish");
    for (int i = 0; i < 5; ++i)
      queue.post([i, &done] { done.push_back(i); });
  }
  // The destructor has joined the worker, so done is complete without spinning the event loop.
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace ombrel
