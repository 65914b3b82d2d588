/*
 * Connects the watched folders screen and the compare screen to the import, watch, session and
 * database services. The constructor builds the two models' callbacks, creates the models, fills
 * them with the current state and then registers them with FeatureScreens; later changes reach
 * them through signals and listeners. Most callbacks start coroutines that run on after the call,
 * so these take their arguments by value and hold shared pointers to what they work with. The
 * upload counts come from a database query that followQueue() replaces whenever the folders or the
 * session change.
 */
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/screens/watched_folders_wiring.h"

#include <QLocale>
#include <QPointer>
#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/throttled_query/throttled_query.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/screens/folder_compare_model.h"
#include "features/folder_import/screens/watched_folders_model.h"
#include "features/folder_import/watch/folder_watch_controller.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/library/cleanup/cleanup_providers.h"

namespace ombrel::folder_import {
namespace {

// These names tie the registered QML pages to the models set for them later. They stand above
// kRegistered because its initialiser uses them, and variables in one source file are initialised
// from top to bottom.
const QString kScreen = QStringLiteral("WatchedFoldersScreen");
const QString kCompareScreen = QStringLiteral("FolderCompareScreen");

// The screens are known as soon as the library loads.
const bool kRegistered = [] {
  FeatureScreens::instance().add(
      kScreen, QStringLiteral("qrc:/qt/qml/Ombrel/FolderImport/qml/WatchedFoldersScreen.qml"));
  FeatureScreens::instance().add(
      kCompareScreen, QStringLiteral("qrc:/qt/qml/Ombrel/FolderImport/qml/FolderCompareScreen.qml"));
  return true;
}();

// Called when a scan gave no result. The message appears if this folder is the busy one; for
// another cause nothing is shown here.
void scanBusyToast(ImportController& import, const std::string& id) {
  if (import.state().isBusyWith(id))
    showToast("A scan of this folder is running. Try again when it ends.", std::nullopt, ToastKind::error);
}

// Ends in one of three ways: with the result, with a CompareFailure's text for the person, or with
// neither after another exception, whose details go to the log.
QCoro::Task<> runComparison(ProviderContainer* container, std::string id,
                            std::function<void(std::optional<FolderComparison>, std::string)> done) {
  try {
    auto folder = container->read(watchedFoldersProvider)->byId(id);
    if (!folder) throw CompareFailure("This folder is no longer watched.");
    auto db = container->read(databaseProvider);
    auto index = container->read(scanIndexStoreProvider);
    auto access = container->read(folderAccessProvider);
    // The worker gets its own copies of the handles and of the folder, so it does not touch the
    // container, which is read before the wait.
    auto comparing = onWorker(
        [db, index, access, folder = *folder] { return compareWatchedFolder(*db, folder, *index, *access); });
    auto result = co_await std::move(comparing);
    done(std::move(result), {});
  } catch (const CompareFailure& failure) {
    done(std::nullopt, failure.what());
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kCompareLogScope, "comparing failed", error.what());
    done(std::nullopt, {});
  }
}

// Gives the content callback a task to return when there is no model left to ask.
QCoro::Task<std::optional<FolderContent>> noContent() {
  co_return std::nullopt;
}

// Scans the folder for the given paths alone, then says how many were queued. done() is called
// whether or not the scan gave a result, so the caller is not left waiting after a busy folder.
QCoro::Task<> queueMissingFiles(std::shared_ptr<ImportController> import, std::string id,
                                std::vector<std::string> paths, std::function<void()> done) {
  ScanRequest request;
  // The count is reported by the toast below.
  request.announce = false;
  request.scope = ScanScope{};
  request.scope->files = std::set<std::string>(paths.begin(), paths.end());
  auto scanning = import->scanFolder(id, request);
  auto result = co_await std::move(scanning);
  if (result)
    showToast(QLocale().toString(static_cast<qlonglong>(result->queued)).toStdString() +
              " queued for upload");
  else
    scanBusyToast(*import, id);
  done();
}

QCoro::Task<> bringBackFiles(std::shared_ptr<ImportController> import, std::string id,
                             std::optional<std::string> path, std::function<void()> done) {
  ScanRequest request;
  request.reimport = ReimportScope{};
  // With a path the request names that one file; without one the scope carries no paths, the same
  // as the reimport action sends for a whole folder.
  if (path) request.reimport->paths = std::set<std::string>{*path};
  auto scanning = import->scanFolder(id, request);
  auto result = co_await std::move(scanning);
  if (!result) scanBusyToast(*import, id);
  done();
}

using Queues = std::map<std::string, FolderQueue>;

// Each folder's queue rows by state, outside cancelled imports.
Queues readFolderQueues(sync::db::DbContext& context, const std::vector<WatchedFolder>& folders) {
  Queues out;
  for (const auto& folder : folders) {
    // The closing slash keeps neighbours out: "/data/Pics/" is the start of "/data/Pics/a.jpg" but
    // not of "/data/Pics2/a.jpg". A path that already ends in one, such as "/", is not given a
    // second.
    const std::string prefix = folder.path.ends_with('/') ? folder.path : folder.path + "/";
    // Creates the entry before any row is read, so a folder without uploads still gets its zeros.
    FolderQueue& queue = out[folder.id];
    for (auto& row :
         context.select(std::string("SELECT status, COUNT(*) FROM upload_queue WHERE source_kind = ? AND "
                                    "source_id >= ? AND source_id < ? AND ") +
                            sync::db::kNotCancelledFilter + " GROUP BY status",
                        {sync::db::DbValue(sourceKindFor(folder.content)), sync::db::DbValue(prefix),
                         sync::db::DbValue(rangeEnd(prefix))})) {
      const std::string status = sync::db::convertText(row.at(0));
      const int64_t count = sync::db::convertInteger(row.at(1), "count");
      // Duplicates count as done, rows in review are left out, and a status not named here counts
      // as working. With 3 pending, 4 done, 1 duplicate and 2 in review, the folder has 3 pending
      // and 5 done, and its tile reads "5 of 8 uploaded".
      if (status == sync::db::queue_status::pending)
        queue.pending += count;
      else if (status == sync::db::queue_status::done || status == sync::db::queue_status::duplicate)
        queue.done += count;
      else if (status == sync::db::queue_status::failed)
        queue.failed += count;
      else if (status != sync::db::queue_status::review)
        queue.working += count;
    }
  }
  return out;
}

// The ids are held by value because the callback that starts this returns at the first wait, while
// the loop still needs them.
QCoro::Task<> scanEach(std::shared_ptr<ImportController> import, std::vector<std::string> ids,
                       std::optional<ReimportScope> reimport) {
  for (const auto& id : ids) {
    ScanRequest request;
    request.reimport = reimport;
    std::string each = id;
    auto scanning = import->scanFolder(each, request);
    // The next folder's scan is not requested until this one has ended.
    co_await std::move(scanning);
  }
}

// Works through its own copy of the ids, one removal after another, as the scans do.
QCoro::Task<> removeEach(std::shared_ptr<ImportController> import, std::vector<std::string> ids) {
  for (const auto& id : ids) {
    std::string each = id;
    auto removing = import->removeFolder(each);
    co_await std::move(removing);
  }
}

// Puts the folder's failed uploads back to pending with their attempts at 0 and their error
// cleared, then has the uploads go on. Rows in other states are left alone by the last condition.
QCoro::Task<> retryFolder(std::shared_ptr<ImportController> import, std::shared_ptr<sync::db::LibraryDb> db,
                          WatchedFolder folder) {
  try {
    auto retrying = onWorker([db, folder] {
      // Picks the folder's rows by the same range as readFolderQueues(); the two must change
      // together, or a retry would reach other files than the tile counts.
      const std::string prefix = folder.path.ends_with('/') ? folder.path : folder.path + "/";
      db->call([&](sync::db::DbContext& context) {
        context.execute(
            "UPDATE upload_queue SET status = ?, attempts = 0, last_error = NULL, updated_ms = ? WHERE "
            "source_kind = ? AND source_id >= ? AND source_id < ? AND status = ?",
            {sync::db::DbValue(std::string(sync::db::queue_status::pending)),
             sync::db::DbValue(SystemClock::instance().nowMs()),
             sync::db::DbValue(sourceKindFor(folder.content)), sync::db::DbValue(prefix),
             sync::db::DbValue(rangeEnd(prefix)),
             sync::db::DbValue(std::string(sync::db::queue_status::failed))});
      });
    });
    // The rows have to be written before the uploads are drained, or the drain could miss them.
    co_await std::move(retrying);
    import->drainUploads();
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kImportLogScope, "retrying a folder's uploads failed", error.what());
  }
}

}  // namespace

