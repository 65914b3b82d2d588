/*
 * Flattens the album tree into a sorted, indented list of entries and builds the picker's rows
 * from it. The index is made once for a given set of albums, with titles and paths already folded
 * for matching, so that each change of the search text only filters. The rows point into the
 * index's entries instead of copying them, so the index must outlive each list built from it and
 * must not be replaced while such a list is in use.
 */
#include "features/albums/screens/album_picker_list.h"

#include <algorithm>
#include <map>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/album_sort.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/screens/album_match.h"

namespace ombrel {

AlbumPickerIndex::AlbumPickerIndex(const std::vector<sync::db::CollectionRow>& albums,
                                   const sync::CollectionTree& tree, const std::set<std::string>& exclude) {
  // Rows by id, for looking up the tree's children. If an id came twice, emplace would keep the
  // first row.
  std::map<std::string, sync::db::CollectionRow> byId;
  for (const auto& album : albums)
    byId.emplace(album.id(), album);
  AlbumNameComparator order = albumNameComparator();
  // Walked without recursion: trees nested hundreds deep must not run the stack out.
  std::vector<std::vector<sync::db::CollectionRow>> levels;
  // The three vectors form one stack and grow and shrink together: the children of a level, the
  // next child to visit and the depth they are listed at.
  std::vector<size_t> positions;
  std::vector<int> depths;
  // Pushes the sorted children of `parent`. An id in the tree without a row in `albums` is
  // dropped, and its sub-albums with it, since they are never opened.
  auto open = [&](const std::optional<std::string>& parent, int depth) {
    std::vector<sync::db::CollectionRow> children;
    for (const auto& id : tree.childrenOf(parent))
      if (auto found = byId.find(id); found != byId.end()) children.push_back(found->second);
    std::sort(children.begin(), children.end(), [&](const auto& a, const auto& b) { return order(a, b); });
    levels.push_back(std::move(children));
    positions.push_back(0);
    depths.push_back(depth);
  };
  open(std::nullopt, 0);
  while (!levels.empty()) {
    auto& level = levels.back();
    size_t& at = positions.back();
    if (at == level.size()) {
      levels.pop_back();
      positions.pop_back();
      depths.pop_back();
      continue;
    }
    // The row is copied and the position advanced before open() is called: its push_back can move
    // the vectors' contents and leave `level` and `at` dangling.
    const sync::db::CollectionRow album = level[at++];
    const int depth = depths.back();
    const bool listed = !exclude.count(album.id());
    if (listed) {
      AlbumPickerEntry entry{album, depth, collectionTitle(album), collectionPath(tree, byId, album.id()),
                             {},    {}};
      entry.foldedTitle = albumMatchFold(entry.title);
      if (entry.path) entry.foldedPath = albumMatchFold(*entry.path);
      // The size before the push is the new entry's position. Positions stay right while entries_
      // grows, where pointers would not.
      positionOf_.emplace(album.id(), entries_.size());
      entries_.push_back(std::move(entry));
    }
    // Opening the children straight after their parent puts them right below it. An excluded
    // album's children are still listed, moved up to its depth: with A > B > C and B excluded, A
    // has depth 0 and C depth 1. To hide a whole branch, `exclude` must name each album in it.
    open(album.id(), listed ? depth + 1 : depth);
  }
}

// Null for an unknown or excluded album, which is how recent picks that can't be offered drop out
// of the list.
const AlbumPickerEntry* AlbumPickerIndex::find(const std::string& id) const {
  auto found = positionOf_.find(id);
  return found == positionOf_.end() ? nullptr : &entries_[found->second];
}

// An album can stand under "Recent" and again under "All albums"; the prefix keeps the two keys
// apart, as "recent-a1" and "a1". Other rows use their fixed names.
std::string albumPickerRowKey(const AlbumPickerRow& row) {
  if (row.kind != AlbumPickerRow::Kind::album || !row.entry) return row.name;
  return row.recent ? "recent-" + row.entry->album.id() : row.entry->album.id();
}

// A search leaves out the recent picks, so the default pick becomes the first match. Otherwise it
// is the first recent pick still in the index: with recents x, b and x deleted, it is b.
AlbumPickerList buildAlbumPickerList(const AlbumPickerIndex& index, const AlbumPickerConfig& config,
                                     const std::vector<std::string>& recents, std::string_view searchText) {
  using Kind = AlbumPickerRow::Kind;
  AlbumPickerList list;
  const AlbumQuery query(searchText);
  const bool searching = !searchText.empty();
  std::vector<const AlbumPickerEntry*> recent;
  if (!searching)
    for (const auto& id : recents)
      if (const auto* entry = index.find(id)) recent.push_back(entry);
  std::vector<const AlbumPickerEntry*> matching;
  for (const auto& entry : index.entries())
    if (query.matchesFolded(entry.foldedTitle, entry.foldedPath ? &*entry.foldedPath : nullptr))
      matching.push_back(&entry);
  if (!recent.empty())
    list.defaultPick = recent.front()->album.id();
  else if (!matching.empty())
    list.defaultPick = matching.front()->album.id();

  auto plain = [](Kind kind, const char* name, const char* text = "") {
    AlbumPickerRow row;
    row.kind = kind;
    row.name = name;
    row.text = text;
    return row;
  };
  if (config.allowNew) list.rows.push_back(plain(Kind::newAlbum, "new", "New album"));
  if (config.allowTopLevel) list.rows.push_back(plain(Kind::topLevel, "top", "Top level"));
  const bool listed = !index.entries().empty();
  // The divider needs something on both sides: a fixed row above and at least one album in the
  // index below.
  if (listed && (config.allowNew || config.allowTopLevel))
    list.rows.push_back(plain(Kind::divider, "divider"));
  if (!recent.empty()) {
    list.rows.push_back(plain(Kind::section, "section-recent", "Recent"));
    for (const auto* entry : recent) {
      AlbumPickerRow row = plain(Kind::album, "");
      row.entry = entry;
      row.recent = true;
      row.showsPath = true;
      list.rows.push_back(std::move(row));
    }
    list.rows.push_back(plain(Kind::section, "section-all", "All albums"));
  }
  if (listed && matching.empty()) list.rows.push_back(plain(Kind::message, "no-match", "No album matches."));
  // Shown only when something was excluded, since "other" would make no sense in a library without
  // albums.
  if (!listed && !config.exclude.empty())
    list.rows.push_back(plain(Kind::message, "no-other", "No other album yet."));
  list.rows.reserve(list.rows.size() + matching.size());
  for (const auto* entry : matching) {
    AlbumPickerRow row = plain(Kind::album, "");
    row.entry = entry;
    // Search hits stand without their parents around them, so an indent would say nothing; they
    // lie flat and show their path instead.
    row.depth = searching ? 0 : entry->depth;
    row.showsPath = searching;
    list.rows.push_back(std::move(row));
  }
  return list;
}

}  // namespace ombrel
