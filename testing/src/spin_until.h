#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

namespace ombrel::testing {

// Runs the event loop until `done` holds; false when it still does not after `limitMs` (a failing test,
// never a timing the test relies on).
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 10'000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace ombrel::testing
