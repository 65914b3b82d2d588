#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/album_stats.h"

namespace ombrel {

// The order of album lists.
enum class AlbumSort { name, newest, mostItems };

// The folded key album names sort by, on UTF-16 code units: full lower-casing, the table's letters
// taken apart and their marks dropped, then nine letters spelled out (ß → ss, æ → ae, ł → l, ...).
std::u16string albumSortKey(const std::string& title);

// Natural order of two keys: runs of digits compare as numbers, equal values by fewer leading zeros.
int naturalKeyCompare(std::u16string_view a, std::u16string_view b);

// The name order of one sort run: keys folded once per album; ties by title code units, then by id.
class AlbumNameComparator {
 public:
  bool operator()(const sync::db::CollectionRow& a, const sync::db::CollectionRow& b) {
    return compare(a, b) < 0;
  }
  int compare(const sync::db::CollectionRow& a, const sync::db::CollectionRow& b);

 private:
  const std::u16string& keyOf(const sync::db::CollectionRow& row);
  std::unordered_map<std::string, std::u16string> keys_;
};

inline AlbumNameComparator albumNameComparator() {
  return {};
}

// The albums in the chosen order. `stats` and `tree` count only for newest and most items; without a
// tree each album stands alone.
std::vector<sync::db::CollectionRow> sortCollections(std::vector<sync::db::CollectionRow> rows,
                                                     AlbumSort sort,
                                                     const std::map<std::string, CollectionStats>& stats,
                                                     const sync::CollectionTree* tree);

}  // namespace ombrel
