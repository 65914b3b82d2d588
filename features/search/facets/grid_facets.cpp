/*
 * Counts what a grid holds by having SQL reduce each row to a few attributes and group the rows
 * that agree in all of them. gridFacets has gridFacetsSql write the statement and fill its values,
 * runs it, and passes the groups to fold, which adds each group's size to every facet the group
 * belongs to. The home store id must be the same for both steps, as it decides whether stores are
 * counted. The two library-wide queries run statements of their own and share only the value
 * readers.
 */
#include "features/search/facets/grid_facets.h"

#include <algorithm>

#include "core_sync/src/db/query_rows.h"
#include "features/stores/placement/missing_in_store.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::ResultRow;

const sync::db::TableSet kGridFacetTables = {"files",   "file_collections", "file_stores",
                                             "devices", "upload_queue",     "upload_operations"};

namespace {

// A null file name makes this test null rather than 0, which is why its use is wrapped in
// COALESCE.
constexpr const char* kScreenshotTest =
    "(f.file_name LIKE 'Screenshot%' OR f.file_name LIKE 'Screen Shot%' OR f.file_name LIKE "
    "'Bildschirmfoto%')";
// A still whose clip has been deleted no longer passes.
constexpr const char* kPairedStillTest =
    "(f.pair_id IS NOT NULL AND EXISTS (SELECT 1 FROM files p WHERE p.pair_id = f.pair_id AND p.pair_role = "
    "'clip' AND p.deleted_hlc IS NULL))";
// A file without a kind is taken for an image here.
constexpr const char* kMotionPhotoTest =
    "((f.kind IS NULL OR f.kind = 'image') AND json_extract(f.meta_json, '$.ext.motionPhoto.v') IS NOT NULL)";
// Null file ids are left out because a null in the list would make IN answer null instead of 0 for
// files not found.
constexpr const char* kSharedIds =
    "SELECT q.file_id FROM upload_queue q JOIN upload_operations o ON o.id = q.operation_id WHERE q.status = "
    "'done' AND q.file_id IS NOT NULL AND q.source_kind = 'staged_file' AND o.kind = 'share' AND "
    "instr(q.source_id, '/share_inbox/') > 0";
// The inbox path sends a finished share upload to one list or the other. A file with several
// uploads can be in both lists and then counts under both origins.
constexpr const char* kLinkIds =
    "SELECT q.file_id FROM upload_queue q JOIN upload_operations o ON o.id = q.operation_id WHERE q.status = "
    "'done' AND q.file_id IS NOT NULL AND q.source_kind = 'staged_file' AND (o.kind = 'link' OR (o.kind = "
    "'share' AND NOT instr(q.source_id, '/share_inbox/') > 0))";
// After the home test: the other stores that hold the item, as one text.
constexpr const char* kOtherStoresColumn =
    " AS home, COALESCE((SELECT group_concat(x.store_id, ',') FROM (SELECT s.store_id FROM file_stores s "
    "WHERE s.file_id = f.id AND s.present = 1 AND s.store_id <> ? ORDER BY s.store_id) x), '') AS stores";
// The opening bracket closes the WITH part, so this must directly follow the base's condition. Two
// items alike in everything but capture times 5 and 9 become one row with n 2, lo 5 and hi 9. The
// LEFT JOIN keeps items whose device has no row in devices; their device name is null.
constexpr const char* kGrouped =
    ") SELECT s.make, s.model, s.device, d.name AS device_name, d.is_self AS self, s.video, s.raw, s.shot, "
    "s.live, s.fav, s.located, s.shared, s.link, s.home, s.stores, s.chat, COUNT(*) AS n, MIN(s.c) AS lo, "
    "MAX(s.c) AS hi FROM s LEFT JOIN devices d ON d.id = s.device GROUP BY s.make, s.model, s.device, "
    "s.video, "
    "s.raw, s.shot, s.live, s.fav, s.located, s.shared, s.link, s.home, s.stores, s.chat";

}  // namespace

