/*
 * Computes per-collection figures with one grouped SQL query each and returns them as maps keyed
 * by collection id. Both queries join memberships to files under the aliases fc and f, which
 * visibleMemberCondition relies on. The In variants run on a context the caller already has; the
 * other two get one through db.call. A collection whose members are all filtered out forms no
 * group, so it has no entry.
 */
#include "features/albums/data/album_stats_queries.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel {

namespace {

using sync::db::DbContext;
using sync::db::DbValue;

// NULL ends up as nullopt, so a collection with only undated photos has a count but no times; a
// real loses its fraction.
std::optional<int64_t> intOf(const DbValue& value) {
  if (auto* number = std::get_if<int64_t>(&value)) return *number;
  if (auto* real = std::get_if<double>(&value)) return int64_t(*real);
  return std::nullopt;
}

std::string textOf(const DbValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// The wall clock where the photo was taken: its stored offset, else this device's zone at that instant
// (SQLite's localtime follows TZ), whole seconds shifted and the milliseconds kept.
constexpr const char* kLocalMs =
    "CASE WHEN f.capture_ms IS NULL THEN NULL WHEN f.tz_offset_min IS NOT NULL THEN f.capture_ms + "
    "f.tz_offset_min * 60000 ELSE f.capture_ms + (CAST(strftime('%s', f.capture_ms / 1000, 'unixepoch', "
    "'localtime') AS INTEGER) - f.capture_ms / 1000) * 1000 END";

}  // namespace

std::string visibleMemberCondition(sync::db::LibraryDb& db) {
  return "fc.removed = 0 AND " + sync::db::isTimelineVisible(db.files().aliased("f"), true).sql +
         " AND f.archived = 0 AND f.hidden = 0";
}

std::map<std::string, CollectionStats> collectionStatsIn(DbContext& context, sync::db::LibraryDb& db) {
  // MIN and MAX skip NULL: undated members are counted but do not move the dates. The local bounds
  // are aggregated on their own, as the newest instant need not have the latest wall clock.
  const std::string sql = std::string("SELECT fc.collection_id, COUNT(f.id), MAX(f.capture_ms), MIN(") +
                          kLocalMs + "), MAX(" + kLocalMs +
                          ") FROM file_collections fc JOIN files f ON f.id = fc.file_id WHERE " +
                          visibleMemberCondition(db) + " GROUP BY fc.collection_id";
  std::map<std::string, CollectionStats> stats;
  for (const auto& row : context.select(sql)) {
    stats[textOf(row.at(0))] =
        CollectionStats{intOf(row.at(1)).value_or(0), intOf(row.at(2)), intOf(row.at(3)), intOf(row.at(4))};
  }
  return stats;
}

std::map<std::string, CollectionStats> collectionStats(sync::db::LibraryDb& db) {
  return db.call([&](DbContext& context) { return collectionStatsIn(context, db); });
}

// The fourth column is not read, yet MAX() must stay in the query: without it f.id could come from
// any row of the group. On equal capture times any of the tied files may be named.
std::map<std::string, AlbumSummary> collectionSummariesIn(DbContext& context, sync::db::LibraryDb& db) {
  // SQLite gives a plain column beside MAX() the value of the row that holds the maximum.
  const std::string sql =
      "SELECT fc.collection_id, COUNT(*), f.id, MAX(f.capture_ms) FROM file_collections fc JOIN files f ON "
      "f.id = fc.file_id WHERE " +
      visibleMemberCondition(db) + " GROUP BY fc.collection_id";
  std::map<std::string, AlbumSummary> summaries;
  for (const auto& row : context.select(sql)) {
    auto file = std::get_if<std::string>(&row.at(2));
    summaries[textOf(row.at(0))] =
        AlbumSummary{intOf(row.at(1)).value_or(0), file ? std::optional<std::string>(*file) : std::nullopt};
  }
  return summaries;
}

std::map<std::string, AlbumSummary> collectionSummaries(sync::db::LibraryDb& db) {
  return db.call([&](DbContext& context) { return collectionSummariesIn(context, db); });
}

}  // namespace ombrel
