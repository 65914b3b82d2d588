#pragma once

// The album picker's list: the tree walked in name order with excluded albums' children in their place,
// the search over titles and paths, the recent picks and the default pick. Folded once per album set, so
// a keystroke only compares.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

struct AlbumPickerConfig {
  std::set<std::string> exclude;
  std::string title;
  bool allowTopLevel = false;
  bool allowNew = false;
};

// One offered album in tree order, with what the search compares.
struct AlbumPickerEntry {
  sync::db::CollectionRow album;
  int depth = 0;
  std::string title;
  std::optional<std::string> path;
  std::u16string foldedTitle;
  std::optional<std::u16string> foldedPath;
};

class AlbumPickerIndex {
 public:
  AlbumPickerIndex() = default;
  AlbumPickerIndex(const std::vector<sync::db::CollectionRow>& albums, const sync::CollectionTree& tree,
                   const std::set<std::string>& exclude);
  const std::vector<AlbumPickerEntry>& entries() const { return entries_; }
  // The listed entry of an id, or null.
  const AlbumPickerEntry* find(const std::string& id) const;

 private:
  std::vector<AlbumPickerEntry> entries_;
  std::map<std::string, size_t> positionOf_;
};

struct AlbumPickerRow {
  enum class Kind { newAlbum, topLevel, divider, section, message, album };
  Kind kind = Kind::album;
  // The kind's name for rows that are not albums ("new", "top", "section-recent", ...); see
  // albumPickerRowKey.
  const char* name = "";
  // Section label or message.
  const char* text = "";
  bool recent = false;
  const AlbumPickerEntry* entry = nullptr;
  int depth = 0;
  bool showsPath = false;
};

struct AlbumPickerList {
  std::vector<AlbumPickerRow> rows;
  std::optional<std::string> defaultPick;
};

// "recent-<id>" for recent picks, the id for the tree's rows, the name for the others.
std::string albumPickerRowKey(const AlbumPickerRow& row);

AlbumPickerList buildAlbumPickerList(const AlbumPickerIndex& index, const AlbumPickerConfig& config,
                                     const std::vector<std::string>& recents, std::string_view searchText);

}  // namespace ombrel
