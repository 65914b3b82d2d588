#include "core/async/orderly_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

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

namespace {

// UI thread only, as the work's coroutines.
std::vector<RunningWork>& endingWork() {
  static std::vector<RunningWork> work;
  return work;
}

}  // namespace

void endLater(const std::function<void()>& stop, const RunningWork& work) {
  if (stop) stop();
  if (!work.running()) return;
  endingWork().push_back(work);
  if (auto* app = QCoreApplication::instance())
    app->setProperty(kAwaitEndingWorkProperty,
                     QVariant::fromValue(reinterpret_cast<quintptr>(&awaitEndingWorkFor)));
}

bool awaitEndingWork(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  auto& work = endingWork();
  bool allEnded = true;
  while (!work.empty()) {
    // Taken out before the loop runs: an owner that goes meanwhile adds its work to the list, which must
    // neither move this one nor be dropped in its place.
    RunningWork next = std::move(work.back());
    work.pop_back();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!next.awaitEnd(std::max(left, std::chrono::milliseconds(0)))) allEnded = false;
  }
  return allEnded;
}

bool awaitEndingWorkFor(int withinMs) {
  return awaitEndingWork(std::chrono::milliseconds(withinMs));
}

bool endInOrder(const std::function<void()>& stop, RunningWork& work, std::chrono::milliseconds within) {
  if (stop) stop();
  return work.awaitEnd(within);
}

}  // namespace ombrel
