/*
 * Carries out a move of albums from the selection to the undo entry. It reads the collections on a
 * worker, plans the move, writes it through the album writer, and only then offers undo. The plan
 * yields two target lists over the same ids, one with the new parent and one with the old ones,
 * and redo and undo replay them through the same moveAll.
 */
#include "features/albums/flows/album_move_flow.h"

#include <map>
#include <memory>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/undo/undo_stack.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/flows/album_move.h"
#include "features/albums/writer/album_writer_providers.h"

namespace ombrel {

namespace {

// Every recorded album to its place in `targets`, each after a fresh cycle check.
QCoro::Task<std::optional<bool>> moveAll(
    ProviderContainer& container, std::vector<std::pair<std::string, std::optional<std::string>>> targets) {
  return withAlbumWriter<bool>(container, [targets](AlbumWriter& writer) -> QCoro::Task<bool> {
    AlbumWriter* albums = &writer;
    // The targets are copied into the worker's job, while the writer is passed by address and has
    // to stay alive until the await returns.
    co_await onWorker([albums, targets] {
      for (const auto& [id, parent] : targets)
        moveOneAlbum(albums->db(), albums->opWriter(), id, parent);
    });
    co_return true;
  });
}

}  // namespace

QCoro::Task<bool> moveAlbumsInto(ProviderContainer& container, std::vector<sync::db::CollectionRow> albums,
                                 std::optional<std::string> parentId) {
  auto db = container.read(databaseProvider);
  if (!db || albums.empty()) co_return false;
  const auto rows = co_await onWorker([db] {
    return db->call([&](sync::db::DbContext& context) { return context.selectRows(db->collections()); });
  });
  const sync::CollectionTree tree(rows);
  std::map<std::string, sync::db::CollectionRow> all;
  // The tree is built from all rows, but only live albums go in here, where the toast looks up the
  // target's title.
  for (const auto& row : rows)
    if (!row.deletedHlc()) all.emplace(row.id(), row);
  const AlbumMoveRecord record = planAlbumMove(tree, albums, parentId);

  std::vector<std::pair<std::string, std::optional<std::string>>> forward, back;
  for (const auto& [id, previous] : record.previous) {
    forward.emplace_back(id, parentId);
    back.emplace_back(id, previous);
  }
  // An empty result and false both count as not written, and then no undo entry is made.
  if (!(co_await moveAll(container, forward))) co_return false;

  auto entry = std::make_shared<UndoEntry>();
  entry->label = albumMoveLabel(record);
  // The entry keeps this plain pointer, so the container must outlive every undo and redo.
  ProviderContainer* owner = &container;
  entry->undo = [owner, back]() -> QCoro::Task<> { co_await moveAll(*owner, back); };
  entry->redo = [owner, forward]() -> QCoro::Task<> { co_await moveAll(*owner, forward); };
  // Holds the database and the ids by value, because it runs long after this coroutine has ended.
  entry->check = [db, ids = albumMoveCheckIds(record)]() -> QCoro::Task<std::optional<std::string>> {
    co_return co_await onWorker([db, ids] { return albumsGoneText(*db, ids); });
  };
  offerUndo(albumMoveToast(albums, record, all), entry);
  co_return true;
}

}  // namespace ombrel
