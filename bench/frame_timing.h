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
#include <vector>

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
  double percentile(double p) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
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

// One line per motion: percentiles, the 99th against the idle window's and against the 16 ms frame.
inline void printFrames(const char* name, Frames& frames, double idle99) {
  const double p99 = frames.percentile(0.99);
  std::printf("%-30s frames %5zu  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  p99/idle %6.2f  p99/16ms %5.2f\n",
              name, frames.ms.size(), frames.percentile(0.5), frames.percentile(0.95), p99,
              idle99 > 0 ? p99 / idle99 : 0, p99 / 16.0);
}

}  // namespace ombrel::bench
