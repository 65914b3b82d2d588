#include "features/camera/pull/camera_pull_runner.h"

#include <QPointer>

namespace ombrel::camera {

CameraPullRunner::CameraPullRunner(CameraPull& pull, QObject* parent) : QObject(parent), pull_(pull) {
  pull_.onState = [self = QPointer<CameraPullRunner>(this)](const CameraPullState& state) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, state] {
          if (!self) return;
          self->state_ = state;
          emit self->stateChanged();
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
  worker_ = std::thread([this, config = std::move(config)] { pull_.pull(config); });
}

}  // namespace ombrel::camera
