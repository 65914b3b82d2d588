/*
 * Lends face workers to callers and starts more when all are busy. A caller gets an idle worker at
 * once or joins a queue, and a returned or newly started worker goes to the longest waiting caller
 * before it counts as idle. There are no locks, but callbacks can run inside these calls, so the
 * lists are updated before a callback is called.
 */
#include "features/people/worker/face_worker_pool.h"

#include <algorithm>

namespace ombrel::people {

std::shared_ptr<FaceWorkerPool> FaceWorkerPool::create(std::shared_ptr<FaceWorker> first, Spawn spawn) {
  return std::shared_ptr<FaceWorkerPool>(new FaceWorkerPool(std::move(first), std::move(spawn)));
}

// The first worker sits at the front of all_, the end that shrink never reaches.
FaceWorkerPool::FaceWorkerPool(std::shared_ptr<FaceWorker> first, Spawn spawn)
    : first_(first), spawn_(std::move(spawn)), all_{first}, free_{first} {}

void FaceWorkerPool::acquire(int limit, Granted granted) {
  if (closed_) return granted(nullptr, std::string(kFaceWorkerStopped));
  if (!free_.empty()) {
    auto worker = free_.back();
    free_.pop_back();
    return granted(std::move(worker), std::nullopt);
  }
  const int64_t serial = nextWaiter_++;
  waiters_.push_back({serial, std::move(granted)});
  // Workers still starting count too: with a limit of 3, one running and one starting allow one
  // more.
  if (starting_ + static_cast<int>(all_.size()) < limit) startOne(serial);
}

void FaceWorkerPool::startOne(int64_t forWaiter) {
  ++starting_;
  std::weak_ptr<FaceWorkerPool> weak = weak_from_this();
  spawn_([weak, forWaiter](std::shared_ptr<FaceWorker> worker, std::optional<std::string> failure) {
    auto pool = weak.lock();
    if (!pool) {
      // With the pool gone nobody would use this worker, so it is closed.
      if (worker) worker->close();
      return;
    }
    --pool->starting_;
    if (failure || !worker) {
      // Only the caller on whose behalf it started hears of it; the others keep waiting.
      auto it = std::find_if(pool->waiters_.begin(), pool->waiters_.end(),
                             [&](const Waiter& w) { return w.serial == forWaiter; });
      // That caller may already have got a returned worker, or been failed by close.
      if (it == pool->waiters_.end()) return;
      auto granted = std::move(it->granted);
      pool->waiters_.erase(it);
      granted(nullptr, failure ? *failure : std::string(kFaceWorkerStopped));
      return;
    }
    if (pool->closed_) {
      worker->close();
      return;
    }
    pool->all_.push_back(worker);
    // The worker may go to an earlier waiter than the one it was started for.
    pool->release(worker);
  });
}

void FaceWorkerPool::release(const std::shared_ptr<FaceWorker>& worker) {
  if (closed_ || !worker) return;
  // A worker that shrink took out is closed: it must not be handed on.
  if (std::find(all_.begin(), all_.end(), worker) == all_.end()) return;
  // Listed twice, one worker would be lent to two callers.
  if (std::find(free_.begin(), free_.end(), worker) != free_.end()) return;
  if (!waiters_.empty()) {
    auto granted = std::move(waiters_.front().granted);
    waiters_.erase(waiters_.begin());
    granted(worker, std::nullopt);
    return;
  }
  free_.push_back(worker);
}

// Takes workers from the back even while they are lent out; their unanswered requests then fail. A
// keep of 0 still leaves one.
void FaceWorkerPool::shrink(int keep) {
  while (static_cast<int>(all_.size()) > keep && all_.size() >= 2) {
    auto worker = all_.back();
    all_.pop_back();
    free_.erase(std::remove(free_.begin(), free_.end(), worker), free_.end());
    worker->close();
  }
}

void FaceWorkerPool::close() {
  if (closed_) return;
  closed_ = true;
  // Emptied first, so a callback that returns a worker or asks for one finds a closed, empty pool.
  auto all = std::move(all_);
  all_.clear();
  free_.clear();
  for (auto& worker : all)
    worker->close();
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiters)
    waiter.granted(nullptr, std::string(kFaceWorkerStopped));
}

}  // namespace ombrel::people
