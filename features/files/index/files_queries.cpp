/*
 * Reads the Files index's inputs from the library database: the plain files as one JSON text, and
 * the queued uploads of given collections as rows or bare ids. The loaders ending in In run on a
 * context the caller already holds, while their namesakes enter the database through db.call and
 * delegate to them. loadFilesIndex joins the reads into a finished index.
 */
#include "features/files/index/files_queries.h"

#include <stdexcept>

#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::files {

using sync::db::DbContext;
using sync::db::DbValue;

namespace {

// The unfinished plain-file rows of those collections outside cancelled operations; appends its arguments.
std::string waitingRowsWhere(const std::vector<std::string>& collectionIds, std::vector<DbValue>& args) {
  // Arguments bind by position: these four fill the two IN lists in the order written, then come
  // the collection ids. With two ids that makes six, so whatever a caller binds after this clause
  // must be appended after the call.
  for (const char* value : {"plain_file", "folder_file", "done", "duplicate"})
    args.emplace_back(std::string(value));
  for (const auto& id : collectionIds)
    args.emplace_back(id);
  // Both callers return early for an empty list, so the last IN list has at least one placeholder.
  return "source_kind IN (?, ?) AND status NOT IN (?, ?) AND " + std::string(sync::db::kNotCancelledFilter) +
         " AND collection_id IN (" + sync::db::placeholders(collectionIds.size()) + ")";
}

}  // namespace

std::string filesWaitingKey(const std::vector<std::string>& collectionIds) {
  if (collectionIds.empty()) return {};
  // The ids keep the order given, so the same ids in another order make a different key.
  return compactJson(Json(collectionIds));
}

std::vector<std::string> waitingIdsOf(std::string_view key) {
  std::vector<std::string> ids;
  if (key.empty()) return ids;
  // The false turns exceptions off: malformed text parses to a discarded value, which is no array
  // and so ends in the throw below.
  const Json list = Json::parse(key, nullptr, false);
  if (!list.is_array()) throw std::invalid_argument("waiting files key is not a list");
  for (const auto& id : list) {
    if (!id.is_string()) throw std::invalid_argument("waiting files key holds an id that is not text");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The test on m.removed sits in the join, not in WHERE, so a file whose memberships are all
// removed still gets a row; FILTER then makes its list [] instead of [null]. The json() call nests
// the list as JSON, not as a quoted string. The one argument is the file kind.
const std::string& plainFilesSql() {
  // Collection ids come from other devices: a JSON list keeps any character they hold.
  static const std::string sql =
      "SELECT json_group_array(json_array(id, file_name, size_bytes, capture_ms, trashed, "
      "json(collections))) "
      "AS j FROM (SELECT f.id AS id, f.file_name AS file_name, f.size_bytes AS size_bytes, f.capture_ms AS "
      "capture_ms, f.trashed_ms IS NOT NULL AS trashed, json_group_array(m.collection_id) FILTER (WHERE "
      "m.collection_id IS NOT NULL) AS collections FROM files f LEFT JOIN file_collections m ON m.file_id = "
      "f.id AND m.removed = 0 WHERE f.kind = ? AND f.deleted_hlc IS NULL AND f.meta_json IS NOT NULL AND "
      "f.created_hlc <> '' GROUP BY f.id)";
  return sql;
}

std::string loadPlainFilesIn(DbContext& context) {
  std::string text = "[]";
  context.eachRow(plainFilesSql(), {DbValue("file")}, [&](const sync::db::RowView& row) {
    if (!row.isNull(0)) text = std::string(row.text(0));
  });
  return text;
}

std::string loadPlainFiles(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) { return loadPlainFilesIn(context); });
}

std::vector<WaitingPlainFile> loadWaitingPlainFilesIn(DbContext& context,
                                                      const std::vector<std::string>& collectionIds) {
  std::vector<WaitingPlainFile> out;
  if (collectionIds.empty()) return out;
  std::vector<DbValue> args;
  const std::string sql = "SELECT id, display_name, size_bytes, status FROM upload_queue WHERE " +
                          waitingRowsWhere(collectionIds, args) + " ORDER BY id LIMIT ?";
  // LIMIT holds the last placeholder, so its value goes in only after waitingRowsWhere has filled
  // args.
  args.emplace_back(kWaitingRowsLimit);
  for (auto& row : context.select(sql, args)) {
    WaitingPlainFile file;
    file.id = sync::db::convertInteger(row["id"], "id");
    if (!sync::db::isNull(row["display_name"])) file.name = sync::db::convertText(row["display_name"]);
    if (!sync::db::isNull(row["size_bytes"]))
      file.sizeBytes = sync::db::convertInteger(row["size_bytes"], "size_bytes");
    // Only the exact status "failed" sets the flag; other unfinished rows count as still waiting.
    file.failed = !sync::db::isNull(row["status"]) && sync::db::convertText(row["status"]) == "failed";
    out.push_back(std::move(file));
  }
  return out;
}

std::vector<WaitingPlainFile> loadWaitingPlainFiles(sync::db::LibraryDb& db,
                                                    const std::vector<std::string>& collectionIds) {
  if (collectionIds.empty()) return {};
  return db.call([&](DbContext& context) { return loadWaitingPlainFilesIn(context, collectionIds); });
}

// Shares its filter with the waiting list but has no limit, so it also gives the ids of rows
// beyond the fifty that list stops at.
std::vector<int64_t> loadQueuedIds(sync::db::LibraryDb& db, const std::vector<std::string>& collectionIds) {
  std::vector<int64_t> ids;
  if (collectionIds.empty()) return ids;
  std::vector<DbValue> args;
  const std::string sql =
      "SELECT id FROM upload_queue WHERE " + waitingRowsWhere(collectionIds, args) + " ORDER BY id";
  return db.call([&](DbContext& context) {
    for (auto& row : context.select(sql, args))
      ids.push_back(sync::db::convertInteger(row["id"], "id"));
    return ids;
  });
}

// The get() waits for the build and rethrows its failure, so the queued groups are merged only
// into a complete index.
FilesIndexPtr loadFilesIndex(sync::db::LibraryDb& db, const FilesBuildRunner& runner) {
  std::string text = loadPlainFiles(db);
  auto rows = sync::db::fileFolders(db);
  auto groups = sync::db::queuedPlainFiles(db);
  return startFilesIndexBuild(std::move(text), std::move(rows), runner).get()->withQueued(groups);
}

}  // namespace ombrel::files
