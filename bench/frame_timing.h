#pragma once

// Frame timing for the window benchmarks: animations advance by whole 16 ms frames only when told, and
// each frame is timed from the step through the bindings it sets off to the rendered image.
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QQuickStyle>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <time.h>

namespace ombrel::bench {

// The style and fonts the application's windows use; after the application object exists.
inline void useKitLook() {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
}

class SteppedDriver : public QAnimationDriver {
 public:
  void step() {
    elapsed_ += 16;
    advance();
  }
  qint64 elapsed() const override { return elapsed_; }

 private:
  qint64 elapsed_ = 0;
};

struct Frames {
  std::vector<double> ms;
  // The GUI thread's CPU time per frame, where it is timed.
  std::vector<double> cpuMs;
  double percentile(double p) { return percentileOf(ms, p); }
  double cpuPercentile(double p) { return percentileOf(cpuMs, p); }

 private:
  static double percentileOf(std::vector<double>& values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
  }
};

inline void frame(QQuickWindow* window, SteppedDriver& driver, Frames& frames) {
  QElapsedTimer timer;
  timer.start();
  driver.step();
  QCoreApplication::processEvents();
  // The app's event loop deletes what the frame let go (a view's delegates) once the frame's events are
  // done. Here no loop runs and the step comes from outside any event, so Qt would keep those deletions
  // waiting for ever and every delegate a view ever made would stay alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QImage image = window->grabWindow();
  frames.ms.push_back(timer.nsecsElapsed() / 1e6);
  (void)image;
}

inline double threadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A frame as the running app makes one, with no copy of the picture taken: the window's update request,
// sent at once instead of after the platform's few milliseconds, renders what changed into the backing
// store and flushes it. Timed in wall time and in the GUI thread's CPU time (Qt's raster helpers on its
// thread pool are not in the latter). `before`, when given, runs first inside the timed frame, as the
// handler of the event that changed something.
inline void frameAsShown(QQuickWindow* window, SteppedDriver& driver, Frames& frames,
                         const std::function<void()>& before = {}) {
  QElapsedTimer timer;
  timer.start();
  const double cpuBefore = threadCpuMs();
  if (before) before();
  driver.step();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window, &request);
  frames.ms.push_back(timer.nsecsElapsed() / 1e6);
  frames.cpuMs.push_back(threadCpuMs() - cpuBefore);
}

// One line per motion: percentiles, the 99th against the idle window's and against the 16 ms frame.
inline void printFrames(const char* name, Frames& frames, double idle99) {
  const double p99 = frames.percentile(0.99);
  std::printf("%-30s frames %5zu  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  p99/idle %6.2f  p99/16ms %5.2f\n",
              name, frames.ms.size(), frames.percentile(0.5), frames.percentile(0.95), p99,
              idle99 > 0 ? p99 / idle99 : 0, p99 / 16.0);
}

// The same for frames timed as shown, with the GUI thread's CPU per frame beside the wall time.
inline void printFramesAsShown(const char* name, Frames& frames, double idle99) {
  const double p99 = frames.percentile(0.99);
  std::printf(
      "%-30s frames %5zu  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  p99/idle %6.2f  GUI-thread CPU p50 %6.2f "
      "ms  p99 %6.2f ms\n",
      name, frames.ms.size(), frames.percentile(0.5), frames.percentile(0.95), p99,
      idle99 > 0 ? p99 / idle99 : 0, frames.cpuPercentile(0.5), frames.cpuPercentile(0.99));
}

}  // namespace ombrel::bench
