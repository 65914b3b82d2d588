/*
 * Turns a suggested moment into an album and tells the user how it went. saveMomentAsAlbum drives
 * the flow: it asks for a name, has createMomentAlbum do the writing on a worker, then shows a
 * toast worded by savedAlbumText or saveErrorText. Only a successful save adds the moment's key to
 * the saved keys, so a failed or cancelled one leaves the suggestion in place.
 */
#include "features/moments/screens/moment_album.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/writer/album_writer_providers.h"
#include "features/library/actions/count_text.h"
#include "features/library/actions/db_file_actions.h"
#include "features/library/wiring/library_wiring.h"
#include "features/moments/index/moments_providers.h"

namespace ombrel {

namespace {

const ScopedLog& momentsLog() {
  static const ScopedLog value("moments");
  return value;
}

}  // namespace

std::string savedAlbumText(const SavedAlbum& saved) {
  const std::string quoted = "\"" + saved.name + "\"";
  if (saved.missing == 0) return itemsText(saved.added) + " saved to " + quoted + ".";
  // The total is rebuilt from both counts: 9 added and 3 missing read as "9 of 12 items".
  return std::to_string(saved.added) + " of " + itemsText(saved.added + saved.missing) + " saved to " +
         quoted + "; " + std::to_string(saved.missing) + " could not be opened on this device.";
}

std::string saveErrorText(const std::exception_ptr& error, const std::string& action) {
  if (!error) return "Could not " + action + ".";
  return storage::errorMessage(error, action);
}

// The view and name are taken by value because the coroutine uses them after suspending; the
// container is a reference and must outlive the task.
QCoro::Task<SavedAlbum> createMomentAlbum(ProviderContainer& container, MomentView view, std::string name) {
  // The subscription keeps the writer's provider listened to until the files have been added.
  auto hold = std::make_shared<Subscription>(container.listen(albumWriterProvider, [](const auto&) {}));
  auto writer = co_await container.future(albumWriterProvider);
  auto actions = container.read(dbFileActionsProvider);
  const std::vector<std::string> ids = view.moment.fileIds;
  // The album has to exist first, since adding the files needs its id.
  const std::string id = co_await onWorker([writer, name] { return writer->create(name); });
  const auto add = co_await onWorker([actions, ids, id] { return actions->addFilesToAlbumNow(ids, id); });
  hold->close();
  // Files already in the album count as added. Whatever is left over is missing: 5 ids with 4
  // added leave 1.
  const auto added = static_cast<int64_t>(add.added.size() + add.already.size());
  co_return SavedAlbum{id, name, added, static_cast<int64_t>(ids.size()) - added};
}

QCoro::Task<> saveMomentAsAlbum(QObject* context, ProviderContainer& container, MomentView view) {
  auto router = container.read(routerProvider);
  SavedMomentKeys& saved = container.notifier(savedMomentKeysProvider);
  const auto name = co_await askAlbumName(context, "Save as album", "Save", momentAlbumName(view));
  if (!name) co_return;
  std::optional<SavedAlbum> album;
  std::exception_ptr failure;
  try {
    album = co_await createMomentAlbum(container, view, *name);
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is logged and shown here, then the task ends normally, so the caller sees no
  // exception from it.
  if (failure) {
    momentsLog().w("saving a moment as an album failed", failure);
    showToast(saveErrorText(failure, "save the album"), std::nullopt, ToastKind::error);
    co_return;
  }
  saved.add(momentKey(view.moment));
  const std::string id = album->collectionId;
  // The action copies the router pointer and id, as it may run long after this coroutine has
  // finished.
  showToast(savedAlbumText(*album), ToastAction{"Open", [router, id] {
                                                  if (router) router->push("/album/" + id);
                                                }});
}

}  // namespace ombrel
