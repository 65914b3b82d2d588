#pragma once

#include <QObject>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "core/channel/method_channel.h"
#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/camera/config/camera_config_store.h"
#include "features/camera/pull/camera_pull.h"
#include "features/camera/pull/camera_pull_runner.h"

namespace ombrel::camera {

// The pull's view of the app. The pull calls it from its worker thread; whatever lives on the UI thread
// (providers, the import controller, the keychain, toasts and the router) is posted there and waited for.
class AppCameraPullServices final : public CameraPullServices {
 public:
  explicit AppCameraPullServices(ProviderContainer& container) : container_(container) {}
  ~AppCameraPullServices() override { close(); }

  // Ends every wait for the UI thread with an error and refuses new ones: the app is going while a pull
  // runs, and the UI thread will not answer again.
  void close();

  // Also takes the library's database, crypto and device id for the run that asks.
  bool unlocked() override;
  sync::db::LibraryDb& db() override;
  const sync::SyncCrypto& crypto() override;
  std::string deviceId() override { return deviceId_; }
  std::filesystem::path cacheFolder() override;
  std::vector<int> ptpIpGuid() override;
  void addCameraWifiHold() override;
  void removeCameraWifiHold() override;
  std::set<std::string> heldHashes(const CameraConfig& config) override;
  void saveCamera(const CameraConfig& config) override;
  std::string cameraAlbum(const CameraConfig& config) override;
  int importContribution(const std::vector<std::string>& paths, const std::string& albumId,
                         const std::string& kind, const std::string& name) override;
  void setActivity(const std::optional<std::string>& text) override;
  void drainUploads() override;
  void setLibrarySetting(const std::string& key, const std::string& value) override;
  bool showsCameraOrAlbum(const CameraConfig& config, const std::optional<std::string>& albumId) override;
  void toast(const CameraToast& toast) override;

 private:
  // Runs `work` on the UI thread and waits for its result.
  template <typename R>
  R onUi(std::function<R()> work);
  // Starts the coroutine on the UI thread and waits for its end.
  template <typename R>
  R awaitOnUi(std::function<QCoro::Task<R>()> start);
  // Keeps `abandon` until the wait it ends is over; false once closed.
  bool track(uint64_t& id, std::function<void()> abandon);
  void untrack(uint64_t id);

  // Shared with the work posted to the UI thread, which must not touch the container once it is closed.
  struct Gate {
    std::mutex mutex;
    bool closed = false;
    uint64_t nextWait = 0;
    std::map<uint64_t, std::function<void()>> waits;
    bool isClosed() {
      std::lock_guard lock(mutex);
      return closed;
    }
  };

  ProviderContainer& container_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<const sync::SyncCrypto> crypto_;
  std::string deviceId_;
};

// The host's channels the camera channel speaks through; none in a headless run.
extern const Provider<ChannelRegistry*> cameraChannelsProvider;
// This device's cameras, kept in the keychain.
extern const Provider<std::shared_ptr<CamerasNotifier>> camerasProvider;
// The clock the pull reads and waits on (the camera's answers, the network settling after it is left): the
// system clock. A test gives one that moves as it is waited on.
extern const Provider<Clock*> cameraPullClockProvider;
// The one pull of the app, for any camera; kept while unwatched, so its state outlives the screens.
extern const Provider<std::shared_ptr<CameraPullRunner>> cameraPullProvider;

}  // namespace ombrel::camera