// What the wiring keeps alive for the two models: the shared services, the listener handles and
// the queue query.
struct WatchedFoldersWiring::Live {
  std::shared_ptr<ImportController> import;
  std::shared_ptr<FolderWatchController> watch;
  std::shared_ptr<WatchedFolders> folders;
  std::shared_ptr<void> folderList;
  Subscription session;
  // Keeps the count of local originals, and its following of the app's returns to the front, alive.
  Subscription originalsHere;
  std::shared_ptr<const void> compareAgain;
  // The index the queue query reads, kept until the query is gone.
  std::shared_ptr<sync::db::LibraryDb> db;
  // Declared after db, so it is also destroyed before it, as members go in reverse order.
  ThrottledQuery queue;
  // Answers that come after the screens' models went are dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

WatchedFoldersWiring::WatchedFoldersWiring(ProviderContainer& container, ChannelRegistry* channels)
    : container_(container), live_(std::make_unique<Live>()) {
  // Without channels prompts_ stays empty. Choosing a folder then throws in pickFolder below, and
  // the model answers that with pickerFailed.
  if (channels) prompts_ = std::make_shared<library::DesktopHandOutPrompts>(*channels);
  (void)kRegistered;
  live_->import = container_.read(importControllerProvider);
  live_->watch = container_.read(folderWatchProvider);
  live_->folders = container_.read(watchedFoldersProvider);
  auto import = live_->import;
  auto folders = live_->folders;
  WatchedFoldersModel::Actions actions;
  // The question is the model's, made below.
  auto choose = std::make_shared<ChooseContent>();
  // The pointer is copied now and read when a folder is added, so the function put into it further
  // down is the one used.
  actions.addFolder = [import, choose](const std::string& path) { import->watchChosenFolder(path, *choose); };
  std::weak_ptr<library::HandOutPrompts> prompts = prompts_;
  // The captured pointer belongs to the lambda and not to the coroutine's frame, so it is locked
  // before the first wait. The lock then keeps the prompts alive until the chooser answers.
  actions.pickFolder = [prompts](std::string title) -> QCoro::Task<std::optional<std::string>> {
    auto held = prompts.lock();
    if (!held) throw library::FolderChooserUnavailable();
    auto path = co_await held->pickFolder(nullptr, title);
    // No path means the choice was cancelled, which the model passes over without a message.
    if (!path) co_return std::nullopt;
    co_return path->string();
  };
  actions.rescanAll = [import] { import->rescanAll(); };
  actions.pickerFailed = [](const std::string& text) {
    logMessage(LogLevel::warning, kImportLogScope, "the folder chooser did not open");
    showToast(text, std::nullopt, ToastKind::error);
  };
  // A plain rescan carries no reimport scope, while the reimport action below passes an empty one;
  // that is the difference between the two.
  actions.rescan = [import](const std::vector<std::string>& ids) { scanEach(import, ids, std::nullopt); };
  actions.reimport = [import](const std::string& id) { scanEach(import, {id}, ReimportScope{}); };
  actions.retryFailed = [this, import, folders](const std::string& id) {
    // The folder is looked up at the time of the tap; if it is gone from the list, there is
    // nothing to retry.
    auto folder = folders->byId(id);
    if (!folder) return;
    try {
      retryFolder(import, container_.read(databaseProvider), *folder);
    } catch (...) {
    }
  };
  actions.setWatchAutomatically = [folders](const std::string& id, bool watch) {
    try {
      // The change is made on the folder handed in by the store, so its other fields stay as they
      // are there.
      folders->update(id, [watch](WatchedFolder folder) {
        folder.watchAutomatically = watch;
        return folder;
      });
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kImportLogScope, "changing a folder failed", error.what());
    }
  };
  actions.remove = [import](const std::vector<std::string>& ids) { removeEach(import, ids); };
  FolderCompareModel::Actions compareActions;
  // The callbacks below take the container's address and a copy of the flag instead of this. The
  // container must outlive them.
  ProviderContainer* where = &container_;
  std::shared_ptr<bool> alive = live_->alive;
  compareActions.compare = [where, alive](
                               const std::string& id,
                               std::function<void(std::optional<FolderComparison>, std::string)> done) {
    // The comparison can end after the wiring is gone. Its answer is then dropped here, before it
    // reaches a model that no longer exists.
    runComparison(where, id, [alive, done](std::optional<FolderComparison> result, std::string error) {
      if (*alive) done(std::move(result), std::move(error));
    });
  };
  compareActions.queueMissing = [import, alive](const std::string& id, const std::vector<std::string>& paths,
                                                std::function<void()> done) {
    queueMissingFiles(import, id, paths, [alive, done] {
      if (*alive) done();
    });
  };
  compareActions.bringBack = [import, alive](const std::string& id, std::optional<std::string> path,
                                             std::function<void()> done) {
    bringBackFiles(import, id, path, [alive, done] {
      if (*alive) done();
    });
  };
  compareActions.reveal = [where](const std::string& path) {
    std::shared_ptr<LocalCopies> copies;
    try {
      copies = where->read(localFileLocatorProvider);
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kImportLogScope, "no local files to show", error.what());
      return;
    }
    copies->reveal(path);
  };
  compareActions.open = [](const std::string& location) {
    if (auto* router = AppRoot::instance().router()) router->push(location);
  };
  // Made before the other model, because that model's open action needs a pointer to it.
  compare_ = std::make_unique<FolderCompareModel>(std::move(compareActions));
  FolderCompareModel* compare = compare_.get();
  // Files of the folder may have gone or come back while the app was away: the comparison looks again.
  live_->originalsHere = container_.listen(originalsHereChangedProvider,
                                           [](const std::shared_ptr<library::OriginalsHereChanged>&) {});
  // The listener can be told of a change while the wiring is being torn down, so it checks the
  // flag before using the model.
  live_->compareAgain = container_.read(originalsHereChangedProvider)->listen([compare, alive] {
    if (*alive) compare->compareAgain();
  });

  const std::string comparePrefix = "/settings/folders/compare/";
  // The compare model gets its folder before the router moves on, so that the screen opens on the
  // right one. For "/settings/folders/compare/abc" the id is "abc"; other locations go straight to
  // the router.
  actions.open = [compare, comparePrefix, folders](const std::string& location) {
    if (location.starts_with(comparePrefix)) {
      const std::string id = location.substr(comparePrefix.size());
      compare->setFolder(folders->byId(id));
      compare->show(QString::fromStdString(id), QStringLiteral("."));
    }
    if (auto* router = AppRoot::instance().router()) router->push(location);
  };
  model_ = std::make_unique<WatchedFoldersModel>(std::move(actions));

  WatchedFoldersModel* model = model_.get();
  *choose = [model, alive](DroppedFolder folder) {
    // Completes the addFolder action: from here on an added folder can raise the question. Once
    // the wiring is gone the answer is none.
    return *alive ? model->chooseContent(std::move(folder)) : noContent();
  };
  auto showImport = [model, import] {
    model->setImport(import->state().scanning, import->state().reading, import->state().readingFound);
  };
  connect(import.get(), &ImportController::stateChanged, this, showImport);
  // The signal reports changes from now on, so the present state is shown by hand once. The watch
  // states and the folder list below are filled in the same way.
  showImport();
  connect(live_->watch.get(), &FolderWatchController::statesChanged, this,
          [model, watch = live_->watch] { model->setWatchStates(watch->states()); });
  model->setWatchStates(live_->watch->states());
  // The queue query works on a fixed copy of the folders, so a changed list needs a new query as
  // well as new tiles.
  live_->folderList = folders->listen([this, model](const WatchedFolders::Folders& list) {
    model->setFolders(list);
    followQueue();
  });
  model->setFolders(folders->list());
  // Locking or unlocking changes whether the database may be read, so the query is set up again
  // whenever the session changes.
  live_->session = container_.listen(
      sessionProvider, [this](const AsyncValue<SessionState>&) { followQueue(); }, true);
  // Comes last, when both models exist and hold their first state.
  FeatureScreens::instance().setModel(kScreen, model);
  FeatureScreens::instance().setModel(kCompareScreen, compare);
}

