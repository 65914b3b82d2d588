#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace ombrel::testing {

// Sleeps until an event comes, or for at most `mostMs`, and handles what came. processEvents with a time
// limit returns at once when nothing is queued (it drops WaitForMoreEvents), so a loop around it keeps a
// core busy and starves the threads the test waits for. The short timer wakes the wait for what changes
// on another thread without an event.
inline void awaitEvents(int mostMs = 2) {
  if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(mostMs));
    return;
  }
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(mostMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // What those events posted runs as well, as in a turn of the loop; with nothing queued it returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the event loop until `done` holds; false when it still does not after `limitMs` (a failing test,
// never a timing the test relies on).
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 10'000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    awaitEvents();
  }
  return true;
}

}  // namespace ombrel::testing
