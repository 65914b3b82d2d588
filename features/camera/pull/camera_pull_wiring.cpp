/*
 * Connects the camera pull to the app's providers, most of which must be used on the UI thread
 * while the pull runs on a worker. A service call from the worker is posted to the UI thread by
 * onUi, for plain work, or awaitOnUi, for coroutines, and the worker blocks until the answer is
 * there. A shared gate lists these waits; close() shuts it and ends them with an exception, so the
 * UI thread can then join the worker without a deadlock. unlocked() has to succeed before db() and
 * crypto() are used, because it stores the handles they return. The providers at the end build the
 * parts and hand out the runner.
 */
#include "features/camera/pull/camera_pull_wiring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <stdexcept>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core/ui/toast_state.h"
#include "features/camera/known/camera_known.h"
#include "features/camera/link/camera_host_channel.h"
#include "features/folder_import/control/import_controller.h"
#include "features/stores/reads/original_reads.h"
#include "features/upload/providers/upload_gate.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::camera {

namespace {

// Reaches the worker from a wait that close() ended, or from a call made after it. As a
// std::exception it lands in the pull's ordinary handlers.
class CameraUiGone : public std::runtime_error {
 public:
  CameraUiGone() : std::runtime_error("the app is closing") {}
};

bool onUiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A headless run has no host: every Wi-Fi request is refused as the host would refuse it.
class NoHostCameraChannel final : public CameraChannel {
 public:
  void join(const std::string&, const std::string&) override { throw CameraChannelError("unavailable"); }
  void leave(const std::string&) override {}
  void wifiSettings() override {}
  std::optional<std::string> gateway() override { return std::nullopt; }
  std::optional<std::string> scanCode(const std::string&) override { return std::nullopt; }
};

// The strings are taken by value: a coroutine keeps its parameters across co_await, while a
// reference could outlive what it refers to.
QCoro::Task<> writeLibrarySetting(ProviderContainer* container, std::string key, std::string value) {
  auto writer = co_await container->future(opWriterProvider);
  writer->setLibrarySetting(key, value);
}

QCoro::Task<std::string> readDeviceId(ProviderContainer* container) {
  auto id = co_await container->future(deviceIdProvider);
  co_return id;
}

// A camera saved before the list was read would publish a list of that camera alone.
QCoro::Task<> saveKnownCamera(std::shared_ptr<CamerasNotifier> cameras, CameraConfig config) {
  if (!cameras->cameras()) {
    auto reading = cameras->build();
    co_await std::move(reading);
  }
  auto saving = cameras->save(std::move(config));
  co_await std::move(saving);
}

// Everything the pull stands on, dropped in an order that lets a running pull end first.
struct CameraPullParts {
  // Each member uses those above it, so the order of declaration matters: destruction runs from
  // the bottom up.
  std::unique_ptr<AppCameraPullServices> services;
  std::unique_ptr<CameraChannel> channel;
  std::unique_ptr<CameraPull> pull;
  std::unique_ptr<CameraPullRunner> runner;
  ~CameraPullParts() {
    // The worker may be waiting for this (the UI) thread, which is about to wait for the worker.
    if (services) services->close();
    // The runner's destructor cancels the pull and joins the worker, while the pull, the channel
    // and the services it uses still exist.
    runner.reset();
  }
};

}  // namespace

void AppCameraPullServices::close() {
  // The waits are moved out under the lock and ended after it, so a worker that wakes can take the
  // same mutex in untrack at once.
  std::map<uint64_t, std::function<void()>> waits;
  {
    std::lock_guard lock(gate_->mutex);
    gate_->closed = true;
    waits.swap(gate_->waits);
  }
  for (auto& [id, abandon] : waits)
    abandon();
}

bool AppCameraPullServices::track(uint64_t& id, std::function<void()> abandon) {
  std::lock_guard lock(gate_->mutex);
  // Checking and registering share one lock, so a wait is either in the map that close() empties
  // or refused here; none can slip between and block forever.
  if (gate_->closed) return false;
  id = gate_->nextWait++;
  gate_->waits[id] = std::move(abandon);
  return true;
}

