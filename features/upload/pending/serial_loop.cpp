#include "features/upload/pending/serial_loop.h"

#include <atomic>

namespace ombrel {

SerialLoop::SerialLoop() : thread_([this] { run(); }) {}

SerialLoop::~SerialLoop() {
  stop();
}

bool SerialLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void SerialLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (!thread_.joinable()) return;
  if (onLoop())
    thread_.detach();
  else
    thread_.join();
}

void SerialLoop::run() {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

struct LoopTimer::State {
  CancelToken cancel;
  std::atomic<bool> cancelled{false};
};

LoopTimer::LoopTimer(SerialLoop& loop, Clock& clock, std::chrono::milliseconds delay,
                     std::function<void()> fire)
    : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, &loop, &clock, delay, fire = std::move(fire)]() mutable {
    if (delay.count() > 0 && clock.sleepFor(delay, &state->cancel)) return;
    if (state->cancelled) return;
    loop.post([state, fire = std::move(fire)] {
      if (!state->cancelled) fire();
    });
  });
}

LoopTimer::~LoopTimer() {
  cancel();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void LoopTimer::cancel() {
  state_->cancelled = true;
  state_->cancel.cancel();
}

}  // namespace ombrel
