#include "core_base/src/clock.h"

#include <thread>

namespace ombrel {

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) {
  if (cancel) return cancel->waitFor(duration);
  std::this_thread::sleep_for(duration);
  return false;
}

}  // namespace ombrel
