#include "core/async/orderly_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace ombrel {

struct RunningWork::State {
  int held = 0;
  // Set while somebody waits for the end.
  std::function<void()> ended;
};

RunningWork::Hold::Hold(std::shared_ptr<State> state) : state_(std::move(state)) {
  ++state_->held;
}

RunningWork::Hold::~Hold() {
  if (!state_) return;
  if (--state_->held == 0 && state_->ended) state_->ended();
}

RunningWork::RunningWork() : state_(std::make_shared<State>()) {}

RunningWork::Hold RunningWork::hold() const {
  return Hold(state_);
}

bool RunningWork::running() const {
  return state_->held > 0;
}

bool RunningWork::awaitEnd(std::chrono::milliseconds within) {
  if (!running()) return true;
  if (!QCoreApplication::instance()) return false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  // A wait inside another one (an owner ended while an outer end runs the loop) tells both.
  auto outer = std::exchange(state_->ended, nullptr);
  state_->ended = [&loop, outer] {
    loop.quit();
    if (outer) outer();
  };
  deadline.start(within);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  state_->ended = std::move(outer);
  return !running();
}

bool endInOrder(const std::function<void()>& stop, RunningWork& work, std::chrono::milliseconds within) {
  if (stop) stop();
  return work.awaitEnd(within);
}

}  // namespace ombrel
