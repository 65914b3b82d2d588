/*
 * Connects the free-space controller and model to the app's providers and puts the model behind
 * its screen. The functions in Parts read their providers when called, not at construction, so
 * each run works with what is current then. Live holds the Trash objects and the unlocked flag
 * that several of these functions share, and the session listener keeps that flag up to date. The
 * functions hold plain pointers to the container and to Live, so both must exist for as long as
 * the controller can call them.
 */
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/cleanup/device/engine_bridges.h"
#include "features/folder_import/control/import_controller.h"
#include "features/stores/reads/original_reads.h"
#include "features/sync/service/sync_service_providers.h"

#include "features/folder_import/free/free_space_wiring.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/session/session_states.h"
#include "core/ui/feature_screens.h"
#include "features/folder_import/free/free_space_controller.h"
#include "features/folder_import/free/free_space_model.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "features/sync/service/app_sync_service.h"

namespace ombrel::folder_import {
namespace {

const QString kScreen = QStringLiteral("FreeSpaceScreen");

// Registers the screen during static initialization. It uses kScreen, which must stay defined
// above it, since statics of one source file are initialized in order.
const bool kRegistered = [] {
  FeatureScreens::instance().add(kScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/FreeSpace/qml/FreeSpaceScreen.qml"));
  return true;
}();

// A missing key or a value that is not a string counts as no memory address, so a config without
// it does not throw.
bool isMemoryAddress(const Json& config, const char* key) {
  auto it = config.find(key);
  return it != config.end() && it->is_string() && it->get<std::string>().starts_with("memory:");
}

// No home at all counts as memory only, which leads blocksFor to block the folder. With a home,
// either of the two addresses is enough.
bool memoryOnly(const std::optional<HomeStore>& home) {
  if (!home) return true;
  return isMemoryAddress(home->config(), "endpoint") || isMemoryAddress(home->config(), "baseUrl");
}

}  // namespace

// Lives on the heap, so the pointer the lambdas capture stays valid if the wiring's own members
// change place. Without channels both Trash pointers stay null: the engine function then throws
// and canWrite answers false.
struct FreeSpaceWiring::Live {
  std::shared_ptr<cleanup::NativeLocalTrash> trash;
  std::shared_ptr<cleanup::LocalTrash> engineTrash;
  Subscription session;
  bool unlocked = false;
};

FreeSpaceWiring::FreeSpaceWiring(ProviderContainer& container, ChannelRegistry* channels)
    : live_(std::make_unique<Live>()) {
  (void)kRegistered;
  ProviderContainer* c = &container;
  Live* live = live_.get();
  if (channels) {
    live->trash = std::make_shared<cleanup::NativeLocalTrash>(*channels);
    live->engineTrash = std::make_shared<cleanup::EngineTrash>(live->trash, cleanup::UiThreadCaller(this));
  }
  FreeSpaceController::Parts parts;
  parts.folderById = [c](const std::string& id) { return c->read(watchedFoldersProvider)->byId(id); };
  parts.keepBookmark = [c](const std::string& id, const std::string& bookmark) {
    c->read(watchedFoldersProvider)->update(id, [bookmark](WatchedFolder folder) {
      folder.bookmark = bookmark;
      return folder;
    });
  };
  // Builds a new engine on each call, so none is kept across a lock with an old database or key
  // bridge. The throw is how the controller learns that no run can start.
  parts.engine = [c, live, this]() -> std::shared_ptr<FreeRunner> {
    if (!live->unlocked || !live->engineTrash) throw std::runtime_error("the library is locked");
    cleanup::FreeEngineParts engine;
    engine.db = c->read(databaseProvider);
    // Reads go to the stores that hold each original, not only the home.
    engine.store = c->read(stores::originalCheckStoreProvider);
    engine.crypto = c->read(cryptoBridgeProvider);
    engine.trash = live->engineTrash;
    engine.gate = std::make_shared<cleanup::EngineGate>(
        std::make_shared<cleanup::SyncRoundGate>(cleanup::roundsOf(c->read(syncServiceProvider)),
                                                 SystemClock::instance()),
        cleanup::UiThreadCaller(this));
    engine.concurrency = 6;
    return runnerOf(std::make_shared<const cleanup::FreeSpaceEngine>(std::move(engine)));
  };
  // The coroutine reads c from the lambda object again after its first co_await, so the stored
  // function must stay alive until the task ends.
  parts.pushFirst = [c]() -> QCoro::Task<> {
    auto db = c->read(databaseProvider);
    // The count runs on a worker with its own copy of the handle, and the providers are read
    // outside it. With nothing unsent the push and its wait are skipped.
    auto counting = onWorker([db] { return sync::db::unsentOutboxCount(*db); });
    const int64_t unsent = co_await std::move(counting);
    if (unsent == 0) co_return;
    auto service = c->read(syncServiceProvider);
    service->pushOnly();
    // Waits for the push at most 5 s.
    co_await service->settle();
  };
  parts.blockFacts = [c](WatchedFolder folder) -> QCoro::Task<BlockFacts> {
    BlockFacts facts;
    facts.memoryOnly = memoryOnly(c->read(homeStoreProvider));
    facts.scanning = c->read(importControllerProvider)->state().isBusyWith(folder.id);
    auto db = c->read(databaseProvider);
    // Walks the queue on a worker, since it may be long. Rows of all watched folders come back, so
    // covers picks this folder's; a failed row is left out, or it would block the folder for good.
    auto counting = onWorker([db, folder] {
      int64_t queued = 0;
      for (const auto& [path, status] : sync::db::queueStatesOfSource(*db, "macos_file"))
        if (status != "failed" && folder.covers(path)) ++queued;
      return queued;
    });
    facts.queued = co_await std::move(counting);
    co_return facts;
  };
  parts.resolve = [c](const Bytes& bookmark, const std::string& scopeId) {
    return c->read(folderAccessProvider)->resolve(bookmark, scopeId);
  };
  parts.release = [c](const std::string& scopeId) { c->read(folderAccessProvider)->release(scopeId); };
  parts.canWrite = [live](std::string path) -> QCoro::Task<bool> {
    if (!live->trash) co_return false;
    co_return co_await live->trash->canWrite(path);
  };
  parts.originalsChanged = [c] { c->read(originalsHereChangedProvider)->bump(); };
  controller_ = std::make_unique<FreeSpaceController>(std::move(parts));
  // The model takes a reference to the controller, so the controller has to be built first.
  model_ = std::make_unique<FreeSpaceModel>(*controller_, [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  });
  FreeSpaceController* controller = controller_.get();
  live->session = container.listen(
      sessionProvider,
      [live, controller](const AsyncValue<SessionState>& value) {
        // A value still loading or failed keeps the state it had.
        if (!value.value()) return;
        // The flag is set before the controller is told, so an engine requested in answer to the
        // change already sees the new session.
        live->unlocked = kindOf(*value.value()) == SessionStateKind::Unlocked;
        controller->sessionChanged(live->unlocked);
      },
      true);
  // Set last, when the model and the session listener are in place.
  FeatureScreens::instance().setModel(kScreen, model_.get());
}

// Takes the model away from the screen before it is destroyed, then ends the listener, which holds
// plain pointers to Live and the controller.
FreeSpaceWiring::~FreeSpaceWiring() {
  FeatureScreens::instance().setModel(kScreen, nullptr);
  live_->session.close();
}

}  // namespace ombrel::folder_import
