/*
 * Runs the SQL that the appliers share for files, collections, memberships and the kv table.
 * Lookups map a selected row to its typed form or answer nothing, while the ensure functions
 * insert a bare row first and then look it up. Column updates of files and collections both end in
 * updateRow. The order of stamps is decided in one place, later, and the update functions do not
 * check it: callers compare first and then write, inside one transaction of their own.
 */
#include "core_sync/src/replicator/index_rows.h"

#include <algorithm>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync::rows {
namespace {

using db::DbValue;

void updateRow(db::DbContext& context, const char* table, const std::string& id,
               const db::ColumnMap& values) {
  // Lets appliers pass a map that may have stayed empty, as applyFileAdded does, since an UPDATE
  // with no SET list is invalid SQL.
  if (values.empty()) return;
  std::string sql = std::string("UPDATE \"") + table + "\" SET ";
  std::vector<DbValue> args;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "\"";
    sql += values[i].first;
    sql += "\" = ?";
    args.push_back(values[i].second);
  }
  sql += " WHERE \"id\" = ?";
  // Bound last to match the WHERE mark: two columns give the arguments value, value, id.
  args.emplace_back(id);
  context.execute(sql, args);
}

}  // namespace

bool later(const std::string& opText, const std::string& stamp) {
  // Compares UTF-16 code units, which can order characters outside the basic plane differently
  // from a byte comparison of std::string. Equal texts give false, which is what makes a repeated
  // op a no-op. Last-writer-wins rests on stamp texts sorting in the order of the stamps.
  return compareUtf16(opText, stamp) > 0;
}

std::optional<db::FileRow> fileById(db::DbContext& context, db::LibraryDb& db, const std::string& id) {
  auto found = context.select("SELECT * FROM \"files\" WHERE \"id\" = ?", {DbValue(id)});
  if (found.empty()) return std::nullopt;
  return db.files().map(std::move(found.front()));
}

db::FileRow ensureFile(db::DbContext& context, db::LibraryDb& db, const std::string& id) {
  context.execute("INSERT OR IGNORE INTO \"files\" (\"id\") VALUES (?)", {DbValue(id)});
  // The insert above leaves a row in either case, so the dereference has a value. The result is a
  // copy from this moment: later updateFile calls do not show in it.
  return *fileById(context, db, id);
}

// False for a live file and also for an id with no row at all.
bool isFileDeleted(db::DbContext& context, const std::string& id) {
  return !context
              .select("SELECT 1 FROM \"files\" WHERE \"id\" = ? AND \"deleted_hlc\" IS NOT NULL",
                      {DbValue(id)})
              .empty();
}

void updateFile(db::DbContext& context, const std::string& id, const db::ColumnMap& values) {
  updateRow(context, "files", id, values);
}

std::optional<db::CollectionRow> collectionById(db::DbContext& context, db::LibraryDb& db,
                                                const std::string& id) {
  auto found = context.select("SELECT * FROM \"collections\" WHERE \"id\" = ?", {DbValue(id)});
  if (found.empty()) return std::nullopt;
  return db.collections().map(std::move(found.front()));
}

db::CollectionRow ensureCollection(db::DbContext& context, db::LibraryDb& db, const std::string& id) {
  context.execute("INSERT OR IGNORE INTO \"collections\" (\"id\") VALUES (?)", {DbValue(id)});
  return *collectionById(context, db, id);
}

void updateCollection(db::DbContext& context, const std::string& id, const db::ColumnMap& values) {
  updateRow(context, "collections", id, values);
}

std::optional<db::FileCollectionRow> fileCollection(db::DbContext& context, db::LibraryDb& db,
                                                    const std::string& fileId,
                                                    const std::string& collectionId) {
  auto found =
      context.select("SELECT * FROM \"file_collections\" WHERE \"file_id\" = ? AND \"collection_id\" = ?",
                     {DbValue(fileId), DbValue(collectionId)});
  if (found.empty()) return std::nullopt;
  return db.fileCollections().map(std::move(found.front()));
}

std::vector<db::FileCollectionRow> keyedMemberships(db::DbContext& context, db::LibraryDb& db,
                                                    const db::FileRow& file) {
  std::vector<db::FileCollectionRow> found;
  // Memberships without a wrapped key are left out by the query, as they cannot help to open
  // anything.
  for (auto& row : context.select("SELECT * FROM \"file_collections\" WHERE \"file_id\" = ? AND "
                                  "\"file_key_wrapped_json\" IS NOT NULL",
                                  {DbValue(file.id())}))
    found.push_back(db.fileCollections().map(std::move(row)));
  // With rows for A, B and C and B as primary, the result is B, A, C. When the file has no primary
  // collection nothing matches and the read order stands.
  std::stable_partition(found.begin(), found.end(), [&](const db::FileCollectionRow& row) {
    return file.primaryCollectionId() && row.collectionId() == *file.primaryCollectionId();
  });
  return found;
}

std::optional<std::string> kvValue(db::DbContext& context, const std::string& key) {
  auto found = context.select("SELECT \"value\" FROM \"kv\" WHERE \"key\" = ?", {DbValue(key)});
  // A missing key is told apart from one stored with empty text.
  if (found.empty()) return std::nullopt;
  return db::convertText(found.front()["value"]);
}

void putKv(db::DbContext& context, const std::string& key, const std::string& value) {
  // Replaces the value with no comparison, so a caller that must not go backwards, such as
  // recordApplied, checks before calling.
  context.execute(
      "INSERT INTO \"kv\" (\"key\", \"value\") VALUES (?, ?) ON CONFLICT (\"key\") DO UPDATE SET \"value\" = "
      "excluded.\"value\"",
      {DbValue(key), DbValue(value)});
}

std::optional<std::string> wrappedKeyText(const Json& wrapped) {
  // Any JSON that is not an object, null included, gives nothing, just as an empty object does.
  if (!wrapped.is_object() || wrapped.empty()) return std::nullopt;
  return compactJson(wrapped);
}

}  // namespace ombrel::sync::rows
