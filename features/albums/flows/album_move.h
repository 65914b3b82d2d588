#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

inline constexpr const char* kAlbumInsideItself = "An album cannot go inside itself.";
inline constexpr const char* kAlbumGone = "an album it touched no longer exists.";

// A move refused at write time because the target lies inside the album.
class AlbumCycle : public std::runtime_error {
 public:
  AlbumCycle() : std::runtime_error(kAlbumInsideItself) {}
  std::string message() const { return what(); }
};

// The albums one move changes, each with the parent it had (none: the top level), in the given order.
struct AlbumMoveRecord {
  std::vector<std::pair<std::string, std::optional<std::string>>> previous;
  std::optional<std::string> parentId;
};

// Albums moved together with one of their ancestors stay inside it and are left out.
AlbumMoveRecord planAlbumMove(const sync::CollectionTree& tree,
                              const std::vector<sync::db::CollectionRow>& albums,
                              const std::optional<std::string>& parentId);

// Reads the collections afresh and refuses a parent inside the album (AlbumCycle); writes one op only
// when the live parent changes.
void moveOneAlbum(sync::db::LibraryDb& db, sync::OpWriter& writer, const std::string& id,
                  const std::optional<std::string>& parentId);

// Why an undo or redo of a move can no longer run: one of the albums is missing or deleted.
std::optional<std::string> albumsGoneText(sync::db::LibraryDb& db, const std::vector<std::string>& ids);

// The ids an undo check reads: the moved albums, their earlier parents and the new parent.
std::vector<std::string> albumMoveCheckIds(const AlbumMoveRecord& record);

// A drop of albums on a target: refused on the albums themselves and anything inside them.
bool acceptsAlbumDrop(const sync::CollectionTree* tree, const std::string& targetId,
                      const std::vector<sync::db::CollectionRow>& dragged);

// What the picker leaves out, and whether it offers the top level.
struct AlbumMoveChoices {
  std::string title;
  std::vector<std::string> excludedIds;
  bool offerTopLevel = false;
};
AlbumMoveChoices albumMoveChoices(const sync::CollectionTree& tree,
                                  const std::vector<sync::db::CollectionRow>& albums);

// "Moved "Rome" to the top level", and the undo entry's label.
std::string albumMoveToast(const std::vector<sync::db::CollectionRow>& albums, const AlbumMoveRecord& record,
                           const std::map<std::string, sync::db::CollectionRow>& allAlbums);
std::string albumMoveLabel(const AlbumMoveRecord& record);

}  // namespace ombrel
