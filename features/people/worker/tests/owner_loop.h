#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "features/people/worker/face_worker.h"

namespace ombrel::people::testing {

// The owner's thread of a test: tasks posted from any thread run when the test turns the loop. A waiting
// loop sleeps until something is posted.
class OwnerLoop {
 public:
  PostToOwner poster();
  // Runs posted tasks until `done` holds (checked before each wait).
  void runUntil(const std::function<bool()>& done);
  // Runs what is posted now, without waiting.
  void runPending();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// A one-way gate a thread can wait at until the test opens it.
class Gate {
 public:
  void open();
  void wait();
  bool isOpen();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace ombrel::people::testing
