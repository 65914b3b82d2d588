#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/people/worker/face_worker.h"

namespace ombrel::people {

// The face scan's workers: the first one (which also places every face) lives as long as the pool;
// more are started while callers wait and the limit allows, and removed by shrink. Used on the owner's
// thread only.
class FaceWorkerPool : public std::enable_shared_from_this<FaceWorkerPool> {
 public:
  using Started = std::function<void(std::shared_ptr<FaceWorker> worker, std::optional<std::string> failure)>;
  // Starts one more worker and hands it over, ready, or the failure text (on the owner's thread).
  using Spawn = std::function<void(Started started)>;
  using Granted = std::function<void(std::shared_ptr<FaceWorker> worker, std::optional<std::string> failure)>;

  static std::shared_ptr<FaceWorkerPool> create(std::shared_ptr<FaceWorker> first, Spawn spawn);

  // A worker that only this caller sends pictures to until it gives it back; `limit` is the most workers
  // the pool may hold. Fails with "face worker stopped" once the pool is closed.
  void acquire(int limit, Granted granted);
  void release(const std::shared_ptr<FaceWorker>& worker);
  // Closes the newest workers until `keep` are left; the first one always stays.
  void shrink(int keep);
  void close();

  const std::shared_ptr<FaceWorker>& first() const { return first_; }
  const std::vector<std::shared_ptr<FaceWorker>>& all() const { return all_; }
  const std::vector<std::shared_ptr<FaceWorker>>& idle() const { return free_; }
  size_t waiting() const { return waiters_.size(); }
  int starting() const { return starting_; }
  bool closed() const { return closed_; }

 private:
  FaceWorkerPool(std::shared_ptr<FaceWorker> first, Spawn spawn);
  void startOne(int64_t forWaiter);

  struct Waiter {
    int64_t serial;
    Granted granted;
  };
  std::shared_ptr<FaceWorker> first_;
  Spawn spawn_;
  std::vector<std::shared_ptr<FaceWorker>> all_;
  std::vector<std::shared_ptr<FaceWorker>> free_;
  std::vector<Waiter> waiters_;
  int64_t nextWaiter_ = 0;
  int starting_ = 0;
  bool closed_ = false;
};

}  // namespace ombrel::people
