/*
 * Keeps a snapshot of the sorted rows, the album tree and the watched ids, refreshed by provider
 * subscriptions, and emits changed() so that the sidebar asks again. Questions such as albums()
 * and acceptsAlbumDrop() are answered from that snapshot, while totalCount() reads through the
 * container. Reads, writes, moves and new albums run as detached coroutines that end by logging
 * their own failures. A coroutine that has to come back to the source or its caller checks first
 * that the source still exists.
 */
#include "features/albums/sidebar/albums_sidebar_source.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/flows/album_move.h"
#include "features/albums/flows/album_move_flow.h"
#include "features/albums/writer/album_writer_providers.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {
namespace {

const ScopedLog kAlbumsSidebarLog("albums.sidebar");

// Work still in flight when the index closes fails with a closed-index error; that is expected and
// dropped, anything else becomes a warning.
void logUnlessClosed(const std::string& what, std::exception_ptr error) {
  if (!sync::db::isIndexClosed(error)) kAlbumsSidebarLog.w(what, error);
}

}  // namespace

AlbumsSidebarSource::AlbumsSidebarSource(ProviderContainer& container, Seams seams)
    : container_(container), seams_(std::move(seams)) {
  rowsWatch_ = container_.listen(
      sortedCollectionsProvider,
      [this](const AsyncValue<CollectionRows>& value) {
        // A value without data clears the rows, which makes albums() answer "not known yet"
        // instead of showing an old list.
        rows_ = value.hasData() ? *value.value() : nullptr;
        Q_EMIT changed();
      },
      true);
  treeWatch_ = container_.listen(
      collectionTreeProvider,
      [this](const AsyncValue<CollectionTreePtr>& value) {
        tree_ = value.hasData() ? *value.value() : nullptr;
        Q_EMIT changed();
      },
      true);
  watchedWatch_ = container_.listen(
      watchedAlbumIdsProvider,
      [this](const AsyncValue<WatchedAlbumIds>& value) {
        // The last set holds while it reloads or after a failed reload.
        if (!value.hasData()) return;
        watched_ = *value.value();
        Q_EMIT changed();
      },
      true);
  // The rows' numbers: a photo added to or taken from an album changes no row of the tree.
  summariesWatch_ = container_.listen(
      collectionSummariesProvider,
      [this](const AsyncValue<AlbumSummaries>& value) {
        // No number is stored here: the signal makes the sidebar call totalCount() again, which
        // reads the current one.
        if (value.hasData()) Q_EMIT changed();
      },
      true);
}

// The subscriptions' callbacks hold a bare `this`, so they are closed while the members they write
// to still exist. Coroutines in flight hold a weak pointer to alive_, which expires once the
// members are destroyed.
AlbumsSidebarSource::~AlbumsSidebarSource() {
  *alive_ = false;
  summariesWatch_.close();
  watchedWatch_.close();
  treeWatch_.close();
  rowsWatch_.close();
}

std::optional<std::vector<SidebarAlbum>> AlbumsSidebarSource::albums() const {
  // Nothing means the rows or the tree have not loaded; a loaded library without albums gives an
  // empty vector instead.
  if (!rows_ || !tree_) return std::nullopt;
  std::vector<SidebarAlbum> albums;
  albums.reserve(rows_->size());
  const auto& parents = tree_->parents();
  for (const auto& row : *rows_) {
    // The parents map has entries for nested albums only. With B inside A, B is found and gets A
    // as its parent, while A is not found and counts as top level.
    auto parent = parents.find(row.id());
    albums.push_back({row.id(), collectionTitle(row),
                      parent == parents.end() ? std::nullopt : std::optional(parent->second)});
  }
  return albums;
}

// The path names the ancestors without the album itself, so it is empty for a top-level album as
// well as before the tree has loaded.
std::vector<std::string> AlbumsSidebarSource::pathTo(const std::string& id) const {
  return tree_ ? tree_->pathTo(id) : std::vector<std::string>{};
}

int64_t AlbumsSidebarSource::totalCount(const std::string& id) const {
  try {
    return container_.read(albumTotalCountProvider(id));
  } catch (const std::exception&) {
    // A count that cannot be read shows as zero, so an exception never reaches the sidebar through
    // this call.
    return 0;
  }
}

// False for each album until the first set arrives.
bool AlbumsSidebarSource::watched(const std::string& id) const {
  return watched_ && watched_->contains(id);
}

// `done` is called only after a successful read and while the source lives. A failed read leaves
// it uncalled, so a caller must not wait for an answer.
void AlbumsSidebarSource::readExpanded(std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<bool> alive = alive_;
  // Everything the coroutine needs comes in as a parameter, because parameters are copied into its
  // frame. The lambda object itself is gone after this statement, so captures would dangle after
  // the first suspension.
  [](ProviderContainer* container, std::weak_ptr<bool> alive,
     std::function<void(std::optional<std::string>)> done) -> QCoro::Task<> {
    try {
      auto db = container->read(databaseProvider);
      auto reading = onWorker([db] { return sync::db::getKv(*db, kSidebarExpandedKey); });
      auto stored = co_await std::move(reading);
      // The source may have been destroyed during the wait, and `done` may refer to things that
      // went with it.
      if (!alive.expired()) done(std::move(stored));
    } catch (...) {
      logUnlessClosed("reading the expanded albums failed", std::current_exception());
    }
  }(&container_, alive, std::move(done));
}

