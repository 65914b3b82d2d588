/*
 * Builds a small in-memory picture of a library and runs filter sets against it through real SQL.
 * SeededLibrary fills the index with files and with the device, upload, store and collection rows
 * that refer to them by id. A test then passes its index with a base and filters to idsFor, which
 * gets the statement and its values from gridSql and answers the matching ids in order. The values
 * vector is shared along that path, so it must be filled in the order of the placeholders.
 */
#pragma once

#include <string>
#include <vector>

#include "core_sync/src/db/query_rows.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"

namespace ombrel::testing {

using Ids = std::vector<std::string>;
using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// The grid repository's statement shape: the base's clauses, then the filters, newest first.
inline std::string gridSql(const GridBase& base, const SearchFilters& filters, std::vector<DbValue>& values) {
  // The base must bind before the filters do, because its placeholders come first in the finished
  // statement.
  auto [from, where] = base.fromWhere(values);
  std::string sql = "SELECT f.id FROM " + from + " WHERE " + where;
  filters.appendWhere(sql, values);
  // The id breaks ties in capture time, which keeps the order fixed: c1 and l1 share 5000, so c1
  // comes first.
  return sql + " ORDER BY f.capture_ms DESC, f.id ASC";
}

inline Ids idsFor(TestIndex& index, const GridBase& base, const SearchFilters& filters) {
  std::vector<DbValue> values;
  auto sql = gridSql(base, filters, values);
  Ids ids;
  index->call([&](DbContext& context) {
    for (const auto& row : context.select(sql, values))
      ids.push_back(sync::db::convertText(row["id"]));
  });
  return ids;
}

// The fixed part is 20 characters long (14 + 1 + 4 + 1), so the device begins at character 21,
// where the origin filter's substr(f.created_hlc, 21) reads it.
inline std::string hlcOf(const std::string& device) {
  return "00000000001000-0000-" + device;
}

// One of each thing a filter tells apart, newest first by id order below.
struct SeededLibrary {
  TestIndex index;
  SeededLibrary() {
    add("p1", 9000,
        "meta_json = '{\"cameraMake\":\"Apple\",\"cameraModel\":\"iPhone 15\",\"rating\":4}', "
        "favorite = 1, lat = 1.5, lon = 2",
        "devA");
    add("p2", 8000, "file_name = 'Screenshot 1.png', meta_json = '{\"rating\":2}'", "devB");
    // A video named like a screenshot, beside the still image p2 with a similar name, so name and
    // kind can be told apart.
    add("v1", 7000, "kind = 'video', file_name = 'Screenshot.mov'", "devA");
    add("r1", 6000, "kind = 'raw', meta_json = '{\"cameraMake\":\"Canon\",\"cameraModel\":\"Canon EOS R5\"}'",
        "devB");
    // l1 and c1 share a pair id and a capture time, but only c1 is marked as the clip.
    add("l1", 5000, "pair_id = 'P'", "devB");
    add("c1", 5000, "pair_id = 'P', pair_role = 'clip', kind = 'video'", "devB");
    add("m1", 4000, "meta_json = '{\"ext\":{\"motionPhoto\":{\"v\":1}}}'", "devB");
    add("ch1", 3000, "meta_json = '{\"ext\":{\"chat\":{\"app\":\"WhatsApp\"}}}'", "devB");
    add("sh1", 2000, "", "devB");
    add("lk1", 1000, "", "devB");
    // Malformed on purpose of contrast: the make is a number, and 'short' has fewer than 21
    // characters, so the device part read from it is empty.
    add("n1", 500, "meta_json = '{\"cameraMake\":5,\"cameraModel\":\"X\"}', created_hlc = 'short'", "");
    add("gone", 400, "trashed_ms = 1", "devA");
    index.exec("INSERT INTO devices (id, name, is_self) VALUES ('devA', 'Mac', 1), ('devB', '', 0)");
    index.exec(
        "INSERT INTO upload_operations (id, kind, name, created_ms) VALUES (1, 'share', 's', 0), "
        "(2, 'link', 'l', 0), (3, 'share', 'o', 0)");
    // The last two rows mix the signals: r1 belongs to a share operation but its path lies outside
    // share_inbox, and p1 has a share_inbox path but a failed upload.
    index.exec(
        "INSERT INTO upload_queue (source_kind, source_id, collection_id, status, file_id, created_ms, "
        "updated_ms, operation_id) VALUES ('staged_file', '/x/share_inbox/a.jpg', 'c', 'done', 'sh1', "
        "0, 0, 1), ('staged_file', '/x/links/b.jpg', 'c', 'done', 'lk1', 0, 0, 2), ('staged_file', "
        "'/x/other/c.jpg', 'c', 'done', 'r1', 0, 0, 3), ('staged_file', '/x/share_inbox/d.jpg', 'c', "
        "'failed', 'p1', 0, 0, 1)");
    // Files without a row matter too: the condition for kept in "home" only rejects a row with
    // present = 0, so it drops p2 and keeps v1, which has no row at all.
    index.exec(
        "INSERT INTO file_stores (file_id, store_id, present) VALUES ('p2', 'home', 0), ('r1', 'S2', 1), "
        "('p1', 'S2', 0), ('p1', 'home', 1)");
    // m1 still has a row for A, but marked removed, so a join that ignores the mark would wrongly
    // include it.
    index.exec(
        "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('p1', 'A', 0), "
        "('v1', 'A', 0), ('r1', 'A', 0), ('m1', 'A', 1)");
  }
  void add(const std::string& id, int64_t captureMs, const std::string& assignments,
           const std::string& device) {
    addFile(index, id,
            "capture_ms = " + std::to_string(captureMs) + ", created_hlc = '" + hlcOf(device) + "'" +
                (assignments.empty() ? "" : ", " + assignments));
  }
};

}  // namespace ombrel::testing
