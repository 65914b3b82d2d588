#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"

namespace ombrel {

// One thread that runs posted messages one at a time, in order. The pending components keep all their
// bookkeeping on such a loop, so none of it needs a lock of its own.
class SerialLoop {
 public:
  SerialLoop();
  // Runs what is queued, then ends the thread.
  ~SerialLoop();
  SerialLoop(const SerialLoop&) = delete;
  SerialLoop& operator=(const SerialLoop&) = delete;

  // False (and the work dropped) once the loop has stopped.
  bool post(std::function<void()> work);
  bool onLoop() const { return std::this_thread::get_id() == loopId_; }
  // Runs what is queued and ends the thread; later posts are dropped. Stopped from the loop itself (its
  // owner went in a message), the thread is handed over and still runs what is queued behind that message.
  void stop();

 private:
  // The thread's, so that it may outlive the loop object when that goes on the thread itself.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::thread::id loopId_;
};

// A one-shot timer: after `delay` on `clock`, `fire` is posted to `loop`, unless the timer was cancelled
// or destroyed first. The wait runs on a thread of its own so the loop stays free.
class LoopTimer {
 public:
  LoopTimer(SerialLoop& loop, Clock& clock, std::chrono::milliseconds delay, std::function<void()> fire);
  ~LoopTimer();
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace ombrel
