/*
 * Plans and writes moves of albums within the collection tree, and words the picker, the toast and
 * the undo label for them. planAlbumMove reduces a selection to the albums that really need a new
 * parent and keeps their old ones, and that record later feeds the toast, the label and the ids
 * for the undo check. moveOneAlbum does the writing and trusts no earlier plan: it reads the
 * collections again for each album. Throughout, a missing parent id stands for the top level.
 */
#include "features/albums/flows/album_move.h"

#include <algorithm>
#include <set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/writer/album_writer.h"

namespace ombrel {

namespace {

// An id the tree has no entry for gives the same answer as an album at the top level.
std::optional<std::string> liveParent(const sync::CollectionTree& tree, const std::string& id) {
  auto found = tree.parents().find(id);
  if (found == tree.parents().end()) return std::nullopt;
  return found->second;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

bool inside(const sync::CollectionTree& tree, const std::string& candidate, const std::string& album) {
  const auto below = tree.descendants(album);
  return std::find(below.begin(), below.end(), candidate) != below.end();
}

}  // namespace

AlbumMoveRecord planAlbumMove(const sync::CollectionTree& tree,
                              const std::vector<sync::db::CollectionRow>& albums,
                              const std::optional<std::string>& parentId) {
  // All ids are gathered first, because an ancestor may come later in the selection than the album
  // inside it.
  std::set<std::string> ids;
  for (const auto& album : albums)
    ids.insert(album.id());
  AlbumMoveRecord record;
  record.parentId = parentId;
  std::set<std::string> recorded;
  for (const auto& album : albums) {
    const auto path = tree.pathTo(album.id());
    const bool underMoved =
        std::any_of(path.begin(), path.end(), [&](const auto& up) { return ids.count(up); });
    // If album A and its child B are both moved into C, only A is recorded and B travels along
    // inside it. A repeated album is recorded once.
    if (underMoved || !recorded.insert(album.id()).second) continue;
    record.previous.emplace_back(album.id(), liveParent(tree, album.id()));
  }
  return record;
}

void moveOneAlbum(sync::db::LibraryDb& db, sync::OpWriter& writer, const std::string& id,
                  const std::optional<std::string>& parentId) {
  // Read again on each call, so a move written just before in the same batch is part of the tree
  // that the cycle check sees.
  const std::vector<sync::db::CollectionRow> rows =
      db.call([&](sync::db::DbContext& context) { return context.selectRows(db.collections()); });
  const sync::CollectionTree tree(rows);
  if (parentId && inside(tree, *parentId, id)) throw AlbumCycle();
  // Two empty parents compare equal, so moving a top-level album to the top level writes nothing.
  if (liveParent(tree, id) == parentId) return;
  writeCollectionMoved(writer, id, parentId);
}

std::optional<std::string> albumsGoneText(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    auto row = sync::db::collectionById(db, id);
    // A deleted album still has its row, so finding the row is not enough.
    if (!row || row->deletedHlc()) return std::string(kAlbumGone);
  }
  return std::nullopt;
}

std::vector<std::string> albumMoveCheckIds(const AlbumMoveRecord& record) {
  std::vector<std::string> ids;
  for (const auto& [id, previous] : record.previous)
    ids.push_back(id);
  // Albums that had no parent add nothing here, and siblings add the same parent id more than
  // once, which only repeats a lookup.
  for (const auto& [id, previous] : record.previous)
    if (previous) ids.push_back(*previous);
  if (record.parentId) ids.push_back(*record.parentId);
  return ids;
}

bool acceptsAlbumDrop(const sync::CollectionTree* tree, const std::string& targetId,
                      const std::vector<sync::db::CollectionRow>& dragged) {
  if (!tree) return false;
  return std::none_of(dragged.begin(), dragged.end(),
                      [&](const auto& album) { return inside(*tree, targetId, album.id()); });
}

AlbumMoveChoices albumMoveChoices(const sync::CollectionTree& tree,
                                  const std::vector<sync::db::CollectionRow>& albums) {
  AlbumMoveChoices choices;
  choices.title = albums.size() == 1 ? "Move " + quoted(collectionTitle(albums.front())) + " to"
                                     : "Move " + std::to_string(albums.size()) + " albums to";
  std::set<std::string> excluded;
  for (const auto& album : albums) {
    // The subtree of a moved album cannot hold it. The set keeps an id from being listed twice
    // when the selected albums are nested.
    for (const auto& below : tree.descendants(album.id()))
      if (excluded.insert(below).second) choices.excludedIds.push_back(below);
    if (liveParent(tree, album.id())) choices.offerTopLevel = true;
  }
  // For a single album its current parent is left out too, as moving there would change nothing.
  // Several albums may have different parents, so theirs stay on offer.
  if (albums.size() == 1)
    if (auto parent = liveParent(tree, albums.front().id()); parent && excluded.insert(*parent).second)
      choices.excludedIds.push_back(*parent);
  return choices;
}

std::string albumMoveToast(const std::vector<sync::db::CollectionRow>& albums, const AlbumMoveRecord& record,
                           const std::map<std::string, sync::db::CollectionRow>& allAlbums) {
  std::string target = "the top level";
  if (record.parentId)
    if (auto found = allAlbums.find(*record.parentId); found != allAlbums.end())
      target = quoted(collectionTitle(found->second));
  // The count comes from the record, so with three albums selected and one of them inside another
  // it says 2.
  const std::string what = albums.size() == 1 ? quoted(collectionTitle(albums.front()))
                                              : std::to_string(record.previous.size()) + " albums";
  return "Moved " + what + " to " + target;
}

std::string albumMoveLabel(const AlbumMoveRecord& record) {
  return record.previous.size() == 1 ? "Move album" : "Move albums";
}

}  // namespace ombrel
