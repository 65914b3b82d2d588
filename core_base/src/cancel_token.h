#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>

namespace ombrel {

// Thrown by long calls that stop because their token was cancelled.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

// Shared cancellation flag: copies refer to the same state, so a caller keeps one copy and hands
// another to the work it may want to stop.
class CancelToken {
 public:
  // Defined in the .cpp: the condition variable's waits and the shared state's making were compiled again
  // in each of the several hundred files that include this header.
  CancelToken();

  void cancel() const;
  bool isCancelled() const;
  void throwIfCancelled() const {
    if (isCancelled()) throw Cancelled();
  }
  // Waits up to `duration`; true when the token was (or became) cancelled.
  bool waitFor(std::chrono::milliseconds duration) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ombrel
