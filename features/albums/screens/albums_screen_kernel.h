#pragma once

// The albums screen's rules, without a window: grid columns, pointer selection with its anchor, the key
// table and the search over every album.

#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

// (width - 32) / 170 rounded half away from zero, held between 2 and 8.
int albumGridColumns(double width);
inline constexpr double kAlbumTileAspect = 0.78;
inline constexpr double kAlbumGridGap = 12;
inline constexpr double kAlbumGridMargin = 16;

// The selected ids in the order they were added, and the anchor of shift ranges (the album last
// toggled), which outlives clearing.
class AlbumSelection {
 public:
  const std::vector<std::string>& ids() const { return ids_; }
  const std::optional<std::string>& anchor() const { return anchor_; }
  bool empty() const { return ids_.empty(); }
  bool contains(const std::string& id) const;
  // The selected shown albums, in shown order.
  std::vector<std::string> shownSelected(const std::vector<std::string>& shown) const;

  void toggle(const std::string& id);
  // Adds everything between the anchor and the id when both are shown, else toggles the id.
  void extendTo(const std::string& id, const std::vector<std::string>& shown);
  // Every shown album; the anchor stays.
  void selectAll(const std::vector<std::string>& shown);
  void clear() { ids_.clear(); }
  // Ids that left the shown level leave the selection; true when it changed.
  bool keepOnly(const std::vector<std::string>& shown);

 private:
  std::vector<std::string> ids_;
  std::optional<std::string> anchor_;
};

// What a primary tap on a tile does.
enum class AlbumTapResult { open, toggled, extended };
AlbumTapResult tapAlbum(AlbumSelection& selection, const std::string& id, bool shift, bool command,
                        const std::vector<std::string>& shown);

struct AlbumsKey {
  int key = 0;  // Qt::Key
  std::string text;
  bool command = false;  // Control (or Meta)
  bool alt = false;
  bool shift = false;
};

struct AlbumsKeyState {
  size_t selected = 0;  // selected shown albums
  bool hasFocused = false;
  bool shownEmpty = true;
};

enum class AlbumsKeyAction {
  ignored,
  consumed,  // taken without an action
  clearSelection,
  selectAll,
  newAlbum,
  move,
  merge,
  openSearch,  // with the typed character
  toggleFocused,
  remove,
  rename,
};

// The list's key table, in its order. A key that is not consumed goes on to the shell.
AlbumsKeyAction albumsKeyAction(const AlbumsKey& key, const AlbumsKeyState& state);

// Every album whose title holds the query, then every album whose path does, each in the given order.
struct AlbumSearchResult {
  sync::db::CollectionRow album;
  std::optional<std::string> path;
};
std::vector<AlbumSearchResult> albumSearchResults(const std::vector<sync::db::CollectionRow>& sorted,
                                                  const sync::CollectionTree& tree, const std::string& typed);

// "3 selected".
std::string albumsSelectedTitle(size_t count);

}  // namespace ombrel
