#include "features/camera/screens/cameras_wiring.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core_base/src/clock.h"
#include "features/camera/cable/screens/cards_section_wiring.h"
#include "features/camera/pull/camera_pull_wiring.h"

namespace ombrel::camera {

namespace {

QCoro::Task<> loadCameras(std::shared_ptr<CamerasNotifier> cameras, QPointer<CamerasModel> model) {
  try {
    co_await cameras->build();
  } catch (const std::exception&) {
    // A list that cannot be read shows as none: the page still offers to add a camera.
    if (model) model->setCameras(std::vector<CameraConfig>{});
  }
}

}  // namespace

std::unique_ptr<CamerasModel> wireCameraScreens(ProviderContainer& container) {
  ProviderContainer* box = &container;
  auto runner = container.read(cameraPullProvider);
  std::weak_ptr<CameraPullRunner> weakRunner = runner;
  CamerasModelParts parts;
  parts.pull = [weakRunner](CameraConfig config) {
    if (auto pull = weakRunner.lock()) pull->pull(std::move(config));
  };
  parts.cancel = [weakRunner] {
    if (auto pull = weakRunner.lock()) pull->cancel();
  };
  parts.openAlbum = [box](std::string albumId) { openImportedAlbum(*box->read(routerProvider), albumId); };
  parts.push = [box](std::string path) { box->read(routerProvider)->push(path); };
  parts.nowMs = [] { return SystemClock::instance().nowMs(); };
  auto model = std::make_unique<CamerasModel>(std::move(parts));
  CamerasModel* raw = model.get();
  model->setCards(liveCardsSection(container, raw).release());
  QObject::connect(runner.get(), &CameraPullRunner::stateChanged, raw, [raw, weakRunner] {
    if (auto pull = weakRunner.lock()) raw->setPullState(pull->state());
  });
  raw->setPullState(runner->state());
  auto cameras = container.read(camerasProvider);
  QPointer<CamerasModel> guarded(raw);
  cameras->onChange = [guarded](const std::vector<CameraConfig>& list) {
    if (guarded) guarded->setCameras(list);
  };
  if (cameras->cameras())
    raw->setCameras(cameras->cameras());
  else
    loadCameras(cameras, guarded);
  registerCameraScreens(raw);
  return model;
}

}  // namespace ombrel::camera
