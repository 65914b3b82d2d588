/*
 * Reads and writes what the moments need in the database: the stamps to cluster, the album
 * coverage and the list of dismissed keys. Loaders turn rows into values by column position, so
 * each must stay in step with its SQL. The dismissed keys are one encoded list under a single kv
 * key, so a change reads the list, edits it and writes it back whole.
 */
#include "features/moments/index/moments_queries.h"

#include "core_sync/src/db/connection.h"
#include "features/moments/clustering/moment_keys.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::RowView;

// Rows without a capture time are left out, which lets loadStamps read that column with no null
// check. The id settles the order of files taken in the same millisecond.
const char* const kMomentStampsSql =
    "SELECT id, capture_ms AS c, tz_offset_min AS tz, lat, lon FROM files WHERE deleted_hlc IS NULL AND "
    "trashed_ms IS NULL AND meta_json IS NOT NULL AND created_hlc <> '' AND archived = 0 AND hidden = 0 AND "
    "capture_ms IS NOT NULL AND pair_role IS NULL AND (kind IS NULL OR kind IN ('image', 'video', 'raw')) "
    "ORDER BY capture_ms ASC, id ASC";

// SQLite columns can hold values of other types, so the typeof tests leave only ids that are text.
const char* const kAlbumCoverageSql =
    "SELECT fc.file_id, fc.collection_id, c.kind = 'source' FROM file_collections fc JOIN collections c ON "
    "c.id = fc.collection_id WHERE fc.removed = 0 AND c.kind IN ('album', 'source') AND c.deleted_hlc IS "
    "NULL "
    "AND typeof(fc.file_id) = 'text' AND typeof(fc.collection_id) = 'text'";

namespace {

const char* const kReadKvSql = "SELECT value FROM kv WHERE key = ?";
// The excluded row is the one that could not be inserted, so an existing key takes the new value.
const char* const kWriteKvSql =
    "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

// A missing row and a null value both come out as nullopt.
std::optional<std::string> readKv(DbContext& context, const std::string& key) {
  std::optional<std::string> value;
  context.eachRow(kReadKvSql, {DbValue(key)}, [&](const RowView& row) {
    if (!row.isNull(0)) value = std::string(row.text(0));
  });
  return value;
}

}  // namespace

std::vector<Stamp> loadStamps(DbContext& context) {
  std::vector<Stamp> stamps;
  context.eachRow(kMomentStampsSql, {}, [&](const RowView& row) {
    // A null offset stays absent instead of becoming 0, which would claim the photo was taken at
    // UTC.
    stamps.emplace_back(std::string(row.text(0)), row.integer(1),
                        row.isNull(2) ? std::nullopt : std::optional<int64_t>(row.integer(2)),
                        row.isNull(3) ? std::nullopt : std::optional<double>(row.real(3)),
                        row.isNull(4) ? std::nullopt : std::optional<double>(row.real(4)));
  });
  return stamps;
}

AlbumCoverage loadAlbumCoverage(DbContext& context) {
  AlbumCoverage coverage;
  // The third column is 1 for a source and 0 for an album.
  context.eachRow(kAlbumCoverageSql, {},
                  [&](const RowView& row) { coverage.add(row.text(0), row.text(1), row.integer(2) == 1); });
  return coverage;
}

std::vector<std::string> loadDismissedKeys(DbContext& context) {
  return decodeKeyList(readKv(context, kDismissedMomentsKey));
}

bool dismissMoment(DbContext& context, const std::string& key) {
  // Reading and writing share one transaction, so another change cannot slip in between and be
  // overwritten.
  return context.transaction([&] {
    const auto next = withDismissed(loadDismissedKeys(context), key);
    // A key already in the list changes nothing, so nothing is written.
    if (!next) return false;
    context.execute(kWriteKvSql, {DbValue(std::string(kDismissedMomentsKey)), DbValue(encodeKeyList(*next))});
    return true;
  });
}

bool undismissMoment(DbContext& context, const std::string& key) {
  return context.transaction([&] {
    const auto next = withoutDismissed(loadDismissedKeys(context), key);
    // The key may be gone already, for example pushed out by 500 newer dismissals.
    if (!next) return false;
    context.execute(kWriteKvSql, {DbValue(std::string(kDismissedMomentsKey)), DbValue(encodeKeyList(*next))});
    return true;
  });
}

}  // namespace ombrel
