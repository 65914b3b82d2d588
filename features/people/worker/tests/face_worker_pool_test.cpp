#include "features/people/worker/face_worker_pool.h"

#include <gtest/gtest.h>

#include "features/people/worker/tests/fake_face_finder.h"

namespace ombrel::people {
namespace {

using testing::FakeFinderLog;

class FaceWorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pool_) pool_->close();
    for (auto& worker : made_)
      worker->close();
    reaper_->drain();
    loop_.runPending();
  }

  // Starts a real worker over the fake engine and waits until it serves.
  std::shared_ptr<FaceWorker> readyWorker() {
    bool answered = false;
    auto worker = FaceWorker::spawn(
        {}, {}, 1, testing::fakeOpener(log_), loop_.poster(),
        [&](std::optional<std::string>) { answered = true; }, reaper_);
    loop_.runUntil([&] { return answered; });
    made_.push_back(worker);
    return worker;
  }

  // A pool whose extra workers start only when the test says so, in any order.
  void makePool() {
    pool_ = FaceWorkerPool::create(
        readyWorker(), [this](FaceWorkerPool::Started started) { starts_.push_back(std::move(started)); });
  }

  struct Grant {
    std::shared_ptr<FaceWorker> worker;
    std::optional<std::string> failure;
    bool answered = false;
  };
  std::shared_ptr<Grant> acquire(int limit) {
    auto grant = std::make_shared<Grant>();
    pool_->acquire(limit, [grant](std::shared_ptr<FaceWorker> worker, std::optional<std::string> failure) {
      grant->worker = std::move(worker);
      grant->failure = std::move(failure);
      grant->answered = true;
    });
    return grant;
  }

  testing::OwnerLoop loop_;
  std::shared_ptr<ThreadReaper> reaper_ = std::make_shared<ThreadReaper>();
  std::shared_ptr<FakeFinderLog> log_ = std::make_shared<FakeFinderLog>();
  std::shared_ptr<FaceWorkerPool> pool_;
  std::vector<std::shared_ptr<FaceWorker>> made_;
  std::vector<FaceWorkerPool::Started> starts_;
};

TEST_F(FaceWorkerPoolTest, StartedWorkersGoToTheLongestWaitingCaller) {
  makePool();
  auto first = acquire(3);
  ASSERT_TRUE(first->answered);
  EXPECT_EQ(first->worker, pool_->first());
  auto second = acquire(3), third = acquire(3);
  EXPECT_EQ(starts_.size(), 2u);  // limit 3, one live, two waiting: two more start
  EXPECT_EQ(pool_->starting(), 2);
  auto fourth = acquire(3);
  EXPECT_EQ(starts_.size(), 2u);  // the limit is reached
  // The start made for the third caller finishes first; it still goes to the second.
  auto b = readyWorker();
  starts_[1](b, std::nullopt);
  EXPECT_EQ(second->worker, b);
  EXPECT_FALSE(third->answered);
  auto c = readyWorker();
  starts_[0](c, std::nullopt);
  EXPECT_EQ(third->worker, c);
  EXPECT_EQ(pool_->all().size(), 3u);
  EXPECT_EQ(pool_->starting(), 0);
  pool_->release(first->worker);
  EXPECT_EQ(fourth->worker, pool_->first());
  // With nobody waiting a released worker is free again, and the last freed is taken first.
  pool_->release(c);
  pool_->release(b);
  EXPECT_EQ(acquire(3)->worker, b);
}

TEST_F(FaceWorkerPoolTest, AFailedStartFailsOnlyTheCallerItWasStartedFor) {
  makePool();
  acquire(3);
  auto second = acquire(3), third = acquire(3);
  ASSERT_EQ(starts_.size(), 2u);
  starts_[0](nullptr, std::string("face models did not load: OnnxRuntimeError"));
  EXPECT_TRUE(second->answered);
  EXPECT_EQ(second->failure, "face models did not load: OnnxRuntimeError");
  EXPECT_FALSE(third->answered);
  EXPECT_EQ(pool_->waiting(), 1u);
  // The failing start for a caller who was served meanwhile fails nobody.
  auto d = readyWorker();
  pool_->release(pool_->first());
  EXPECT_EQ(third->worker, pool_->first());
  starts_[1](nullptr, std::string("boom"));
  EXPECT_EQ(pool_->waiting(), 0u);
  (void)d;
}

TEST_F(FaceWorkerPoolTest, ShrinkKeepsTheFirstAndClosesTheNewest) {
  makePool();
  auto a = acquire(3), b = acquire(3), c = acquire(3);
  auto w1 = readyWorker(), w2 = readyWorker();
  starts_[0](w1, std::nullopt);
  starts_[1](w2, std::nullopt);
  ASSERT_EQ(pool_->all().size(), 3u);
  pool_->release(a->worker);
  pool_->shrink(0);
  EXPECT_EQ(pool_->all(), (std::vector<std::shared_ptr<FaceWorker>>{pool_->first()}));
  EXPECT_TRUE(w1->closed());
  EXPECT_TRUE(w2->closed());
  EXPECT_FALSE(pool_->first()->closed());
  // A closed worker given back after the shrink is not handed to the next caller.
  pool_->release(b->worker);
  pool_->release(c->worker);
  EXPECT_EQ(pool_->idle(), (std::vector<std::shared_ptr<FaceWorker>>{pool_->first()}));
}

TEST_F(FaceWorkerPoolTest, ClosingFailsWaitersAndLaterCallersAndLetsReleasesPass) {
  makePool();
  auto held = acquire(2);
  auto waiter = acquire(2);
  ASSERT_EQ(starts_.size(), 1u);
  pool_->close();
  EXPECT_EQ(waiter->failure, kFaceWorkerStopped);
  EXPECT_TRUE(held->worker->closed());
  const int64_t id = held->worker->nextId();
  pool_->release(held->worker);
  EXPECT_EQ(held->worker->nextId(), id);  // not closed twice
  auto late = acquire(2);
  EXPECT_EQ(late->failure, kFaceWorkerStopped);
  // A worker whose start ends after the close is closed, not kept.
  auto lateWorker = readyWorker();
  starts_[0](lateWorker, std::nullopt);
  EXPECT_TRUE(lateWorker->closed());
  EXPECT_TRUE(pool_->all().empty());
}

TEST_F(FaceWorkerPoolTest, AcquiredWorkersFindFaces) {
  pool_ = FaceWorkerPool::create(readyWorker(), [this](FaceWorkerPool::Started started) {
    auto worker = FaceWorker::spawn(
        {}, {}, 1, testing::fakeOpener(log_), loop_.poster(),
        [this, started, index = made_.size()](std::optional<std::string> failure) {
          started(failure ? nullptr : made_[index], failure);
        },
        reaper_);
    made_.push_back(worker);
  });
  auto a = acquire(2), b = acquire(2);
  loop_.runUntil([&] { return b->answered; });
  ASSERT_TRUE(b->worker);
  EXPECT_NE(a->worker, b->worker);
  bool done = false;
  b->worker->infer(Bytes(16, 200), 2, 2, false, [&](FaceOutcome<InferReply> o) { done = o.ok(); });
  loop_.runUntil([&] { return done; });
}

}  // namespace
}  // namespace ombrel::people
