#pragma once

// A library of 10,000 albums three levels deep (100 at the top, 10 inside each, 9 inside each of those),
// named from a list of words, for the benches of the album pickers and searches.
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/collections_g.h"

namespace ombrel::bench {

inline sync::db::CollectionRow albumRow(const std::string& id, const std::string& name,
                                        std::optional<std::string> parent) {
  sync::db::CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = "album";
  fields.name = name;
  fields.createdHlc = "h1";
  fields.parentId = std::move(parent);
  return sync::db::CollectionRow(fields);
}

inline std::vector<sync::db::CollectionRow> threeLevelAlbums(const std::vector<std::string>& words) {
  std::vector<sync::db::CollectionRow> rows;
  for (int a = 0; a < 100; ++a) {
    const std::string top = "t" + std::to_string(a);
    rows.push_back(albumRow(top, words[a % words.size()] + " " + std::to_string(2000 + a), std::nullopt));
    for (int b = 0; b < 10; ++b) {
      const std::string mid = top + "-" + std::to_string(b);
      rows.push_back(albumRow(mid, words[(a + b) % words.size()] + " day " + std::to_string(b), top));
      for (int c = 0; c < 9; ++c)
        rows.push_back(albumRow(mid + "-" + std::to_string(c),
                                words[(a + b + c) % words.size()] + " " + std::to_string(c * 7), mid));
    }
  }
  return rows;
}

}  // namespace ombrel::bench
