/*
 * Builds the live CamerasModel: fills its parts with callbacks to the pull runner, the host
 * channel, the router and the stores, then feeds it the pull state and the camera list. Handlers
 * for later changes are attached before the first load starts. The callbacks keep a plain pointer
 * to the container, which must therefore outlive the model.
 */
#include "features/camera/screens/cameras_wiring.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <stdexcept>

#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core/ui/toast_state.h"
#include "core_base/src/clock.h"
#include "features/camera/cable/screens/cards_section_wiring.h"
#include "features/camera/known/known_cameras.h"
#include "features/camera/link/camera_host_channel.h"
#include "features/camera/pull/camera_pull_wiring.h"

namespace ombrel::camera {

namespace {

// The result of build() is not passed on here; a loaded list reaches the model through onChange,
// so that handler must be attached first. The notifier is held by value to live across the await,
// while the model may go in the meantime.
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
  // Held weakly, so the model does not keep the runner alive; once it is gone, pulling and
  // cancelling do nothing.
  parts.pull = [weakRunner](CameraConfig config) {
    if (auto pull = weakRunner.lock()) pull->pull(std::move(config));
  };
  parts.cancel = [weakRunner] {
    if (auto pull = weakRunner.lock()) pull->cancel();
  };
  // Without channels both wifiSettings and readCode stay unset, and then scanAgain does too, which
  // hides that button on the camera's page.
  if (ChannelRegistry* channels = container.read(cameraChannelsProvider)) {
    auto channel = std::make_shared<MethodChannel>(*channels, channelName("camera"), ChannelSide::App);
    // Asked from the UI thread without waiting; what the host answers changes nothing here.
    parts.wifiSettings = [channel] { channel->invokeMethod("wifiSettings"); };
    parts.edit.readCode = [channel]() -> QCoro::Task<std::optional<CameraCode>> {
      return scanCameraCode(
          channel, [](const std::string& message) { showToast(message, std::nullopt, ToastKind::error); });
    };
  }
  parts.openAlbum = [box](std::string albumId) { openImportedAlbum(*box->read(routerProvider), albumId); };
  parts.push = [box](std::string path) { box->read(routerProvider)->push(path); };
  parts.nowMs = [] { return SystemClock::instance().nowMs(); };
  // The captured pointer lives in the lambda, not in the coroutine, so it is used only before the
  // await; what is needed across it is a local.
  parts.edit.save = [box](CameraConfig config) -> QCoro::Task<> {
    auto cameras = box->read(camerasProvider);
    co_await cameras->save(std::move(config));
  };
  parts.edit.remove = [box](CameraConfig config) -> QCoro::Task<> {
    auto cameras = box->read(camerasProvider);
    auto secrets = box->read(secretsProvider);
    // Its record of taken files lives in the library, which must be open.
    auto db = box->read(databaseProvider);
    // Thrown before anything is removed, so the form learns of the failure through the awaited
    // task.
    if (!db) throw std::runtime_error("the library is locked");
    co_await removeCamera(*secrets, *db, *cameras, config.id);
  };
  parts.edit.pull = parts.pull;
  parts.edit.toast = [](std::string message, bool error) {
    showToast(message, std::nullopt, error ? ToastKind::error : ToastKind::info);
  };
  // The form is popped before the camera's page is pushed, so going back from that page does not
  // lead into the form again.
  parts.edit.showCamera = [box](std::string id) {
    auto router = box->read(routerProvider);
    router->pop();
    router->push("/camera/" + id);
  };
  parts.edit.close = [box] { box->read(routerProvider)->pop(); };
  parts.edit.closeAll = [box] {
    auto router = box->read(routerProvider);
    // Ends at the root page or when pop() refuses; without that second test a refusal would loop
    // forever.
    while (router->rootStack().size() > 1 && router->pop()) {
    }
  };
  // This copies parts.edit, so it must come after all its callbacks are set; one set later would
  // be missing from a repeated scan.
  if (parts.edit.readCode)
    parts.scanAgain = [edit = parts.edit](CameraConfig config) { scanCodeAgain(std::move(config), edit); };
  auto model = std::make_unique<CamerasModel>(std::move(parts));
  CamerasModel* raw = model.get();
  model->setCards(liveCardsSection(container, raw).release());
  // The model is also the connection's context, so Qt drops the connection with it and the bare
  // pointer is not used afterwards.
  QObject::connect(runner.get(), &CameraPullRunner::stateChanged, raw, [raw, weakRunner] {
    if (auto pull = weakRunner.lock()) raw->setPullState(pull->state());
  });
  // The signal tells only of later changes, so the present state is handed over once by hand.
  raw->setPullState(runner->state());
  auto cameras = container.read(camerasProvider);
  QPointer<CamerasModel> guarded(raw);
  cameras->onChange = [guarded](const std::vector<CameraConfig>& list) {
    if (guarded) guarded->setCameras(list);
  };
  // A list loaded earlier is taken at once. Otherwise the load runs on by itself, not awaited, and
  // the pages show loading until it ends.
  if (cameras->cameras())
    raw->setCameras(cameras->cameras());
  else
    loadCameras(cameras, guarded);
  registerCameraScreens(raw);
  return model;
}

}  // namespace ombrel::camera
