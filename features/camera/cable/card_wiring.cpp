/*
 * Connects the card import to the rest of the app through providers and a set of callbacks.
 * Creating the volume list reads the import controller, which in turn reads the card records, so
 * the three come up in dependency order. The controller reaches the session, database, cameras and
 * toasts only through the callbacks given here, and most of these look their provider up at the
 * time of the call. A change between locked and unlocked rebuilds the volume list.
 */
#include "features/camera/cable/card_wiring.h"

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QFutureWatcher>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core/ui/toast_state.h"
#include "core_media/src/exif_reader.h"
#include "features/camera/cable/card_texts.h"
#include "features/camera/pull/camera_pull_wiring.h"
#include "features/folder_import/control/import_controller.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::camera {

namespace {

// A session without a value, or one whose read throws, counts as locked, so callers need no
// handling of their own.
bool libraryUnlocked(ProviderContainer& container) {
  try {
    auto value = container.read(sessionProvider);
    return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
  } catch (...) {
    return false;
  }
}

// The process-wide folder access of the card runs (scope ids "card:<uuid>").
folder_import::FolderAccess& cardAccess() {
  // Built on first use and kept until the process ends, so the raw pointer given to the
  // controller's services stays valid.
  static folder_import::FolderAccess access;
  return access;
}

}  // namespace

// Reads the model on the blocking pool and waits no longer than `limit`. Running out of time does
// not stop the reader: it runs to its end and its result is ignored, which is why the path and the
// reader are captured by value.
QCoro::Task<std::optional<std::string>> readCardPhotoModel(std::string path, std::chrono::milliseconds limit,
                                                           PhotoModelReader reader) {
  if (!reader)
    reader = [](const std::string& file) {
      return media::ExifReader::read(std::filesystem::path(file)).model;
    };
  auto future = QtConcurrent::run(&blockingPool(), [path, reader]() -> std::optional<std::string> {
    // An exception becomes none here; otherwise future.result() would throw it again in the
    // waiting coroutine.
    try {
      return reader(path);
    } catch (...) {
      return std::nullopt;
    }
  });
  QFutureWatcher<std::optional<std::string>> watcher;
  watcher.setFuture(future);
  // An already finished read skips the wait. One that finishes just after this check is still
  // noticed, because the watcher delivers its signal through the event loop.
  if (!future.isFinished()) {
    const auto ended = co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
    if (!ended) co_return std::nullopt;
  }
  // Does not block: the future has finished on both ways to this line.
  co_return future.result();
}

QCoro::Task<bool> confirmCardCopyFromRoot(int64_t count, int64_t bytes, std::string name) {
  library::DesktopHandoffQuestion question;
  // Awaited here and not passed on as a task, because `question` lives in this coroutine's frame
  // and must last until the answer is in.
  co_return co_await question.confirm(nullptr, ActionQuestion{.title = cardCopyTitle(count, name),
                                                              .text = cardCopyText(bytes),
                                                              .confirmLabel = "Copy",
                                                              .cancelLabel = "Cancel"});
}

const Provider<std::shared_ptr<CardRecordsNotifier>> cardRecordsProvider(
    "cardRecordsProvider",
    [](Ref& ref) {
      const auto dirs = ref.read(appDirsProvider);
      return std::make_shared<CardRecordsNotifier>(dirs.support() / kCardRecordsFile);
    },
    Lifetime::keep);