void AppCameraPullServices::untrack(uint64_t id) {
  std::lock_guard lock(gate_->mutex);
  // After close() has emptied the map the id is no longer there, and erasing it does nothing.
  gate_->waits.erase(id);
}

template <typename R>
R AppCameraPullServices::onUi(std::function<R()> work) {
  // Wraps plain work as a coroutine that finishes without suspending, so that both kinds of call
  // share one way of waiting, failing and being abandoned.
  return awaitOnUi<R>([work = std::move(work)]() -> QCoro::Task<R> {
    if constexpr (std::is_void_v<R>) {
      work();
      co_return;
    } else {
      co_return work();
    }
  });
}

template <typename R>
R AppCameraPullServices::awaitOnUi(std::function<QCoro::Task<R>()> start) {
  // The posted call could not run while its own thread is blocked in get(), so this would hang.
  if (onUiThread()) throw std::logic_error("the camera pull waited for the UI thread on the UI thread");
  // Set once: by the UI thread's answer or by close.
  struct Answer {
    std::promise<R> promise;
    std::once_flag once;
  };
  // Shared, because the worker may give up after close() while the posted call still sits in the
  // event queue with its copy.
  auto answer = std::make_shared<Answer>();
  auto result = answer->promise.get_future();
  uint64_t id = 0;
  auto abandon = [answer] {
    std::call_once(answer->once,
                   [&] { answer->promise.set_exception(std::make_exception_ptr(CameraUiGone())); });
  };
  // Registered before the call is posted, so that close() can end the wait from the first moment.
  if (!track(id, abandon)) throw CameraUiGone();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [gate = gate_, answer, start = std::move(start)] {
        // Closed while this waited in the queue: the container may be gone, and the wait was ended.
        if (gate->isClosed()) return;
        // Both values are passed as parameters, which live in the coroutine's frame. Captures
        // would belong to this temporary lambda and be gone after the first suspension; keeping
        // start also keeps the work's own captures alive.
        [](std::shared_ptr<Answer> answer, std::function<QCoro::Task<R>()> start) -> QCoro::Task<> {
          std::exception_ptr failure;
          try {
            if constexpr (std::is_void_v<R>) {
              co_await start();
              std::call_once(answer->once, [&] { answer->promise.set_value(); });
            } else {
              R value = co_await start();
              // An answer that comes after close() has ended the wait is dropped by the flag;
              // setting the promise a second time would throw.
              std::call_once(answer->once, [&] { answer->promise.set_value(std::move(value)); });
            }
          } catch (...) {
            failure = std::current_exception();
          }
          if (failure) std::call_once(answer->once, [&] { answer->promise.set_exception(failure); });
        }(answer, start);
      },
      Qt::QueuedConnection);
  // Takes the wait off the list when get() returns and also when it throws.
  struct Untrack {
    AppCameraPullServices* self;
    uint64_t id;
    ~Untrack() { self->untrack(id); }
  } untrack{this, id};
  // Gives the result, or rethrows on the worker what the work threw on the UI thread.
  return result.get();
}

bool AppCameraPullServices::unlocked() {
  ProviderContainer* container = &container_;
  bool open = onUi<bool>([this, container] {
    try {
      auto value = container->read(sessionProvider);
      if (!value.value() || kindOf(*value.value()) != SessionStateKind::Unlocked) return false;
      // Written on the UI thread and read later by the worker without a lock: the worker is
      // blocked meanwhile, and the future orders the write before its reads. A provider that
      // throws counts as a locked library.
      db_ = container->read(databaseProvider);
      crypto_ = container->read(cryptoBridgeProvider);
      return db_ && crypto_;
    } catch (...) {
      return false;
    }
  });
  if (!open) return false;
  // Fetched separately because it has to be awaited, and only once the library is known to be
  // open.
  deviceId_ = awaitOnUi<std::string>([container] { return readDeviceId(container); });
  return true;
}

sync::db::LibraryDb& AppCameraPullServices::db() {
  // Answers from the handle that unlocked() stored, without a trip to the UI thread; an earlier
  // call is a programming error.
  if (!db_) throw std::logic_error("the camera pull read the library before it was open");
  return *db_;
}

