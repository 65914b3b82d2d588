/*
 * Reads from the index which photos were merged from which frames, and loads file rows by id. The
 * pair query filters in SQL first and leaves the checking of the mark to the burst rules. The row
 * lookup splits long id lists into slices and gathers the results in one map.
 */
#include "features/duplicates/providers/near_queries.h"

#include "core_sync/src/db/tables/files_g.h"
#include "features/bursts/rules/burst_mark.h"

namespace ombrel::duplicates {
namespace {

using sync::db::DbValue;

std::string placeholders(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += i == 0 ? "?" : ", ?";
  return out;
}

std::vector<DbValue> valuesOf(const std::vector<std::string>& ids) {
  return std::vector<DbValue>(ids.begin(), ids.end());
}

// Statements bind one variable per id; larger lists go in slices.
constexpr size_t kIdSlice = 500;

template <class Each>
void eachSlice(const std::vector<std::string>& ids, Each each) {
  // 1,200 ids give slices of 500, 500 and 200; an empty list never reaches the callback.
  for (size_t at = 0; at < ids.size(); at += kIdSlice) {
    const size_t n = std::min(kIdSlice, ids.size() - at);
    each(std::vector<std::string>(ids.begin() + long(at), ids.begin() + long(at + n)));
  }
}

}  // namespace

// The CASE lets json_type see valid JSON only, because SQLite raises an error on malformed text
// and one damaged row would fail the whole query.
PairKeys mergedPairKeysIn(sync::db::DbContext& context) {
  // The text search finds the few candidates; the mark itself is read only from an object.
  static const char* const sql =
      "SELECT id, json_extract(meta_json, '$.ext.burstMerge') FROM files "
      "WHERE deleted_hlc IS NULL AND meta_json LIKE '%burstMerge%' "
      "AND CASE WHEN json_valid(meta_json) THEN json_type(meta_json, '$.ext.burstMerge') END = 'object'";
  PairKeys keys;
  context.eachRow(sql, {}, [&](const sync::db::RowView& row) {
    const std::string id(row.text(0));
    // A mark that the burst rules reject, such as one without a ref, adds no pairs.
    if (auto mark = bursts::mergeMarkOf(row.text(1)))
      for (const auto& frame : mark->frames)
        keys.insert(pairKey(id, frame));
  });
  return keys;
}

PairKeys mergedPairKeys(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) { return mergedPairKeysIn(context); });
}

// Ids without a row are simply missing from the map. Trashed and deleted rows are returned too, as
// the query does not filter them.
std::unordered_map<std::string, sync::db::FileRow> filesById(sync::db::LibraryDb& db,
                                                             const std::vector<std::string>& ids) {
  std::unordered_map<std::string, sync::db::FileRow> out;
  eachSlice(ids, [&](const std::vector<std::string>& slice) {
    const std::string sql = "SELECT * FROM files WHERE id IN (" + placeholders(slice.size()) + ")";
    db.call([&](sync::db::DbContext& context) {
      for (auto& row : context.select(sql, valuesOf(slice))) {
        auto file = db.files().map(std::move(row));
        // Copied out first, because the row itself is moved into the map on the next line.
        std::string id = file.id();
        out.insert_or_assign(std::move(id), std::move(file));
      }
    });
  });
  return out;
}

}  // namespace ombrel::duplicates
