/*
 * Passes posted work to one worker thread through a mutex-guarded deque, and joins that worker on
 * destruction.
 */
#include "core/channel/work_queue.h"

#include <pthread.h>

namespace ombrel {

WorkQueue::WorkQueue(std::string area) : label_("com.qorv_apps.ombrel." + area) {
  thread_ = std::thread([this] { loop(); });
  // Thread names are limited to 15 bytes: the area tells the queues apart.
  pthread_setname_np(thread_.native_handle(), area.substr(0, 15).c_str());
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WorkQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void WorkQueue::loop() {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      // Empty after the wait means stopping; with work left, the loop goes on, so a stop drains
      // the queue first.
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    // Runs unlocked, so post is not blocked meanwhile.
    next();
  }
}

}  // namespace ombrel