std::string gridFacetsSql(const GridBase& base, const std::optional<std::string>& home,
                          std::vector<DbValue>& values) {
  // Placeholders are filled by position. The home id is used twice in the column list, which comes
  // before the base's WHERE, so both copies must go in before fromWhere appends its own values.
  if (home) {
    values.emplace_back(*home);
    values.emplace_back(*home);
  }
  auto [from, where] = base.fromWhere(values);
  // MATERIALIZED has SQLite work out s once, so the JSON reads and subqueries are not repeated
  // where the outer query names a column again.
  std::string sql = "WITH s AS MATERIALIZED (SELECT ";
  sql += std::string(kCameraMakeText) + " AS make, " + kCameraModelText + " AS model, ";
  // The device id is what follows the first 20 characters of created_hlc. A video never counts as
  // a screenshot, whatever its name.
  sql +=
      "substr(f.created_hlc, 21) AS device, COALESCE(f.kind = 'video', 0) AS video, COALESCE(f.kind = 'raw', "
      "0) "
      "AS raw, CASE WHEN COALESCE(f.kind = 'video', 0) THEN 0 ELSE COALESCE(";
  sql += std::string(kScreenshotTest) + ", 0) END AS shot, CASE WHEN f.pair_id IS NOT NULL AND ";
  sql += std::string(kPairedStillTest) + " THEN 1 ELSE COALESCE(";
  sql += std::string(kMotionPhotoTest) +
         ", 0) END AS live, f.favorite AS fav, f.lat IS NOT NULL AS located, f.id IN (";
  sql += std::string(kSharedIds) + ") AS shared, f.id IN (";
  sql += std::string(kLinkIds) + ") AS link, ";
  // Without a home store the two constants keep the columns that kGrouped names, and split no
  // group. With one, the other stores are joined in sorted order, so that items held by the same
  // stores share a group.
  sql += (home ? stores::missingInStoreClause(true) + kOtherStoresColumn : "1 AS home, '' AS stores") + ", ";
  sql += "json_extract(f.meta_json, '$.ext.chat.app') AS chat, f.capture_ms AS c FROM ";
  sql += from + " WHERE " + where + kGrouped;
  return sql;
}

namespace {

// Null and values of other types count as not set.
bool isOne(const DbValue& value) {
  return std::holds_alternative<int64_t>(value) && std::get<int64_t>(value) == 1;
}

// Integers become text, 5 giving "5"; null and other types give the empty string.
std::string textOr(const DbValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  return "";
}

std::optional<int64_t> integerOr(const DbValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  return std::nullopt;
}

struct DeviceCount {
  std::optional<std::string> name;
  bool isSelf = false;
  int64_t count = 0;
};

// Most first; equal counts by key, so the lists do not move between reads.
template <class Key, class Value>
std::vector<std::pair<Key, Value>> byCount(const std::map<Key, Value>& map, int64_t Value::*count) {
  // The map hands its entries over in key order, and the stable sort keeps that order among
  // equals: a 2, b 5, c 2 becomes b, a, c.
  std::vector<std::pair<Key, Value>> list(map.begin(), map.end());
  std::stable_sort(list.begin(), list.end(),
                   [&](const auto& a, const auto& b) { return a.second.*count > b.second.*count; });
  return list;
}

// Gives cameras and chats a count member that byCount can point to, as DeviceCount has.
struct Counted {
  int64_t count = 0;
};

// Groups do not overlap, so their sizes add up to the total, but one group can feed several
// facets.
GridFacets fold(const std::vector<ResultRow>& rows, const std::optional<std::string>& home) {
  GridFacets facets;
  std::map<std::pair<std::string, std::string>, Counted> cameras;
  std::map<std::string, DeviceCount> devices;
  std::map<std::string, Counted> chats;
  int64_t shared = 0;
  int64_t link = 0;
  for (const auto& row : rows) {
    const int64_t n = integerOr(row["n"]).value_or(0);
    facets.total += n;
    auto make = textOr(row["make"]);
    auto model = textOr(row["model"]);
    if (!make.empty() || !model.empty()) cameras[{std::move(make), std::move(model)}].count += n;
    // An item without a device id is counted under the empty key, so the device counts add up to
    // the total.
    auto& device = devices[textOr(row["device"])];
    device.name = sync::db::optionalText(row["device_name"]);
    device.isSelf = isOne(row["self"]);
    device.count += n;
    // Each item is either video or photo; raw, screenshot and live photo come on top, so a raw
    // photo counts under two kinds.
    facets.kinds[isOne(row["video"]) ? SearchKind::video : SearchKind::photo] += n;
    if (isOne(row["raw"])) facets.kinds[SearchKind::raw] += n;
    if (isOne(row["shot"])) facets.kinds[SearchKind::screenshot] += n;
    if (isOne(row["live"])) facets.kinds[SearchKind::livePhoto] += n;
    if (isOne(row["fav"])) facets.favorites += n;
    if (isOne(row["located"])) facets.located += n;
    if (isOne(row["shared"])) shared += n;
    if (isOne(row["link"])) link += n;
    if (const auto* chat = std::get_if<std::string>(&row["chat"]); chat && !chat->empty())
      chats[*chat].count += n;
    if (home) {
      if (isOne(row["home"])) facets.stores[*home] += n;
      const auto stores = textOr(row["stores"]);
      size_t start = 0;
      // For "S2,S3" the first comma is at 2, giving S2, and the next search starts at 3 and ends
      // at the text's length, giving S3. Empty text passes once and adds nothing, as an empty
      // piece is skipped.
      while (start <= stores.size()) {
        const size_t comma = std::min(stores.find(',', start), stores.size());
        if (comma > start) facets.stores[stores.substr(start, comma - start)] += n;
        start = comma + 1;
      }
    }
    // A group without capture times has null here and leaves the span as it was.
    if (auto lo = integerOr(row["lo"]))
      facets.firstMs = facets.firstMs ? std::min(*facets.firstMs, *lo) : *lo;
    if (auto hi = integerOr(row["hi"])) facets.lastMs = facets.lastMs ? std::max(*facets.lastMs, *hi) : *hi;
  }
  for (auto& [pair, counted] : byCount(cameras, &Counted::count))
    facets.cameras.push_back(CameraOption{pair.first, pair.second, counted.count});
  for (auto& [id, device] : byCount(devices, &DeviceCount::count))
    facets.origins.push_back(
        OriginOption{OriginKind::device, id, std::nullopt, device.name, device.isSelf, device.count});
  // These origins are added to the device counts, not taken out of them: a shared item also counts
  // under its device.
  if (shared > 0) facets.origins.push_back(OriginOption{.kind = OriginKind::shared, .count = shared});
  if (link > 0) facets.origins.push_back(OriginOption{.kind = OriginKind::link, .count = link});
  for (auto& [app, counted] : byCount(chats, &Counted::count))
    facets.origins.push_back(OriginOption{.kind = OriginKind::chat, .chatApp = app, .count = counted.count});
  return facets;
}

}  // namespace

