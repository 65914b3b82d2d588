#include "features/camera/pull/camera_pull_runner.h"

#include <QPointer>

#include "core/log/log.h"

namespace ombrel::camera {

namespace {
const ScopedLog kRunnerLog("camera");
}  // namespace

CameraPullRunner::CameraPullRunner(CameraPull& pull, QObject* parent) : QObject(parent), pull_(pull) {
  pull_.onState = [self = QPointer<CameraPullRunner>(this)](const CameraPullState& state) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, state] {
          if (!self) return;
          self->state_ = state;
          Q_EMIT self->stateChanged();
        },
        Qt::QueuedConnection);
  };
}

CameraPullRunner::~CameraPullRunner() {
  pull_.cancel();
  if (worker_.joinable()) worker_.join();
  pull_.onState = nullptr;
}

void CameraPullRunner::pull(CameraConfig config) {
  if (!isSettled(pull_.state().step)) return;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this, self = QPointer<CameraPullRunner>(this), config = std::move(config)] {
    // A pull whose app is going can fail outside its own handling; the thread must still end quietly.
    try {
      pull_.pull(config);
    } catch (...) {
      kRunnerLog.w("camera pull ended early", std::current_exception());
    }
    // After the pull's last state, so that whoever sees it ended also sees that state.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->running_ = false;
        },
        Qt::QueuedConnection);
  });
}

}  // namespace ombrel::camera
