#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::storage {

// Threads for streamed transfers. Starting and ending a thread per request (a ranged download makes one
// every few MiB) costs its stack's mapping and a stop of every core the process runs on; a thread whose
// transfer ended takes the next one instead. Threads end with the pool.
//
// A job runs at the nice value of the thread that asked for it. A new thread inherits its starter's, and an
// unprivileged thread can lower its priority but never raise it again, so each nice value keeps threads of
// its own: a background job's transfers never leave threads behind that would later carry the viewer's.
class TransferWorkers {
 public:
  // Becomes ready when a job has ended.
  using Done = std::shared_future<void>;

  TransferWorkers() = default;
  TransferWorkers(const TransferWorkers&) = delete;
  TransferWorkers& operator=(const TransferWorkers&) = delete;
  ~TransferWorkers();

  // Runs `job` on an idle thread of the caller's nice value, or a new one started from the caller.
  Done run(std::function<void()> job);

 private:
  struct Job {
    std::function<void()> work;
    std::promise<void> ended;
  };
  // The jobs and idle threads of one nice value.
  struct Lane {
    std::deque<Job> jobs;
    size_t idle = 0;
    std::condition_variable changed;
  };

  void loop(int nice);

  std::mutex mutex_;
  // By nice value; a map, so that a lane stays where its threads wait on it.
  std::map<int, Lane> lanes_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace ombrel::storage