const sync::SyncCrypto& AppCameraPullServices::crypto() {
  if (!crypto_) throw std::logic_error("the camera pull read the library before it was open");
  return *crypto_;
}

std::filesystem::path AppCameraPullServices::cacheFolder() {
  ProviderContainer* container = &container_;
  return onUi<std::filesystem::path>([container] { return container->read(appDirsProvider).cache(); });
}

std::vector<int> AppCameraPullServices::ptpIpGuid() {
  ProviderContainer* container = &container_;
  auto secrets =
      onUi<std::shared_ptr<SecretsStore>>([container] { return container->read(secretsProvider); });
  // The closure holds the store by shared pointer, so the reference passed on stays valid until
  // the reading ends.
  return awaitOnUi<std::vector<int>>([secrets] { return readPtpIpGuid(*secrets); });
}

void AppCameraPullServices::addCameraWifiHold() {
  ProviderContainer* container = &container_;
  onUi<void>([container] { container->read(uploadHoldProvider)->hold(kCameraWifiHold); });
}

void AppCameraPullServices::removeCameraWifiHold() {
  ProviderContainer* container = &container_;
  onUi<void>([container] { container->read(uploadHoldProvider)->release(kCameraWifiHold); });
}

std::set<std::string> AppCameraPullServices::heldHashes(const CameraConfig& config) {
  ProviderContainer* container = &container_;
  // Without a store the set is empty, and the pull then deletes nothing from the card.
  auto store = onUi<std::shared_ptr<storage::ObjectStore>>(
      [container] { return container->read(stores::originalCheckStoreProvider); });
  // Checking the store is network work: it stays on the pull's thread.
  if (!store) return {};
  // Qualified because the plain name would find this member function instead of the free one.
  return camera::heldHashes(config.id, db(), *store);
}

void AppCameraPullServices::saveCamera(const CameraConfig& config) {
  ProviderContainer* container = &container_;
  auto cameras =
      onUi<std::shared_ptr<CamerasNotifier>>([container] { return container->read(camerasProvider); });
  // The config is copied into the task: once close() ends the wait, the worker moves on and its
  // own config may be gone while the saving still runs.
  awaitOnUi<void>([cameras, config] { return saveKnownCamera(cameras, config); });
}

std::string AppCameraPullServices::cameraAlbum(const CameraConfig& config) {
  ProviderContainer* container = &container_;
  folder_import::SourcedRequest request;
  // Made from the id rather than the display name, so renaming the camera leaves it unchanged: id
  // "a1" gives "camera:a1". The same key finds the album in the answer.
  const std::string key = "camera:" + config.id;
  request.albums.push_back({.key = key, .name = config.displayName(), .kind = "album"});
  request.operationKind = "camera";
  request.operationName = config.displayName();
  auto made = awaitOnUi<folder_import::SourcedImport>([container, request] {
    return container->read(folder_import::importControllerProvider)->importSourced(request);
  });
  auto album = made.collections.find(key);
  // Thrown before any copy is queued, so the pull still has its pending files when it handles
  // this.
  if (album == made.collections.end()) throw std::runtime_error("the camera's album was not made");
  return album->second;
}

int AppCameraPullServices::importContribution(const std::vector<std::string>& paths,
                                              const std::string& albumId, const std::string& kind,
                                              const std::string& name) {
  ProviderContainer* container = &container_;
  auto imported = awaitOnUi<folder_import::ContribImport>([container, paths, albumId, kind, name] {
    return container->read(folder_import::importControllerProvider)
        ->importContribution(paths, albumId, {}, kind, name);
  });
  // May be smaller than the number of paths; the pull compares the two to decide whether the batch
  // counts as taken.
  return static_cast<int>(imported.staged);
}

void AppCameraPullServices::setActivity(const std::optional<std::string>& text) {
  ProviderContainer* container = &container_;
  onUi<void>([container, text] {
    container->read(folder_import::importControllerProvider)->setActivity("camera", text);
  });
}

