/*
 * Runs posted work on one thread through a mutex-guarded queue, and lets timers feed that queue
 * from threads of their own. The thread shares the queue state with the loop object, so a stop
 * from inside a message can hand the thread over and let it drain after the object is gone. A
 * timer looks for a cancel before it posts and again on the loop, since one can arrive between the
 * two.
 */
#include "features/upload/pending/serial_loop.h"

#include <atomic>

#include "core_base/src/loose_threads.h"

namespace ombrel {

SerialLoop::SerialLoop()
    : state_(std::make_shared<State>()),
      thread_([state = state_] { run(state); }),
      loopId_(thread_.get_id()) {}

SerialLoop::~SerialLoop() {
  stop();
}

bool SerialLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->queue.push_back(std::move(work));
  }
  state_->wake.notify_one();
  return true;
}

void SerialLoop::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  if (onLoop())
    adoptEnding(std::move(thread_));
  else
    thread_.join();
}

void SerialLoop::run(const std::shared_ptr<State>& state) {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      // Stopping does not end the thread by itself: with two messages queued at the stop, both
      // still run first.
      if (state->queue.empty()) return;
      work = std::move(state->queue.front());
      state->queue.pop_front();
    }
    // Called with the mutex released, so the work can post again itself.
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
    adoptEnding(std::move(thread_));
  else
    thread_.join();
}

void LoopTimer::cancel() {
  state_->cancelled = true;
  state_->cancel.cancel();
}

}  // namespace ombrel
