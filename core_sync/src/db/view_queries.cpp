/*
 * Runs the small read queries behind the library's counts, newest photo, rotations and chosen
 * covers, and defines two sort orders for lists built elsewhere. The plain functions wrap their
 * query in db.call, while the variants ending in In take a context the caller already has, so they
 * can join a larger read. The three constant statements repeat the same core conditions on files,
 * so a change to what counts as a visible photo has to be made in each.
 */
#include "core_sync/src/db/view_queries.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync::db {
namespace {

// COALESCE is needed because SUM over no rows is null, not 0. A null capture_source makes its IN
// test null, which SUM skips, so such a file is not counted as guessed. For no_album, a source
// collection counts as filing the photo only when its device runs a desktop platform; removed
// memberships and deleted collections do not count.
constexpr const char* kLibraryReviewCountsSql =
    "SELECT COALESCE(SUM(f.capture_source IN ('fileMtime', 'importTime', 'estimated')), 0) AS guessed, "
    "COALESCE(SUM(f.lat IS NULL), 0) AS no_location, COALESCE(SUM(NOT EXISTS (SELECT 1 FROM file_collections "
    "m JOIN "
    "collections c ON c.id = m.collection_id WHERE m.file_id = f.id AND m.removed = 0 AND (c.kind = 'album' "
    "OR "
    "(c.kind = 'source' AND EXISTS (SELECT 1 FROM devices d WHERE d.id = c.source_device_id AND d.platform "
    "IN "
    "('macos', 'windows', 'linux')))) AND c.deleted_hlc IS NULL)), 0) AS no_album FROM files f WHERE "
    "f.deleted_hlc "
    "IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS "
    "NULL "
    "AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))";

// INDEXED BY makes SQLite reject the statement when files_trashed_ms is gone or cannot serve it,
// so the index and this condition must change together.
constexpr const char* kTrashCountSql =
    "SELECT COUNT(*) AS n FROM files f INDEXED BY files_trashed_ms WHERE f.deleted_hlc IS NULL AND "
    "f.trashed_ms IS "
    "NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL";

// Equal capture times are settled by the smaller id, so repeated calls agree on one photo.
constexpr const char* kNewestPhotoSql =
    "SELECT f.id FROM files f INDEXED BY files_grid WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND "
    "f.meta_json IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden "
    "= 0 AND "
    "(f.kind IS NULL OR f.kind IN ('image', 'video', 'raw')) ORDER BY f.capture_ms DESC, f.id ASC LIMIT 1";

}  // namespace

ReviewCounts reviewCountsIn(DbContext& context) {
  ReviewCounts counts;
  auto rows = context.select(kLibraryReviewCountsSql);
  if (rows.empty()) return counts;
  counts.guessed = convertInteger(rows.front()["guessed"], "guessed");
  counts.noLocation = convertInteger(rows.front()["no_location"], "no_location");
  counts.noAlbum = convertInteger(rows.front()["no_album"], "no_album");
  return counts;
}

ReviewCounts reviewCounts(LibraryDb& db) {
  return db.call([](DbContext& context) { return reviewCountsIn(context); });
}

int64_t trashCount(LibraryDb& db) {
  return db.call([](DbContext& context) {
    auto rows = context.select(kTrashCountSql);
    return rows.empty() ? 0 : convertInteger(rows.front()["n"], "n");
  });
}

std::optional<std::string> newestPhotoId(LibraryDb& db) {
  return db.call([](DbContext& context) -> std::optional<std::string> {
    auto rows = context.select(kNewestPhotoSql);
    if (rows.empty()) return std::nullopt;
    return convertText(rows.front()["id"]);
  });
}

// Files without a positive turn are left out, so an id absent from the map means no rotation is
// recorded.
std::map<std::string, int64_t> quarterTurnsMap(LibraryDb& db) {
  return db.call([](DbContext& context) {
    std::map<std::string, int64_t> turns;
    for (const auto& row : context.select("SELECT id, quarter_turns FROM files WHERE quarter_turns > 0"))
      turns[convertText(row["id"])] = convertInteger(row["quarter_turns"], "quarter_turns");
    return turns;
  });
}

// The join on file_collections drops a cover whose file has left the collection, as does the check
// for archived or hidden files. Such a collection is missing from the map rather than mapped to an
// empty id.
std::map<std::string, std::string> chosenCoversIn(DbContext& context, LibraryDb& db) {
  std::string sql =
      "SELECT \"collections\".\"id\" AS id, \"collections\".\"cover_file_id\" AS cover FROM \"collections\" "
      "JOIN "
      "\"file_collections\" ON \"file_collections\".\"collection_id\" = \"collections\".\"id\" AND "
      "\"file_collections\".\"file_id\" = \"collections\".\"cover_file_id\" JOIN \"files\" ON "
      "\"files\".\"id\" = "
      "\"collections\".\"cover_file_id\" WHERE \"file_collections\".\"removed\" = 0 AND " +
      isTimelineVisible(db.files(), true).sql +
      " AND \"files\".\"archived\" = 0 AND \"files\".\"hidden\" = 0";
  std::map<std::string, std::string> covers;
  for (const auto& row : context.select(sql))
    covers[convertText(row["id"])] = convertText(row["cover"]);
  return covers;
}

std::map<std::string, std::string> chosenCovers(LibraryDb& db) {
  return db.call([&](DbContext& context) { return chosenCoversIn(context, db); });
}

bool tagCountOrder(const std::pair<std::string, int64_t>& a, const std::pair<std::string, int64_t>& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

// Both byte counts are added before comparing: 100 + 5 sorts ahead of 90 + 10. The id settles
// ties, which keeps this a strict ordering that std::sort can use.
bool sourceOrder(const SourceUsage& a, const SourceUsage& b) {
  // Wide sums: stored byte counts are not trusted to stay small.
  __int128 sizeA = static_cast<__int128>(a.usage.originalBytes) + a.usage.thumbBytes;
  __int128 sizeB = static_cast<__int128>(b.usage.originalBytes) + b.usage.thumbBytes;
  if (sizeA != sizeB) return sizeA > sizeB;
  return a.collectionId < b.collectionId;
}

}  // namespace ombrel::sync::db