void AppCameraPullServices::drainUploads() {
  ProviderContainer* container = &container_;
  onUi<void>([container] { container->read(folder_import::importControllerProvider)->drainUploads(); });
}

void AppCameraPullServices::setLibrarySetting(const std::string& key, const std::string& value) {
  ProviderContainer* container = &container_;
  awaitOnUi<void>([container, key, value] { return writeLibrarySetting(container, key, value); });
}

bool AppCameraPullServices::showsCameraOrAlbum(const CameraConfig& config,
                                               const std::optional<std::string>& albumId) {
  ProviderContainer* container = &container_;
  return onUi<bool>([container, id = config.id, albumId] {
    // A router that is missing or cannot be read counts as showing something else, so the pull
    // still gives its toast.
    std::shared_ptr<Router> router;
    try {
      router = container->read(routerProvider);
    } catch (...) {
    }
    if (!router) return false;
    return camera::showsCameraOrAlbum(router->currentLocation(), id, albumId);
  });
}

void AppCameraPullServices::toast(const CameraToast& toast) {
  ProviderContainer* container = &container_;
  onUi<void>([container, toast] {
    std::optional<ToastAction> action;
    if (toast.openAlbumId || toast.openCameraId) {
      // Runs later, when the user taps, so it holds copies of the ids and reads the router afresh.
      // The camera id is used only without an album, and the condition above guarantees that one
      // of them is set.
      action = ToastAction{"Open", [container, album = toast.openAlbumId, camera = toast.openCameraId] {
                             auto router = container->read(routerProvider);
                             if (!router) return;
                             if (album)
                               openImportedAlbum(*router, *album);
                             else
                               router->push("/camera/" + *camera);
                           }};
    }
    showToast(toast.message, std::move(action), toast.error ? ToastKind::error : ToastKind::info);
  });
}

// Null unless overridden; cameraPullProvider then uses the channel that refuses to join.
const Provider<ChannelRegistry*> cameraChannelsProvider("cameraChannelsProvider",
                                                        [](Ref&) -> ChannelRegistry* { return nullptr; });

const Provider<std::shared_ptr<CamerasNotifier>> camerasProvider(
    "camerasProvider",
    [](Ref& ref) {
      auto secrets = ref.watch(secretsProvider);
      // The notifier is built on a reference to the secrets store, so its deleter holds the
      // store's shared pointer and keeps it alive as long as the notifier.
      return std::shared_ptr<CamerasNotifier>(new CamerasNotifier(*secrets),
                                              [secrets](CamerasNotifier* cameras) { delete cameras; });
    },
    Lifetime::keep);

const Provider<Clock*> cameraPullClockProvider("cameraPullClockProvider",
                                               [](Ref&) -> Clock* { return &SystemClock::instance(); });

const Provider<std::shared_ptr<CameraPullRunner>> cameraPullProvider(
    "cameraPullProvider",
    [](Ref& ref) {
      ChannelRegistry* channels = ref.watch(cameraChannelsProvider);
      auto parts = std::make_shared<CameraPullParts>();
      parts->services = std::make_unique<AppCameraPullServices>(ref.container());
      if (channels)
        parts->channel = std::make_unique<CameraHostChannel>(*channels, QCoreApplication::instance());
      else
        parts->channel = std::make_unique<NoHostCameraChannel>();
      CameraAddresses addresses;
      // The gateway function keeps this raw pointer. That holds because the pull that ends up with
      // the function is destroyed before the channel.
      CameraChannel* channel = parts->channel.get();
      addresses.gateway = [channel] { return channel->gateway(); };
      parts->pull = std::make_unique<CameraPull>(
          *parts->services, *parts->channel, standardSessions(addresses), *ref.read(cameraPullClockProvider));
      parts->runner = std::make_unique<CameraPullRunner>(*parts->pull);
      // Points to the runner but shares ownership of all the parts. When the last holder lets go,
      // the parts' destructor runs, closing the services before the worker is joined.
      return std::shared_ptr<CameraPullRunner>(parts, parts->runner.get());
    },
    Lifetime::keep);

}  // namespace ombrel::camera