GridFacets gridFacets(DbContext& context, const GridBase& base,
                      const std::optional<std::string>& homeStoreId) {
  std::vector<DbValue> values;
  const auto sql = gridFacetsSql(base, homeStoreId, values);
  return fold(context.select(sql, values), homeStoreId);
}

GridFacets gridFacets(sync::db::LibraryDb& db, const GridBase& base,
                      const std::optional<std::string>& homeStoreId) {
  return db.call([&](DbContext& context) { return gridFacets(context, base, homeStoreId); });
}

std::vector<CameraOption> libraryCameraOptions(sync::db::LibraryDb& db) {
  // The numbers in GROUP BY and ORDER BY stand for the make and model columns, so the column order
  // matters. An item with only one of the two still counts.
  const std::string sql = std::string("SELECT ") + kCameraMakeText + " AS make, " + kCameraModelText +
                          " AS model, COUNT(*) AS n FROM files f WHERE " + kGridBaseCondition + " AND (" +
                          kCameraMakeText + " != '' OR " + kCameraModelText +
                          " != '') GROUP BY 1, 2 ORDER BY n DESC, 1 ASC, 2 ASC";
  std::vector<CameraOption> options;
  db.call([&](DbContext& context) {
    for (const auto& row : context.select(sql))
      options.push_back(
          CameraOption{textOr(row["make"]), textOr(row["model"]), integerOr(row["n"]).value_or(0)});
  });
  return options;
}

std::optional<CaptureSpan> libraryCaptureSpan(sync::db::LibraryDb& db) {
  // INDEXED BY makes the statement fail if files_grid is missing or cannot serve it, so the
  // condition and that index must change together.
  const std::string sql =
      std::string(
          "SELECT MIN(f.capture_ms) AS lo, MAX(f.capture_ms) AS hi FROM files f INDEXED BY "
          "files_grid WHERE ") +
      kGridBaseCondition + " AND f.capture_ms IS NOT NULL";
  return db.call([&](DbContext& context) -> std::optional<CaptureSpan> {
    auto rows = context.select(sql);
    if (rows.empty()) return std::nullopt;
    auto lo = integerOr(rows.front()["lo"]);
    auto hi = integerOr(rows.front()["hi"]);
    // MIN and MAX without grouping return a row even when nothing matches, with both values null.
    if (!lo || !hi) return std::nullopt;
    return CaptureSpan{*lo, *hi};
  });
}

}  // namespace ombrel
