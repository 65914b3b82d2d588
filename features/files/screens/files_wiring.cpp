/*
 * Joins the Files page to the open library. Each library delivered by databaseProvider runs
 * make(), which drops the previous controller, fills a FilesScreenServices with callbacks into the
 * container and hands a new controller to the page and to the sidebar drop target. The folder
 * shown lives in filesFolderProvider, so the controller writes it there and hears of it again
 * through a subscription. The index and the waiting files are followed between watch(true) and
 * watch(false). The subscriptions hold the controller by raw pointer, so the order of closing and
 * destroying matters.
 */
#include "features/files/screens/files_wiring.h"

#include <QMetaObject>
#include <QPointer>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/oplog/op.h"
#include "features/albums/writer/album_writer_providers.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/files/area/files_folder.h"
#include "features/files/index/files_providers.h"
#include "features/files/index/files_queries.h"
#include "features/folder_import/drops/drop_target.h"
#include "features/stores/records/store_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/trash/only/only_in_library.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::files {

namespace {

const QString kFilesScreen = QStringLiteral("FilesScreen");
// The sidebar's Files item: rows dragged onto it move to the top level, through the screen's controller.
const QString kSidebarDrop = QStringLiteral("SidebarDrop /files");
const ScopedLog kWiringLog("files");

// The lambda runs while the program's globals are set up, so both screens are known without a call
// from elsewhere. The two names must stay above it, since globals of one source file are
// initialised from top to bottom.
const bool kFilesRegistered = [] {
  FeatureScreens::instance().add(kFilesScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Files/qml/FilesScreen.qml"));
  FeatureScreens::instance().add(kSidebarDrop,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Files/qml/FilesSidebarDrop.qml"));
  return true;
}();

// The trash question of plain files, asked through the screen's page.
class PageQuestion final : public library::HandoffQuestion {
 public:
  explicit PageQuestion(QPointer<FilesScreenController> controller) : controller_(std::move(controller)) {}
  QCoro::Task<bool> confirm(QObject*, ActionQuestion question) override {
    // A page that has gone away cannot be asked, and that counts as a no.
    if (!controller_) co_return false;
    co_return co_await controller_->askConfirmation({question.title, question.confirmLabel, question.text},
                                                    true);
  }

 private:
  // Becomes null by itself when the controller is destroyed, which is what confirm() tests.
  QPointer<FilesScreenController> controller_;
};

}  // namespace

FilesScreenWiring::FilesScreenWiring(ProviderContainer& container, FilesMoveHooks hooks)
    : container_(container), hooks_(std::move(hooks)) {
  // Files dropped on the window while a Files page shows land in the folder it holds.
  auto* box = &container_;
  // Two kinds of empty answer: nullopt says no Files page is showing, while a FolderKey that is
  // itself empty stands for the top level of Files.
  folder_import::DropTargetModel::setFilesShown([box]() -> std::optional<FolderKey> {
    auto* router = AppRoot::instance().router();
    if (!router) return std::nullopt;
    const std::string location = router->currentLocation();
    // The character after the prefix matters: "/files", "/files/x" and "/files?x" count as the
    // Files page, while "/filesystem" does not.
    if (location != "/files" && !location.starts_with("/files/") && !location.starts_with("/files?"))
      return std::nullopt;
    return box->read(filesFolderProvider);
  });
  // The controller follows the index: a new library (or none) makes it again.
  database_ = container_.listen(
      databaseProvider, [this](const std::shared_ptr<sync::db::LibraryDb>&) { make(); }, true,
      [this](std::exception_ptr) {
        FeatureScreens::instance().setModel(kFilesScreen, nullptr);
        FeatureScreens::instance().setModel(kSidebarDrop, nullptr);
        index_.close();
        waiting_.close();
        controller_.reset();
      });
}

FilesScreenWiring::~FilesScreenWiring() {
  // The drop target keeps this callback beyond the wiring's life and it points into the container,
  // so it is taken back first.
  folder_import::DropTargetModel::setFilesShown({});
  // Closed ahead of the other subscriptions, so that a library change cannot run make() while the
  // rest is taken down.
  database_.close();
  folder_.close();
  index_.close();
  waiting_.close();
  FeatureScreens::instance().setModel(kFilesScreen, nullptr);
  FeatureScreens::instance().setModel(kSidebarDrop, nullptr);
  controller_.reset();
}

void FilesScreenWiring::make() {
  // The screens let go of the old controller first, then the subscriptions that point at it close,
  // and only then is it destroyed.
  FeatureScreens::instance().setModel(kFilesScreen, nullptr);
  FeatureScreens::instance().setModel(kSidebarDrop, nullptr);
  index_.close();
  waiting_.close();
  folder_.close();
  // The new controller starts out unwatched, so no index is loaded for it until it calls
  // watch(true).
  watching_ = false;
  controller_.reset();
  auto* box = &container_;
  FilesScreenServices s;
  // Writes the provider and does not touch the controller; the folder_ listener below carries the
  // new value back to it.
  s.setFolder = [box](FolderKey folder) { box->notifier(filesFolderProvider).set(std::move(folder)); };
  s.createFolder = [box](std::string name, FolderKey parent) -> QCoro::Task<> {
    co_await withAlbumWriter<bool>(*box, [name, parent](AlbumWriter& writer) -> QCoro::Task<bool> {
      // The worker's lambda borrows name, parent and writer by reference. That holds because the
      // coroutine waits here until the worker is done.
      co_await onWorker([&] { writer.create(name, kFileFolderKind, parent); });
      co_return true;
    });
  };
  s.renameFolder = [box](std::string id, std::string name) -> QCoro::Task<> {
    co_await withAlbumWriter<bool>(*box, [id, name](AlbumWriter& writer) -> QCoro::Task<bool> {
      co_await onWorker([&] { writer.rename(id, name); });
      co_return true;
    });
  };
  s.renameFile = [box](std::string id, std::string name) -> QCoro::Task<MetadataWriteResult> {
    auto actions = box->read(fileActionsProvider);
    // The patch is made from the new name alone; the current metadata passed in is ignored.
    co_return co_await actions->writeMetadata(
        id, [name](const Json&) -> std::optional<Json> { return fileNamePatch(name); });
  };
  s.unqueue = [box](std::vector<int64_t> ids) -> QCoro::Task<int64_t> {
    auto canceller = box->read(uploadCancellerProvider);
    co_return co_await onWorker([canceller, ids] { return canceller->cancel(ids); });
  };
  // Runs in a fixed order: the folders' uploads leave the queue, then files are taken out of their
  // folders, then the folders in outright are deleted.
  s.removeFolders = [box](FilesDeletion plan, std::vector<std::string> outright) -> QCoro::Task<> {
    auto canceller = box->read(uploadCancellerProvider);
    std::vector<std::string> doomed(plan.folderSet.begin(), plan.folderSet.end());
    // Every unfinished row of those folders leaves the queue, uploads in flight too.
    if (!doomed.empty()) co_await onWorker([canceller, doomed] { canceller->cancelCollections(doomed); });
    co_await withAlbumWriter<bool>(*box, [plan, outright](AlbumWriter& writer) -> QCoro::Task<bool> {
      co_await onWorker([&] {
        // For removals {A: [f1, f2]} and outright [A], this writes the removal of f1 from A, then
        // of f2 from A, and after them the deletion of A.
        for (const auto& [folderId, fileIds] : plan.removals)
          for (const auto& fileId : fileIds) {
            auto op = std::make_shared<sync::FileRemovedFromCollection>();
            op->fileId = fileId;
            op->collectionId = folderId;
            writer.opWriter().write(std::move(op));
          }
        for (const auto& id : outright)
          writeCollectionDeleted(writer.opWriter(), id);
      });
      co_return true;
    });
  };
  s.trashFiles = [box](std::vector<std::string> ids) -> QCoro::Task<> {
    auto actions = box->read(fileActionsProvider);
    co_await actions->trash(std::move(ids));
  };
  s.onlyInLibraryNote = [box](std::vector<std::string> ids) -> QCoro::Task<std::optional<std::string>> {
    if (ids.empty()) co_return std::nullopt;
    // Counted before ids is moved into the check, after which its size could no longer be relied
    // on.
    const auto total = static_cast<int64_t>(ids.size());
    auto check = box->read(trash::onlyInLibraryProvider);
    const auto found = co_await check(std::move(ids));
    if (found.count == 0) co_return std::nullopt;
    co_return trash::onlyInLibraryNote(found.count, total, found.days);
  };
  s.queuedIds = [box](std::vector<std::string> collectionIds) -> QCoro::Task<std::vector<int64_t>> {
    auto db = box->read(databaseProvider);
    // The lambda holds its own shared pointer, so the library object stays alive until the query
    // ends, even if the provider changes meanwhile.
    co_return co_await onWorker([db, collectionIds] { return loadQueuedIds(*db, collectionIds); });
  };
  // The hooks are looked up when a command runs, not when the controller is made, so setHooks()
  // also takes effect for a controller that already exists.
  s.pickMoveTarget = [this](FilesMoveRequest request) {
    if (hooks_.pick) hooks_.pick(controller_.get(), std::move(request));
  };
  s.move = [this](FilesMoveRequest request, FolderKey target) {
    if (hooks_.move) hooks_.move(std::move(request), std::move(target));
  };
  s.addFiles = [this](FolderKey folder) -> QCoro::Task<std::optional<AddFilesOutcome>> {
    if (!hooks_.addFiles) co_return std::nullopt;
    co_return co_await hooks_.addFiles(std::move(folder));
  };
  s.keepIn = [this](KeepInTarget target) {
    if (hooks_.keepIn) hooks_.keepIn(std::move(target));
  };
  s.openElsewhere = [box](std::string id) {
    auto actions = box->read(fileActionsProvider);
    (void)actions->openElsewhere(nullptr, std::move(id));
  };
  s.push = [](std::string route) {
    if (auto* router = AppRoot::instance().router()) router->push(route);
  };
  s.copy = [box](std::vector<std::string> ids) {
    (void)box->read(photoHandoffProvider)->copyFiles(nullptr, std::move(ids), false, false);
  };
  s.saveCopies = [box](std::vector<std::string> ids) {
    (void)box->read(fileActionsProvider)->exportFiles(nullptr, std::move(ids));
  };
  s.severalStores = [box] {
    // The page gets a plain false when the provider throws, instead of an exception out of a
    // simple question.
    try {
      return box->read(stores::severalStoresProvider);
    } catch (const std::exception&) {
      return false;
    }
  };
  // The toast and trash callbacks need the controller, yet they are moved into its constructor
  // before it exists. They share this holder instead, which is filled in right after construction.
  auto page = std::make_shared<QPointer<FilesScreenController>>();
  s.toast = [page](std::string text, bool error, std::optional<std::string> action) {
    std::optional<ToastAction> pressed;
    if (action)
      pressed = ToastAction{*action, [page, label = QString::fromStdString(*action)] {
                              // A toast can outlast its page; the pointer is then null and
                              // pressing the button does nothing.
                              if (*page) (*page)->toastAction(label);
                            }};
    showToast(text, std::move(pressed), error ? ToastKind::error : ToastKind::info);
  };
  s.sweepDropInbox = [box] {
    auto db = box->read(databaseProvider);
    // Handed to the coroutine below as parameters along with db. Parameters are copied into the
    // coroutine's frame and last as long as it does, whereas captures would go with the temporary
    // lambda.
    const DropInbox inbox(box->read(appDirsProvider));
    (void)[](std::shared_ptr<sync::db::LibraryDb> db, DropInbox inbox)->QCoro::Task<> {
      // Nobody awaits this task, so a failure has to be caught and logged here or it would pass
      // unnoticed.
      try {
        co_await onWorker([&] { inbox.sweep(*db, SystemClock::instance()); });
      } catch (const std::exception& error) {
        kWiringLog.d(std::string("sweeping the drop inbox stopped: ") + typeid(error).name());
      }
    }
    (db, inbox);
  };
  s.watch = [this](bool shown) { watch(shown); };
  // Plain files alone ask only when some exist nowhere but in the library.
  s.confirmTrash = [box, page](std::vector<std::string> ids) -> QCoro::Task<bool> {
    // Lives in this coroutine's frame, so it is still there while the user thinks about the
    // answer.
    PageQuestion question(*page);
    co_return co_await duplicates::confirmTrash(*box, QPointer<QObject>(page->data()), std::move(ids),
                                                question);
  };
  s.reload = [box] { box->invalidate(filesIndexProvider); };
  controller_ = std::make_unique<FilesScreenController>(std::move(s));
  auto* controller = controller_.get();
  *page = controller;
  // Hands over the current folder directly; the listener that follows brings the later changes.
  controller_->setFolder(container_.read(filesFolderProvider));
  folder_ = container_.listen(filesFolderProvider,
                              [controller](const FolderKey& folder) { controller->setFolder(folder); });
  // The controller is also the context object, so the connection ends with it.
  QObject::connect(controller, &FilesScreenController::waitingKeyChanged, controller,
                   [this] { followWaiting(); });
  // Published last, so the screens first meet a controller that already has its folder and its
  // listeners.
  FeatureScreens::instance().setModel(kFilesScreen, controller_.get());
  FeatureScreens::instance().setModel(kSidebarDrop, controller_.get());
}

void FilesScreenWiring::watch(bool shown) {
  if (!controller_) return;
  // Set before followWaiting() is called below, because that returns early while watching_ is
  // false.
  watching_ = shown;
  if (!shown) {
    index_.close();
    waiting_.close();
    return;
  }
  auto* controller = controller_.get();
  index_ = container_.listen(
      filesIndexProvider,
      [controller](const AsyncValue<FilesIndexPtr>& value) {
        // A value with neither an error nor an index, such as one still loading, matches no branch
        // and leaves the page as it was.
        if (value.hasError())
          controller->setIndexError(value.error());
        else if (value.hasData() && *value.value())
          controller->setIndex(*value.value());
      },
      true);
  followWaiting();
}

// Runs when watching starts and at each change of the waiting key. It closes the old subscription
// before any early return, so a hidden page or an empty key ends with none.
void FilesScreenWiring::followWaiting() {
  waiting_.close();
  if (!controller_ || !watching_) return;
  auto* controller = controller_.get();
  // Copied into the listener and passed back with the rows, so the controller can tell which key
  // they belong to.
  const std::string key = controller->waitingKey();
  if (key.empty()) return;
  waiting_ = container_.listen(
      filesWaitingProvider(key),
      [controller, key](const AsyncValue<WaitingPlainFiles>& value) {
        // While they have not arrived, or failed, the folder lists none.
        controller->setWaiting(key, value.hasData() ? value.value() : std::nullopt);
      },
      true);
}

}  // namespace ombrel::files