// The flag goes down first, so that answers arriving from here on are dropped. The screens then
// let go of the models before these are destroyed, the listeners end, and the query goes before
// the database it reads.
WatchedFoldersWiring::~WatchedFoldersWiring() {
  *live_->alive = false;
  FeatureScreens::instance().setModel(kScreen, nullptr);
  FeatureScreens::instance().setModel(kCompareScreen, nullptr);
  live_->session.close();
  live_->compareAgain.reset();
  live_->originalsHere.close();
  live_->folderList.reset();
  live_->queue = ThrottledQuery();
  live_->db.reset();
}

// Starts over on each call: the old query is dropped before its database, then a new one is made
// if the session is unlocked.
void WatchedFoldersWiring::followQueue() {
  live_->queue = ThrottledQuery();
  live_->db.reset();
  std::shared_ptr<sync::db::LibraryDb> db;
  // A session that is not unlocked and a provider that throws end the same way, with no database.
  try {
    auto value = container_.read(sessionProvider);
    if (value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked)
      db = container_.read(databaseProvider);
  } catch (...) {
  }
  if (!db) {
    // Clears the counts, so that tiles do not go on showing numbers from a database no longer
    // followed.
    model_->setQueues({});
    return;
  }
  live_->db = db;
  auto folders = standingFolders(live_->folders->list());
  WatchedFoldersModel* model = model_.get();
  // The folders are captured by value, so the query keeps to the list as it was at this call. A
  // failed read is logged and leaves the counts last shown in place.
  live_->queue = throttledQuery<Queues>(
      *db, sync::db::TableSet{"upload_queue", "upload_operations"},
      [folders](sync::db::DbContext& context) { return readFolderQueues(context, folders); },
      [model](const Queues& queues) { model->setQueues(queues); },
      [](std::exception_ptr) {
        logMessage(LogLevel::fine, kImportLogScope, "reading the folder queues failed");
      });
}

}  // namespace ombrel::folder_import
