/*
 * Runs jobs on reused threads, grouped by the caller's nice value. run queues a job in its lane
 * and wakes an idle thread or starts one; loop takes jobs from that lane until the destructor
 * stops it. mutex_ guards the lanes and is released while a job works.
 */
#include "core_storage/src/common/transfer_workers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ombrel::storage {

namespace {

int niceOfThisThread() {
  // -1 is also a valid nice value, so only errno tells a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return errno == 0 ? nice : 0;
}

}  // namespace

TransferWorkers::~TransferWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [nice, lane] : lanes_)
      lane.changed.notify_all();
  }
  for (auto& thread : threads_)
    thread.join();
}

TransferWorkers::Done TransferWorkers::run(std::function<void()> job) {
  std::promise<void> ended;
  Done done = ended.get_future().share();
  const int nice = niceOfThisThread();
  std::lock_guard lock(mutex_);
  Lane& lane = lanes_[nice];
  lane.jobs.push_back({std::move(job), std::move(ended)});
  // idle still counts threads notified but not yet awake: with one idle and two queued jobs, a new
  // thread starts.
  if (lane.idle >= lane.jobs.size()) {
    lane.changed.notify_one();
  } else {
    threads_.emplace_back([this, nice] { loop(nice); });
  }
  return done;
}

void TransferWorkers::loop(int nice) {
  std::unique_lock lock(mutex_);
  Lane& lane = lanes_[nice];
  for (;;) {
    ++lane.idle;
    lane.changed.wait(lock, [&] { return stopping_ || !lane.jobs.empty(); });
    --lane.idle;
    // Jobs still queued at stop are run first.
    if (lane.jobs.empty()) return;
    Job job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    lock.unlock();
    job.work();
    // What the job holds goes before its end is signalled.
    job.work = nullptr;
    job.ended.set_value();
    lock.lock();
  }
}

}  // namespace ombrel::storage
