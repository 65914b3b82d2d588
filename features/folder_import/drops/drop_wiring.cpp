/*
 * Ties the drop import to the session: an unlock builds one Live, which bundles the services,
 * controller and model behind the overlay, and a lock takes it down again. The controller reaches
 * the app through AppDropServices, which reads the provider container until it is retired and then
 * answers as if locked. A Live whose controller is still busy at that moment is parked in a
 * process-wide list until the controller reports idle. Paths from the dock channel enter through
 * the same model that the overlay uses.
 */
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/drops/drop_wiring.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "features/folder_import/control/folder_drop_imports.h"
#include "features/folder_import/drops/drop_notices.h"
#include "features/folder_import/drops/drop_target.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {
namespace {

using folder_import::DropLibrary;

const QString kTargetScreen = QStringLiteral("DropImportTarget");

// A null container, missing keys and a provider that throws all leave as the same ScanFailure, so
// a caller has one error to handle.
QCoro::Task<std::shared_ptr<DropLibrary>> openDropLibrary(ProviderContainer* container) {
  auto library = std::make_shared<DropLibrary>();
  try {
    if (!container) throw LibraryLocked();
    KeysPtr keys = container->read(libraryKeysProvider);
    if (!keys) throw LibraryLocked();
    library->keys = keys;
    library->db = container->read(databaseProvider);
    // Both futures are asked for before the first co_await, so the container is not touched after
    // a suspension, when the library may already have been retired.
    auto writer = container->future(opWriterProvider);
    auto deviceId = container->future(deviceIdProvider);
    library->writer = co_await writer;
    library->deviceId = co_await deviceId;
  } catch (...) {
    throw folder_import::ScanFailure("Unlock the library before scanning.");
  }
  if (!library->writer || library->deviceId.empty())
    throw folder_import::ScanFailure("Unlock the library before scanning.");
  co_return library;
}

// The running app as a drop sees it.
class AppDropServices final : public folder_import::DropServices {
 public:
  // The support folder is copied here so that supportDir() still answers after retire() without
  // reading the container.
  explicit AppDropServices(ProviderContainer& container)
      : container_(container), supportDir_(container.read(appDirsProvider).support()) {}
  QCoro::Task<std::shared_ptr<DropLibrary>> library() override {
    return openDropLibrary(retired_ ? nullptr : &container_);
  }
  // A session without a value counts as locked, not as an error.
  bool libraryLocked() const override {
    if (retired_) return true;
    auto value = container_.read(sessionProvider);
    return !value.value() || kindOf(*value.value()) != SessionStateKind::Unlocked;
  }
  std::filesystem::path supportDir() const override { return supportDir_; }
  std::vector<folder_import::WatchedFolder> lastingPhotoFolders() override {
    return foldersWhere([](const auto& folder) {
      return !folder.oneTime && folder.content == folder_import::FolderContent::photos;
    });
  }
  std::vector<folder_import::WatchedFolder> oneTimeFolders() override {
    return foldersWhere([](const auto& folder) { return folder.oneTime; });
  }
  std::vector<folder_import::WatchedFolder> lastingFilesFolders() override {
    return foldersWhere([](const auto& folder) {
      return !folder.oneTime && folder.content == folder_import::FolderContent::files;
    });
  }
  // The library went: the drops still running end as if it locked.
  void retire() { retired_ = true; }
  // A worker that cannot be reached is logged and not passed on, so the drop that asked does not
  // fail because of it.
  void startUploads() override {
    if (retired_) return;
    try {
      container_.read(uploadWorkerProvider)->drain();
    } catch (...) {
      logMessage(LogLevel::warning, folder_import::kDropLogScope, "upload worker unavailable",
                 exceptionType(std::current_exception()));
    }
  }

 private:
  // Returns copies of the matching folders, or an empty list once retired; the container is not
  // read in that case.
  template <class Keep>
  std::vector<folder_import::WatchedFolder> foldersWhere(Keep keep) const {
    std::vector<folder_import::WatchedFolder> kept;
    if (retired_) return kept;
    for (const auto& folder : container_.read(folder_import::watchedFoldersProvider)->list())
      if (keep(folder)) kept.push_back(folder);
    return kept;
  }

  ProviderContainer& container_;
  std::filesystem::path supportDir_;
  bool retired_ = false;
};

// The coroutine holds its own reference to the flag, so it can test it even after the Live is
// gone. `model` is a raw pointer into that Live and may be used only while the flag is true;
// `channel` is not used after the wait, since retire() frees it earlier than the rest.
QCoro::Task<> takeDockDrops(std::shared_ptr<bool> alive, MethodChannel* channel,
                            folder_import::DropTargetModel* model) {
  ChannelReply reply = co_await channel->call("take");
  if (!*alive) co_return;
  if (!reply.isSuccess()) {
    logMessage(LogLevel::warning, folder_import::kDropLogScope,
               "the Dock drop was not handed over: ChannelError");
    co_return;
  }
  std::vector<std::string> paths;
  // A reply that is no list and items that are no text are passed over; if nothing remains, the
  // model is not called.
  if (const auto* list = reply.value().list())
    for (const auto& each : *list)
      if (const auto* text = each.text()) paths.push_back(*text);
  if (!paths.empty()) model->importPaths(std::move(paths));
}

}  // namespace

