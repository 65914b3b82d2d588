/*
 * Builds the controllers and page models of the cleanup feature and ties them to the rest of the
 * app. The controllers receive their dependencies as lambdas that read the providers when called,
 * so each use gets what is current then. The session listener sets one shared flag, unlocked,
 * which the engine factory and both controllers consult. Results flow the other way: signals and
 * provider listeners feed the hub's figures and the record of what is running. Database and file
 * work moves to a worker, and the destructor takes back the registrations and listeners that point
 * into this object.
 */
#include "features/cleanup/screens/cleanup_wiring.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/session/session_states.h"
#include "core/shell/app_root.h"
#include "core/throttled_query/throttled_query.h"
#include "core/ui/feature_screens.h"
#include "core/undo/undo_stack.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/bursts/providers/burst_providers.h"
#include "features/cleanup/check/library_place.h"
#include "features/cleanup/device/engine_bridges.h"
#include "features/cleanup/screens/check_files_controller.h"
#include "features/cleanup/screens/check_files_model.h"
#include "features/cleanup/screens/cleanup_hub_model.h"
#include "features/cleanup/screens/cleanup_review.h"
#include "features/cleanup/screens/cleanup_review_model.h"
#include "features/cleanup/screens/removed_here.h"
#include "features/files/area/files_folder.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/drops/drop_claims.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "features/settings/storage/storage_providers.h"
#include "features/stores/reads/original_reads.h"
#include "features/sync/service/app_sync_service.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/model/viewer_args.h"

