#include "features/duplicates/providers/near_queries.h"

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
  for (size_t at = 0; at < ids.size(); at += kIdSlice) {
    const size_t n = std::min(kIdSlice, ids.size() - at);
    each(std::vector<std::string>(ids.begin() + long(at), ids.begin() + long(at + n)));
  }
}

}  // namespace

PairKeys mergedPairKeys(sync::db::LibraryDb& db) {
  // The text search finds the few candidates; the mark itself is read only from an object.
  static const char* const sql =
      "SELECT id, json_extract(meta_json, '$.ext.burstMerge') FROM files "
      "WHERE deleted_hlc IS NULL AND meta_json LIKE '%burstMerge%' "
      "AND CASE WHEN json_valid(meta_json) THEN json_type(meta_json, '$.ext.burstMerge') END = 'object'";
  return db.call([&](sync::db::DbContext& context) {
    PairKeys keys;
    context.eachRow(sql, {}, [&](const sync::db::RowView& row) {
      const std::string id(row.text(0));
      if (auto mark = bursts::mergeMarkOf(row.text(1)))
        for (const auto& frame : mark->frames)
          keys.insert(pairKey(id, frame));
    });
    return keys;
  });
}

std::unordered_map<std::string, std::vector<NearAlbum>> albumsOfFiles(sync::db::LibraryDb& db,
                                                                      const std::vector<std::string>& ids) {
  std::unordered_map<std::string, std::vector<NearAlbum>> out;
  if (ids.empty()) return out;
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> rows;
  eachSlice(ids, [&](const std::vector<std::string>& slice) {
    const std::string sql =
        "SELECT fc.file_id, c.id, c.name FROM file_collections fc JOIN collections c ON c.id = "
        "fc.collection_id "
        "WHERE fc.removed = 0 AND c.kind = 'album' AND c.deleted_hlc IS NULL AND fc.file_id IN (" +
        placeholders(slice.size()) + ") ORDER BY c.name";
    db.call([&](sync::db::DbContext& context) {
      context.eachRow(sql, valuesOf(slice), [&](const sync::db::RowView& row) {
        out[std::string(row.text(0))].push_back(
            {std::string(row.text(1)),
             row.isNull(2) ? std::nullopt : std::optional(std::string(row.text(2)))});
      });
    });
  });
  return out;
}

std::unordered_map<std::string, sync::db::FileRow> filesById(sync::db::LibraryDb& db,
                                                             const std::vector<std::string>& ids) {
  std::unordered_map<std::string, sync::db::FileRow> out;
  eachSlice(ids, [&](const std::vector<std::string>& slice) {
    const std::string sql = "SELECT * FROM files WHERE id IN (" + placeholders(slice.size()) + ")";
    db.call([&](sync::db::DbContext& context) {
      for (auto& row : context.select(sql, valuesOf(slice))) {
        auto file = db.files().map(std::move(row));
        std::string id = file.id();
        out.insert_or_assign(std::move(id), std::move(file));
      }
    });
  });
  return out;
}

}  // namespace ombrel::duplicates