const Provider<std::shared_ptr<CardImportController>> cardImportProvider(
    "cardImportProvider",
    [](Ref& ref) {
      // The callbacks below keep this raw pointer, so none of them may run after the container is
      // gone.
      ProviderContainer* container = &ref.container();
      ChannelRegistry* channels = ref.read(cameraChannelsProvider);
      auto records = ref.read(cardRecordsProvider);
      // Without a camera channel registry there is no host to ask, and the grant callback answers
      // none.
      auto channel = channels ? std::make_shared<CardChannel>(*channels) : nullptr;
      CardImportServices s;
      // The captured shared pointer keeps the records notifier alive for as long as the services
      // hold this callback.
      s.records = [records]() { return records->records(); };
      s.updateRecord = [records](std::string uuid, std::string name,
                                 std::function<CardRecord(const CardRecord&)> change) {
        return records->update(std::move(uuid), std::move(name), std::move(change));
      };
      s.grant = [channel](std::string dcim, std::string name) -> QCoro::Task<std::optional<std::string>> {
        if (!channel) co_return std::nullopt;
        // The captured channel lives in the stored callback, not in the coroutine's frame, so the
        // services must outlast a running grant.
        co_return co_await channel->grant(std::move(dcim), std::move(name));
      };
      s.access = &cardAccess();
      s.readable = canReadFolder;
      // Looked up on each call, so the controller gets the database the provider holds at that
      // moment; null stands for a provider that throws. The returned pointer owns nothing.
      s.database = [container]() -> sync::db::LibraryDb* {
        try {
          return container->read(databaseProvider).get();
        } catch (...) {
          return nullptr;
        }
      };
      s.supportFolder = [container]() { return container->read(appDirsProvider).support().string(); };
      s.freeBytes = [container](std::string path) -> QCoro::Task<std::optional<int64_t>> {
        std::shared_ptr<DeviceStateSource> device;
        try {
          device = container->read(deviceStateProvider);
        } catch (...) {
        }
        // None means the free space is unknown, which differs from a known 0.
        if (!device) co_return std::nullopt;
        // Asked on a worker, away from the calling thread; the captured shared pointer keeps the
        // device source alive until it ends.
        co_return co_await onWorker([device, path]() { return device->freeBytes(path); });
      };
      s.readModel = [](std::string path) { return readCardPhotoModel(std::move(path)); };
      s.cameras = [container]() -> QCoro::Task<std::vector<CameraConfig>> {
        auto cameras = container->read(camerasProvider);
        // A list that is already known is returned at once; otherwise it is built first.
        if (auto known = cameras->cameras()) co_return *known;
        co_return co_await cameras->build();
      };
      s.saveCamera = [container](CameraConfig config) -> QCoro::Task<> {
        co_await container->read(camerasProvider)->save(std::move(config));
      };
      s.importSourced = [container](folder_import::SourcedRequest request) {
        return container->read(folder_import::importControllerProvider)->importSourced(std::move(request));
      };
      s.setActivity = [container](const std::optional<std::string>& text) {
        container->read(folder_import::importControllerProvider)->setActivity("card", text);
      };
      s.unlocked = [container]() { return libraryUnlocked(*container); };
      s.nowMs = []() { return SystemClock::instance().nowMs(); };
      auto controller = std::make_shared<CardImportController>(std::move(s));
      // The toast callback is stored in the controller itself, so a shared pointer in it would
      // form a cycle and keep the controller alive for good. The button may also be pressed after
      // the controller is gone, hence the lock there.
      std::weak_ptr<CardImportController> weak = controller;
      // Set after the controller exists: the "Import" action of an announced card starts a run of it.
      controller->setToast([container, weak](CardToast toast) {
        std::optional<ToastAction> action;
        // An album to open takes precedence over a card to import; a toast with neither gets no
        // button.
        if (toast.openAlbumId) {
          action = ToastAction{"Open", [container, album = *toast.openAlbumId] {
                                 if (auto router = container->read(routerProvider))
                                   openImportedAlbum(*router, album);
                               }};
        } else if (toast.importVolume) {
          action = ToastAction{"Import", [weak, volume = *toast.importVolume] {
                                 auto controller = weak.lock();
                                 if (!controller) return;
                                 // Until the cards screen exists there is no dialog to ask in: a large copy
                                 // is refused and the run goes back to idle.
                                 controller->importCard(
                                     volume, [](int64_t, int64_t) -> QCoro::Task<bool> { co_return false; });
                               }};
        }
        showToast(toast.text, std::move(action), toast.error ? ToastKind::error : ToastKind::info);
      });
      return controller;
    },
    Lifetime::keep);

const Provider<std::shared_ptr<CardVolumesNotifier>> cardVolumesProvider(
    "cardVolumesProvider",
    [](Ref& ref) {
      ProviderContainer* container = &ref.container();
      ChannelRegistry* channels = ref.read(cameraChannelsProvider);
      auto import = ref.read(cardImportProvider);
      // Members are destroyed in reverse order, so the notifier goes first, while the controller
      // and the registry it refers to still exist. Keep it last.
      struct Parts {
        std::unique_ptr<ChannelRegistry> own;
        std::shared_ptr<CardImportController> import;
        std::unique_ptr<CardVolumesNotifier> notifier;
      };
      auto parts = std::make_shared<Parts>();
      // Without a host the list stays empty: a registry of its own answers every call with nothing.
      if (!channels) {
        parts->own = std::make_unique<ChannelRegistry>();
        channels = parts->own.get();
      }
      parts->import = import;
      parts->notifier = std::make_unique<CardVolumesNotifier>(*channels, import.get());
      CardVolumesNotifier* notifier = parts->notifier.get();
      notifier->build();
      // Remembers the last lock state, because the session can change without crossing it: locked
      // to unlocked rebuilds the list, unlocked to unlocked does nothing.
      auto last = std::make_shared<bool>(libraryUnlocked(*container));
      ref.listen(sessionProvider, [container, notifier, last](const auto&) {
        const bool now = libraryUnlocked(*container);
        if (now == *last) return;
        *last = now;
        notifier->build();
      });
      // Points at the notifier but shares ownership of `parts`, so any copy of this pointer keeps
      // the registry, the controller and the notifier alive together.
      return std::shared_ptr<CardVolumesNotifier>(parts, notifier);
    },
    Lifetime::keep);

const Provider<bool> cableWatchProvider("cableWatchProvider", [](Ref& ref) {
  // The callback is empty because only the subscription matters: it ties the volume list to this
  // provider. The returned true carries no information.
  ref.listen(cardVolumesProvider, [](const auto&) {});
  return true;
});

}  // namespace ombrel::camera
