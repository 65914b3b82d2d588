/*
 * Backs the timer interface with Qt: each start gives the caller an object owning its own QTimer,
 * and a single shared instance supplies both clocks.
 */
#include "core/async/ui_timers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

namespace ombrel {
namespace {

class QtOneShot final : public OneShotTimer {
 public:
  QtOneShot(std::chrono::milliseconds delay, std::function<void()> fire) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    // QTimer takes no negative interval: -5 ms becomes 0, which fires from the event loop, not
    // inside this call.
    timer_.start(std::max<int64_t>(0, delay.count()));
  }

 private:
  QTimer timer_;
};

class SystemUiTimers final : public UiTimers {
 public:
  // elapsed() is undefined before the timer is started, so steadyMs counts from this construction.
  SystemUiTimers() { steady_.start(); }
  int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  int64_t steadyMs() const override { return steady_.elapsed(); }
  std::unique_ptr<OneShotTimer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    return std::make_unique<QtOneShot>(delay, std::move(fire));
  }

 private:
  QElapsedTimer steady_;
};

}  // namespace

UiTimers& UiTimers::system() {
  static SystemUiTimers timers;
  return timers;
}

}  // namespace ombrel