// Needs no alive check: after the wait nothing of the source is touched, and the job carries its
// own copies of the database pointer and the text.
void AlbumsSidebarSource::writeExpanded(std::string text) {
  [](ProviderContainer* container, std::string text) -> QCoro::Task<> {
    try {
      auto db = container->read(databaseProvider);
      auto writing = onWorker([db, text] { db->putKv(kSidebarExpandedKey, text); });
      co_await std::move(writing);
    } catch (...) {
      logUnlessClosed("storing the expanded albums failed", std::current_exception());
    }
  }(&container_, std::move(text));
}

// The rows come in the order of `ids`, and an id without a row is skipped silently. Callers that
// need them all compare the sizes.
std::vector<sync::db::CollectionRow> AlbumsSidebarSource::rowsOf(const std::vector<std::string>& ids) const {
  std::vector<sync::db::CollectionRow> found;
  if (!rows_) return found;
  for (const auto& id : ids)
    for (const auto& row : *rows_)
      if (row.id() == id) found.push_back(row);
  return found;
}

bool AlbumsSidebarSource::acceptsAlbumDrop(const std::optional<std::string>& target,
                                           const std::vector<std::string>& dragged) const {
  if (!tree_ || dragged.empty()) return false;
  const auto rows = rowsOf(dragged);
  // One unknown id refuses the whole drop: dragging {"nope"} finds 0 rows for 1 id.
  if (rows.size() != dragged.size()) return false;
  // The qualified name is needed, since the member of the same name hides the free function.
  if (target) return ombrel::acceptsAlbumDrop(tree_.get(), *target, rows);
  // The header takes albums to the top level: only worth it when one of them is nested.
  for (const auto& id : dragged)
    if (tree_->parents().contains(id)) return true;
  return false;
}

void AlbumsSidebarSource::moveAlbums(const std::vector<std::string>& dragged,
                                     const std::optional<std::string>& target) {
  // Asked again here because the rows and the tree may have changed since the drop was last
  // checked.
  if (!acceptsAlbumDrop(target, dragged)) return;
  auto moving = moveAlbumsInto(container_, rowsOf(dragged), target);
  // The task is moved into the coroutine's frame, which keeps it alive until the move ends. Its
  // bool result is dropped; the wait is there to catch a failure.
  [](QCoro::Task<bool> task) -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      logUnlessClosed("moving albums failed", std::current_exception());
    }
  }(std::move(moving));
}

void AlbumsSidebarSource::addPhotos(const std::vector<std::string>& fileIds, const std::string& albumId) {
  if (fileIds.empty()) return;
  // The ids are copied into the frame, so the caller's vectors may go as soon as this returns.
  [](ProviderContainer* container, std::vector<std::string> ids, std::string albumId) -> QCoro::Task<> {
    try {
      auto actions = container->read(fileActionsProvider);
      co_await actions->addToCollection(std::move(ids), std::move(albumId));
    } catch (...) {
      logUnlessClosed("adding photos to an album failed", std::current_exception());
    }
  }(&container_, fileIds, albumId);
}

void AlbumsSidebarSource::addPhotosToPickedAlbum(const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  // The dialog context is read from the seams at the call, so the coroutine does not need the
  // source later.
  [](ProviderContainer* container, QObject* context, std::vector<std::string> ids) -> QCoro::Task<> {
    try {
      auto actions = container->read(fileActionsProvider);
      co_await actions->addToAlbum(context, std::move(ids));
    } catch (...) {
      logUnlessClosed("adding photos to an album failed", std::current_exception());
    }
  }(&container_, seams_.dialogContext, fileIds);
}

// Without a name dialog `done` gets nothing at once. Otherwise it is called only with the id of a
// new album: a cancelled dialog, an empty name or a failure ends without a call.
void AlbumsSidebarSource::createAlbum(std::function<void(std::optional<std::string>)> done) {
  if (!seams_.askName) return done(std::nullopt);
  std::weak_ptr<bool> alive = alive_;
  [](AlbumsSidebarSource* self, std::weak_ptr<bool> alive,
     std::function<void(std::optional<std::string>)> done) -> QCoro::Task<> {
    try {
      auto asking = self->seams_.askName("New album");
      auto name = co_await std::move(asking);
      // This check has to come before self->container_ is used below, as the source may be gone by
      // the time the dialog closes.
      if (alive.expired() || !name || name->empty()) co_return;
      const std::string chosen = *name;
      auto creating = withAlbumWriter<std::string>(
          self->container_, [chosen](AlbumWriter& writer) -> QCoro::Task<std::string> {
            // Creating blocks on key work and a transaction, so it runs on a worker. The reference
            // to the writer stays valid because the guard around this action holds the writer
            // until the action ends.
            auto made = onWorker([&writer, chosen] { return writer.create(chosen); });
            co_return co_await std::move(made);
          });
      auto id = co_await std::move(creating);
      // No id means the guard has caught a failure and already reported it with a toast.
      if (alive.expired() || !id) co_return;
      done(*id);
    } catch (...) {
      logUnlessClosed("making an album failed", std::current_exception());
    }
  }(this, alive, std::move(done));
}

void AlbumsSidebarSource::showMenu(const std::string& id, double x, double y, QObject* context) {
  if (!seams_.showMenu) return;
  const auto rows = rowsOf({id});
  // An album that has left the rows since the click opens no menu.
  if (rows.empty()) return;
  seams_.showMenu(context, rows.front(), QPointF(x, y));
}

}  // namespace ombrel
