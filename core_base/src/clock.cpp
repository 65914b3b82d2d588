/*
 * Reads the system clock and sleeps, handing the wait to the cancel token when one is given.
 */
#include "core_base/src/clock.h"

#include <thread>

namespace ombrel {

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

int64_t epochMsOf(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // floor rounds down below zero, where duration_cast would round towards it: -1.5 ms becomes -2,
  // not -1.
  return floor<milliseconds>(moment.time_since_epoch()).count();
}

int64_t SystemClock::nowMs() const {
  return epochMsOf(std::chrono::system_clock::now());
}

bool SystemClock::sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) {
  if (cancel) return cancel->waitFor(duration);
  std::this_thread::sleep_for(duration);
  return false;
}

}  // namespace ombrel
