/*
 * Keeps one worker thread running at a time and folds requests made during a run into `rerun_`.
 * `mutex_` guards the state flags and the thread handle, while the work and the callback run
 * outside it.
 */
#include "features/upload/pipeline/serial_runner.h"

namespace ombrel {

SerialRunner::SerialRunner(std::function<void()> work, std::function<void(bool)> busyChanged)
    : work_(std::move(work)), busyChanged_(std::move(busyChanged)) {}

SerialRunner::~SerialRunner() {
  std::thread finishing;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    finishing = std::move(thread_);
  }
  if (finishing.joinable()) finishing.join();
}

void SerialRunner::request() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (running_) {
      rerun_ = true;
      return;
    }
    running_ = true;
    // The previous run's thread touches nothing once running_ went false.
    finished = std::move(thread_);
    thread_ = std::thread([this] { loop(); });
  }
  // Joined after `mutex_` is released: the old thread may still be in `notifyBusy`, which needs
  // that mutex.
  if (finished.joinable()) finished.join();
  notifyBusy();
}

void SerialRunner::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

bool SerialRunner::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool SerialRunner::busy() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void SerialRunner::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void SerialRunner::loop() {
  while (true) {
    work_();
    std::lock_guard lock(mutex_);
    // Five requests during one run still give one more run, and after a stop none. The flag is
    // cleared and `running_` dropped under one lock, so no request falls between them.
    if (rerun_ && !stopped_) {
      rerun_ = false;
      continue;
    }
    rerun_ = false;
    running_ = false;
    idle_.notify_all();
    break;
  }
  notifyBusy();
}

void SerialRunner::notifyBusy() {
  if (!busyChanged_) return;
  // The last call always tells the state as it is now, whichever thread changed it.
  std::lock_guard notifying(notifyMutex_);
  busyChanged_(busy());
}

}  // namespace ombrel