namespace ombrel::cleanup {
namespace {

const QString kCheckScreen = QStringLiteral("CheckFilesScreen");
const QString kReviewScreen = QStringLiteral("CleanupReviewScreen");
const QString kHubScreen = QStringLiteral("CleanupScreen");
const QString kSettingsRow = QStringLiteral("CleanupSettingsRow");

// Initialising this constant registers the pages, so it happens while the program loads. The names
// above must stay above it: constants in one source file are initialised in the order they are
// written.
const bool kCleanupRegistered = [] {
  FeatureScreens::instance().add(kCheckScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CheckFilesScreen.qml"));
  FeatureScreens::instance().add(kReviewScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupReviewScreen.qml"));
  FeatureScreens::instance().add(kHubScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupScreen.qml"));
  FeatureScreens::instance().add(kSettingsRow,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupSettingsRow.qml"));
  return true;
}();

// True only for a text value that begins with "memory:"; a missing key or a value of another type
// gives false.
bool memoryAddress(const Json& config, const char* key) {
  auto it = config.find(key);
  return it != config.end() && it->is_string() && it->get<std::string>().starts_with("memory:");
}

const std::string kMemoryBucketBlock =
    "This library has no real bucket behind it, only one in memory that ends with the app. Nothing can be "
    "checked against it.";

// The file manager is asked for the folder that holds the file; "open" hands the file to its app.
bool openFileWith(const std::string& action, const std::string& path) {
  const QString file = QString::fromStdString(path);
  // For /a/b/c.jpg this opens /a/b, without selecting the file.
  if (action == "finder")
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
  if (action == "open") return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  // Other actions are refused. "copy" doesn't get this far from the review model, which handles it
  // before asking the opener.
  return false;
}

}  // namespace

// What the lambdas below share. They hold a raw pointer to it, so it sits on the heap at a fixed
// address and must outlive every callback that uses it.
struct CleanupWiring::Live {
  std::shared_ptr<NativeLocalTrash> trash;
  std::shared_ptr<LocalTrash> engineTrash;
  Subscription session;
  Subscription freeable;
  Subscription near;
  Subscription sized;
  std::shared_ptr<void> folders;
  std::shared_ptr<const void> originalsTold;
  // Follows the upload operations of back ups still in flight; none while there are none.
  std::shared_ptr<sync::db::LibraryDb> backUpDb;
  // Declared after the database it reads, so it is destroyed first.
  std::unique_ptr<sync::db::PacedSubscription> backUps;
  // Written by the session listener alone. It starts as false, so the engine factory refuses until
  // an unlocked session has been reported.
  bool unlocked = false;
};

CleanupWiring::CleanupWiring(ProviderContainer& container, ChannelRegistry* channels)
    : live_(std::make_unique<Live>()) {
  (void)kCleanupRegistered;
  // The lambdas keep this plain pointer, so the container has to outlive the wiring.
  ProviderContainer* c = &container;
  Live* live = live_.get();
  // Without channels there is no native trash. The feature still builds, but the engine factory
  // throws, no path counts as writable, choosing files returns an empty list and the extras are
  // null.
  if (channels) {
    live->trash = std::make_shared<NativeLocalTrash>(*channels);
    live->engineTrash = std::make_shared<EngineTrash>(live->trash, UiThreadCaller(this));
  }
  // Makes a new engine for each call, so one built after a change of session doesn't hold the old
  // database or stores. It throws instead of returning null, and callers have to be ready for
  // that.
  auto engine = [c, live, this]() -> std::shared_ptr<const FreeSpaceEngine> {
    if (!live->unlocked || !live->engineTrash) throw std::runtime_error("the library is locked");
    FreeEngineParts parts;
    parts.db = c->read(databaseProvider);
    // Reads go to the stores that hold each original, not only the home.
    parts.store = c->read(stores::originalCheckStoreProvider);
    parts.crypto = c->read(cryptoBridgeProvider);
    parts.trash = live->engineTrash;
    // Like the trash, the gate is wrapped with a UiThreadCaller, because the engine does its work
    // on a worker.
    parts.gate = std::make_shared<EngineGate>(
        std::make_shared<SyncRoundGate>(roundsOf(c->read(syncServiceProvider)), SystemClock::instance()),
        UiThreadCaller(this));
    parts.concurrency = 6;
    return std::make_shared<const FreeSpaceEngine>(std::move(parts));
  };
  // Sends local changes that haven't reached the server yet before a check or review goes on. As a
  // coroutine it reads c through the lambda object even after the first wait, so the copy held in
  // the controllers' Parts must exist until the run ends. The same holds for the other coroutine
  // lambdas here that use a capture after a wait.
  auto pushFirst = [c]() -> QCoro::Task<> {
    auto db = c->read(databaseProvider);
    const int64_t unsent = co_await onWorker([db] { return sync::db::unsentOutboxCount(*db); });
    // With nothing to send, the sync service isn't touched and there is no wait.
    if (unsent == 0) co_return;
    auto service = c->read(syncServiceProvider);
    service->pushOnly();
    // Waits for the push at most 5 s.
    co_await service->settle();
  };
  auto extras = live->trash ? std::make_shared<NativeTrashExtras>(live->trash) : nullptr;

  CheckFilesController::Parts parts;
  parts.unlocked = [live] { return live->unlocked; };
  parts.engine = [engine] { return checkRunnerOf(engine()); };
  parts.bucketBlock = [c]() -> std::optional<std::string> {
    auto home = c->read(homeStoreProvider);
    // Either key may hold the address, so both are looked at. Having no home store at all counts
    // the same as a bucket in memory: there is nothing to check against.
    if (!home || memoryAddress(home->config(), "endpoint") || memoryAddress(home->config(), "baseUrl"))
      return kMemoryBucketBlock;
    return std::nullopt;
  };
  parts.pushFirst = pushFirst;
  parts.canWrite = [live](std::string path) -> QCoro::Task<bool> {
    if (!live->trash) co_return false;
    co_return co_await live->trash->canWrite(path);
  };
  parts.choose = [live]() -> QCoro::Task<std::vector<std::string>> {
    if (!live->trash) co_return std::vector<std::string>{};
    co_return co_await live->trash->choose(std::nullopt, false, true);
  };
  parts.readKv = [c](std::string key) -> QCoro::Task<std::optional<std::string>> {
    auto db = c->read(databaseProvider);
    co_return co_await onWorker([db, key] { return sync::db::getKv(*db, key); });
  };
  parts.writeKv = [c](std::string key, std::optional<std::string> value) -> QCoro::Task<> {
    auto db = c->read(databaseProvider);
    co_await onWorker([db, key, value] {
      // No value means the key is deleted, not stored empty, so a later read finds nothing.
      if (value)
        db->putKv(key, *value);
      else
        sync::db::deleteKv(*db, key);
    });
  };
  parts.activity = [c](std::optional<std::string> line) {
    c->read(folder_import::importControllerProvider)->setActivity("cleanup:check", line);
  };
  parts.watchedPaths = [c] {
    std::vector<std::string> paths;
    for (const auto& folder : c->read(folder_import::watchedFoldersProvider)->list())
      paths.push_back(folder.path);
    return paths;
  };
  // True when a watched folder that the import is busy with covers at least one of the paths.
  // Folders that aren't busy are skipped before their paths are compared.
  parts.scanRunning = [c](const std::vector<std::string>& paths) {
    const auto& state = c->read(folder_import::importControllerProvider)->state();
    for (const auto& folder : c->read(folder_import::watchedFoldersProvider)->list())
      if (state.isBusyWith(folder.id))
        for (const auto& path : paths)
          if (folder.covers(path)) return true;
    return false;
  };
  parts.extras = extras;
  parts.undo = &UndoStack::instance();
  parts.originalsChanged = [c] { c->read(originalsHereChangedProvider)->bump(); };
  parts.backUp = [c](std::vector<BackUpFile> files, std::string title) -> QCoro::Task<BackUpStart> {
    // The import has its own BackUpFile type, so the entries are moved over one by one; the list
    // came in by value and isn't needed afterwards.
    std::vector<folder_import::BackUpFile> handed;
    for (auto& file : files)
      handed.push_back({std::move(file.path), std::move(file.root), file.toFiles});
    auto controller = c->read(folder_import::importControllerProvider);
    auto backingUp = controller->backUpFiles(std::move(handed), std::move(title));
    auto result = co_await std::move(backingUp);
    co_return BackUpStart{result.operationId, result.waited, std::move(result.skippedRoots),
                          std::move(result.error)};
  };
  parts.deleteForGood = [c](std::vector<std::string> ids) -> QCoro::Task<> {
    auto actions = c->read(fileActionsProvider);
    // A silent return would look to the caller like a finished deletion, so missing actions are an
    // error.
    if (!actions) throw std::runtime_error("no library actions");
    co_await actions->deletePermanently(std::move(ids));
  };
  parts.restoreContents = [c, engine](std::vector<std::string> hashes) -> QCoro::Task<> {
    auto source = engine();
    // The caller knows contents by their hashes, while the library restores by file id, so the ids
    // are looked up first. If none match, the call ends without needing the library actions.
    auto ids = co_await onWorker([source, hashes] { return source->filesToRestore(hashes); });
    if (ids.empty()) co_return;
    auto actions = c->read(fileActionsProvider);
    if (!actions) throw std::runtime_error("no library actions");
    co_await actions->restore(std::vector<std::string>(ids.begin(), ids.end()));
  };
  check_ = std::make_unique<CheckFilesController>(std::move(parts));
  checkModel_ = std::make_unique<CheckFilesModel>(*check_, [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  });

  checkModel_->setPlaceLookup([c](std::string fileId) -> QCoro::Task<std::optional<LibraryPlace>> {
    auto db = c->read(databaseProvider);
    if (!db) co_return std::nullopt;
    co_return co_await onWorker([db, fileId] { return libraryPlaceOf(*db, fileId); });
  });
  checkModel_->setFileOpener(openFileWith);

  checkModel_->setLibraryOpener([c](std::optional<std::string> fileId, std::optional<std::string> folderId) {
    auto* router = AppRoot::instance().router();
    if (!router) return;
    // Without a file the target is a folder in the files area, and the folder id may be missing
    // too. With a file, the viewer opens on that file alone.
    if (!fileId) {
      files::openFilesAt(*c, std::move(folderId),
                         [router](const std::string& route) { router->push(route); });
      return;
    }
    ViewerArgs args;
    // The list holds one id, so 0 is the only index that fits.
    args.ids = {*fileId};
    args.index = 0;
    args.scope = TimelineScope::timeline();
    router->push("/viewer", std::move(args));
  });

  // The review shares the engine factory, pushFirst and the trash extras with the check above, so
  // a change to one of them affects both.
  CleanupReview::Parts review;
  review.unlocked = [live] { return live->unlocked; };
  review.engine = [engine] { return reviewRunnerOf(engine()); };
  review.folders = [c] {
    std::vector<library::OriginalsFolder> folders;
    // The flag is true only for a folder whose content isn't plain files and which isn't a
    // one-time import. A folder that fails either test is still listed, with false.
    for (const auto& folder : c->read(folder_import::watchedFoldersProvider)->list())
      folders.push_back(
          {folder.id, folder.path, folder.content != folder_import::FolderContent::files && !folder.oneTime});
    return folders;
  };
  review.pushFirst = pushFirst;
  review.extras = extras;
  review.deleteKv = [c](std::string key) -> QCoro::Task<> {
    auto db = c->read(databaseProvider);
    co_await onWorker([db, key] { sync::db::deleteKv(*db, key); });
  };
  review.originalsChanged = [c] { c->read(originalsHereChangedProvider)->bump(); };
  // The returned handle is what keeps the query object alive, so the review has to hold on to it
  // for as long as it wants to be told. Null means there was no database to watch.
  review.watch = [c](std::function<void()> changed) -> std::shared_ptr<void> {
    auto db = c->read(databaseProvider);
    if (!db) return nullptr;
    // The query runs once as it starts; only what changes after the survey calls for another.
    auto first = std::make_shared<bool>(true);
    // The query's own result is a constant that nobody reads. It exists for the four table names,
    // whose changes make it run again.
    return std::make_shared<ThrottledQuery>(throttledQuery<int>(
        *db, {"files", "source_items", "upload_queue", "outbox"}, [](sync::db::DbContext&) { return 0; },
        [first, changed](const int&) {
          if (std::exchange(*first, false)) return;
          changed();
        },
        [](std::exception_ptr) {}));
  };
  // Copied before the next line moves the parts away; the count of removed files further down
  // needs the same folder list.
  auto foldersOf = review.folders;
  review_ = std::make_unique<CleanupReview>(std::move(review));

  CheckFilesController* check = check_.get();
  CleanupReview* reviewer = review_.get();
  auto running = c->read(cleanupRunningProvider);
  connect(check, &CheckFilesController::stateChanged, this,
          [running, check] { running->setCheckBusy(check->state().busy()); });
  // A back up is followed until its operation has nothing queued or running; its files are then checked
  // again.
  connect(check, &CheckFilesController::stateChanged, this, [this, c, live, check] {
    // The state changes often during a check, so the subscription is touched only when the need
    // for it flips. If setting it up fails, backUps stays null and the next state change tries
    // again.
    const bool wanted = !check->backUpsInFlight().empty();
    if (wanted == (live->backUps != nullptr)) return;
    // The subscription goes before the database it reads from.
    live->backUps.reset();
    live->backUpDb.reset();
    if (!wanted) return;
    // Reading the provider may throw. That leaves the database null, and the back ups simply
    // aren't followed for now.
    try {
      live->backUpDb = c->read(databaseProvider);
    } catch (...) {
    }
    if (!live->backUpDb) return;
    live->backUps = std::make_unique<sync::db::PacedSubscription>(sync::db::watchOperationSummaries(
        *live->backUpDb, SystemClock::instance(), std::chrono::seconds(2),
        [this, check](const std::vector<sync::db::UploadOperationSummary>& summaries) {
          // An operation with 3 files pending and 1 working is entered as 4; a 0 says that nothing
          // of it is queued or running any more.
          std::map<int64_t, int64_t> unfinished;
          for (const auto& each : summaries)
            unfinished[each.operationId] = each.pending + each.working;
          // The summaries arrive on the database thread.
          QMetaObject::invokeMethod(this, [check, unfinished] { check->onOperations(unfinished); });
        },
        [](std::exception_ptr) {}));
  });
  connect(reviewer, &CleanupReview::stateChanged, this, [running, reviewer] {
    running->setReviewRunning(reviewer->state().phase == ReviewPhase::running);
  });
  removedHere_ = std::make_unique<RemovedHere>([engine, foldersOf]() -> QCoro::Task<RemovedHereFigures> {
    // The engine and the folder list are fetched before the hop, since both read the providers;
    // the worker gets only its own copies.
    auto runner = reviewRunnerOf(engine());
    auto folders = foldersOf();
    co_return co_await onWorker([runner, folders] {
      library::MacOriginals originals("cleanup-count");
      RemovedHereFigures figures;
      // An item with a reason has to stay, so only items without one are counted. The figure is
      // what could go, not all that was removed.
      for (const auto& item : originals.check(runner->listRemoved(), folders))
        if (!item.reason) {
          ++figures.count;
          figures.bytes += item.size;
        }
      return figures;
    });
  });
  CleanupHubModel::Actions hubActions;
  hubActions.open = [](const std::string& route) {
    if (auto* router = AppRoot::instance().router()) router->push(route);
  };
  hubActions.claimActive = [] {
    auto* router = AppRoot::instance().router();
    // True only while the hub's own page is the current one, and false without a router.
    return router && router->currentLocation() == "/settings/cleanup";
  };
  hub_ = std::make_unique<CleanupHubModel>(check, std::move(hubActions));
  CleanupHubModel* hub = hub_.get();
  RemovedHere* removedHere = removedHere_.get();
  // Missing figures are passed on as missing, so the hub drops old numbers instead of showing a
  // count that no longer holds.
  connect(removedHere, &RemovedHere::figuresChanged, this, [hub, removedHere] {
    const auto& figures = removedHere->figures();
    hub->setRemoved(figures ? std::optional(figures->count) : std::nullopt,
                    figures ? std::optional(figures->bytes) : std::nullopt);
  });
  // Counted only while the library is open: the session's listener counts again on unlocking.
  auto countAgain = [live, removedHere] {
    if (live->unlocked) removedHere->changed();
  };
  // The token stored here keeps the listener registered. A move to the trash or an undo bumps this
  // provider and so leads to a new count.
  live->originalsTold = c->read(originalsHereChangedProvider)->listen(countAgain);
  auto watched = c->read(folder_import::watchedFoldersProvider);
  auto showFolders = [hub](const folder_import::WatchedFolders::Folders& all) {
    std::vector<HubFolder> folders;
    for (const auto& folder : settings::storage::freeableFolders(all))
      folders.push_back({folder.id, folder.displayName, std::nullopt});
    hub->setFolders(std::move(folders));
  };
  // Fills the hub once by hand; the listener below takes care of later changes.
  showFolders(watched->list());
  // The folder list is an input to the count of removed files, so a change here also calls for a
  // new count.
  live->folders =
      watched->listen([showFolders, countAgain](const folder_import::WatchedFolders::Folders& all) {
        showFolders(all);
        countAgain();
      });
  live->freeable = container.listen(
      settings::storage::freeableSpaceProvider,
      [hub](const AsyncValue<std::optional<settings::storage::FreeableSpace>>& value) {
        // While a new value loads, the hub keeps the figure it has, which avoids a flicker to
        // nothing.
        if (value.isLoading()) return;
        if (!value.hasData() || !*value.value()) {
          // No folder qualifies, or the sizing failed: nothing to free there.
          hub->setFreeable(value.hasData() ? std::optional<int64_t>(0) : std::nullopt, {});
          return;
        }
        const auto& space = **value.value();
        hub->setFreeable(space.bytes, space.byFolder);
      },
      true);
  live->near = container.listen(
      bursts::nearGroupsProvider,
      [hub](const AsyncValue<duplicates::NearGroupList>& value) {
        if (!value.hasData() || !*value.value()) return;
        const auto& groups = **value.value();
        // A group with files of 5, 3 and 2 MB adds 5 MB, the sum after the first. A group of one
        // file adds nothing.
        int64_t bytes = 0;
        // What the groups would free: every member but the best one, which comes first.
        for (const auto& group : groups)
          for (size_t i = 1; i < group.files.size(); ++i)
            bytes += group.files[i].sizeBytes;
        hub->setNear(static_cast<int64_t>(groups.size()), bytes);
      },
      true);
  live->sized = container.listen(
      settings::storage::sizedItemsProvider,
      [hub](const AsyncValue<settings::storage::SizedItems>& value) {
        if (!value.hasData() || !*value.value()) return;
        // Stays empty when there are no items, so the hub can tell an empty library from one whose
        // largest item has 0 bytes.
        std::optional<int64_t> largest;
        for (const auto& item : **value.value())
          largest = std::max(largest.value_or(0), item.originalBytes);
        hub->setLargest(largest);
      },
      true);

  // Attached only after the controllers and the removed count exist, because the callback uses all
  // of them.
  live->session = container.listen(
      sessionProvider,
      [live, check, reviewer, removedHere](const AsyncValue<SessionState>& value) {
        // A value still loading or failed keeps the state it had.
        if (!value.value()) return;
        const auto kind = kindOf(*value.value());
        // Set before the calls below, since they may start work that asks the engine factory, and
        // that reads this flag.
        live->unlocked = kind == SessionStateKind::Unlocked;
        // The check is also told whether the session is exactly locked, because a session that
        // isn't unlocked may be in some other state as well. The review only needs to know whether
        // it is unlocked.
        check->sessionChanged(live->unlocked, kind == SessionStateKind::Locked);
        reviewer->sessionChanged(live->unlocked);
        if (live->unlocked)
          removedHere->changed();
        else
          removedHere->clear();
      },
      true);
  // The model keeps a reference to the review and reads its state at once, so the review must
  // already be there.
  reviewModel_ = std::make_unique<CleanupReviewModel>(*review_);
  reviewModel_->setFileOpener(openFileWith);
  reviewModel_->setCopy([](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  });
  FeatureScreens::instance().setModel(kCheckScreen, checkModel_.get());
  FeatureScreens::instance().setModel(kReviewScreen, reviewModel_.get());
  // One hub model serves both its own page and the row in the settings, so the two show the same
  // figures.
  FeatureScreens::instance().setModel(kHubScreen, hub_.get());
  FeatureScreens::instance().setModel(kSettingsRow, hub_.get());
  // Files dropped while Check files or the review is the current page are checked (or passed over), never
  // imported: the window's drop zone stands back.
  folder_import::DropClaims::instance().add({this, [] {
                                               auto* router = AppRoot::instance().router();
                                               if (!router) return false;
                                               const std::string location = router->currentLocation();
                                               return location == "/settings/cleanup/check" ||
                                                      location == "/settings/cleanup/removed";
                                             }});
}

CleanupWiring::~CleanupWiring() {
  // The claim is found by its owner, so the same pointer as in the constructor is passed and the
  // function can be null.
  folder_import::DropClaims::instance().remove({this, nullptr});
  // The pages let go of the models while these still exist; otherwise they would be left with
  // pointers to destroyed objects.
  FeatureScreens::instance().setModel(kCheckScreen, nullptr);
  FeatureScreens::instance().setModel(kReviewScreen, nullptr);
  FeatureScreens::instance().setModel(kHubScreen, nullptr);
  FeatureScreens::instance().setModel(kSettingsRow, nullptr);
  // The listeners hold raw pointers to the hub, the controllers and the live state. Closing them
  // here, before the members are destroyed, means that none can fire into a half-destroyed object,
  // whatever the order of the members.
  live_->backUps.reset();
  live_->backUpDb.reset();
  live_->session.close();
  live_->freeable.close();
  live_->near.close();
  live_->sized.close();
  live_->folders.reset();
  live_->originalsTold.reset();
}

}  // namespace ombrel::cleanup