// Member order matters: the controller is built on the services and the model on the controller,
// and destruction runs the other way round.
struct DropWiring::Live {
  explicit Live(ProviderContainer& container)
      : services(container),
        imports(container.read(folder_import::importControllerProvider)),
        controller(services, SystemClock::instance()),
        model(controller, SystemClock::instance()) {
    controller.setFolderImports(&imports);
  }
  // Runs before the members are destroyed, so a takeDockDrops() still waiting finds false and
  // leaves the model alone.
  ~Live() { *alive = false; }
  AppDropServices services;
  // Dropped folders become one-time imports of the folder import.
  folder_import::FolderDropImports imports;
  folder_import::DropImportController controller;
  folder_import::DropTargetModel model;
  std::unique_ptr<MethodChannel> dock;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

DropWiring::DropWiring(ProviderContainer& container, ChannelRegistry* channels, QObject* parent)
    : QObject(parent), container_(container), channels_(channels) {
  notices_ = container_.read(folder_import::dropNoticesProvider);
  // The notices can outlive a Live, so both handlers look at live_ on every call instead of
  // capturing it.
  notices_->operationFinished = [this](const std::string& bookmarkId) {
    if (live_) live_->controller.onOperationFinished(bookmarkId);
  };
  notices_->operationCancelled = [this](const sync::db::UploadOperationRow& operation) {
    if (live_) container_.read(folder_import::importControllerProvider)->onOperationCancelled(operation);
  };
  session_ = container_.listen(
      sessionProvider,
      [this](const AsyncValue<SessionState>& value) {
        follow(value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked);
      },
      true);
}

namespace {

// Lives whose drops still run when their library goes: kept, answering as a locked library, until the drops
// have ended, so that no drop resumes into freed state.
std::vector<std::unique_ptr<DropWiring::Live>>& retiredDropLives() {
  // The list is allocated once and not deleted, so its destructor does not run at process exit
  // under drops that are still parked.
  static auto* lives = new std::vector<std::unique_ptr<DropWiring::Live>>();
  return *lives;
}

}  // namespace

// The order counts: the overlay loses its model and the dock channel closes first, so neither
// brings new drops, and the services answer as locked before cancelZips() makes drops end.
void DropWiring::retire(std::unique_ptr<Live> live) {
  FeatureScreens::instance().setModel(kTargetScreen, nullptr);
  live->dock.reset();
  live->services.retire();
  // Archives being built stop with the library; their drops end as locked.
  live->controller.cancelZips();
  // An idle Live is freed here, when `live` goes out of scope; only a busy one is parked.
  if (!live->controller.busy()) return;
  // Parking moves the unique_ptr, not the object, so this address stays valid until the entry is
  // erased.
  Live* raw = live.get();
  raw->controller.onIdle = [raw] {
    // Later: the controller is still inside its own call.
    QTimer::singleShot(0, QCoreApplication::instance(), [raw] {
      std::erase_if(retiredDropLives(), [raw](const auto& each) { return each.get() == raw; });
    });
  };
  retiredDropLives().push_back(std::move(live));
}

// The notices are shared and their handlers capture this object, so they are cleared first.
// Closing the session before retiring keeps follow() from building another Live during teardown.
DropWiring::~DropWiring() {
  notices_->operationFinished = nullptr;
  notices_->operationCancelled = nullptr;
  session_.close();
  if (live_) retire(std::move(live_));
}

// The pointer is borrowed from the current Live; do not keep it across a lock, which may free it.
folder_import::DropImportController* DropWiring::controller() const {
  return live_ ? &live_->controller : nullptr;
}

std::map<std::string, std::string> DropWiring::activity() const {
  return live_ ? live_->controller.activity() : std::map<std::string, std::string>{};
}

void DropWiring::follow(bool unlocked) {
  // Acts on changes only: the values unlocked, unlocked, locked build one Live and retire it once,
  // and the repeat leaves running drops alone.
  if (unlocked == (live_ != nullptr)) return;
  if (!unlocked) {
    // The move empties live_ before the body of retire() runs, so a notice arriving meanwhile
    // finds no Live.
    retire(std::move(live_));
    return;
  }
  live_ = std::make_unique<Live>(container_);
  Live* live = live_.get();
  live->controller.onChanged = [live] { Q_EMIT live->model.changed(); };
  FeatureScreens::instance().setModel(kTargetScreen, &live->model);
  live->controller.noticeStoppedDrops(
      [](const std::string& text) { showToast(text, std::nullopt, ToastKind::info, 12'000); });
  if (channels_) {
    live->dock = std::make_unique<MethodChannel>(*channels_, channelName("dock_drops"), ChannelSide::App);
    live->dock->setCallHandler([live](const MethodCall& call, const ChannelResult& result) {
      // Answered before anything is fetched: the call is only a signal, and the paths come back
      // through the separate "take".
      result.success();
      if (call.method == "dropped") takeDockDrops(live->alive, live->dock.get(), &live->model);
    });
    // Asks once without a signal too, because a "dropped" sent before this handler was set, for
    // example while locked, did not reach it.
    takeDockDrops(live->alive, live->dock.get(), &live->model);
  }
}

}  // namespace ombrel
