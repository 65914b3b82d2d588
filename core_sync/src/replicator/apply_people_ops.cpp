/*
 * Applies changes to persons, face assignments, library settings, placement rules and the records
 * of stored, leaving and deleted content. A person row holds four groups of columns, each with its
 * own stamp, so applyPerson merges them separately. The other appliers have one stamp per row and
 * share keyedWrite, which compares the stamp and then upserts. An empty id or key is refused with
 * false before any SQL runs. Nothing here opens a transaction, so the read and the write after it
 * rely on the caller's.
 */
#include "core_sync/src/db/tables/persons_g.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/replicator.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

// One keyed last-writer-wins write: insert, or replace the values when the stamp is later than the row's.
// `keys` and `values` are (column, value) pairs; the table and column names are fixed by the callers.
bool keyedWrite(db::DbContext& context, const char* table, const db::ColumnMap& keys,
                const db::ColumnMap& values, const std::string& hlcText) {
  // Two keys give "file_id" = ? AND "store_id" = ?, with keyArgs filled in the same order as the
  // marks.
  std::string where;
  std::vector<DbValue> keyArgs;
  for (const auto& [column, value] : keys) {
    where += where.empty() ? "\"" : " AND \"";
    where += column;
    where += "\" = ?";
    keyArgs.push_back(value);
  }
  // The first row is enough: the ON CONFLICT clause below needs a unique constraint on exactly
  // these key columns, so at most one row matches.
  auto found = context.select(std::string("SELECT \"hlc\" FROM \"") + table + "\" WHERE " + where, keyArgs);
  // A missing row takes any stamp. An existing one needs a strictly later stamp, so a repeated op
  // stops here.
  if (!found.empty() && !rows::later(hlcText, db::convertText(found.front()["hlc"]))) return false;

  std::string columns;
  std::string marks;
  std::string updates;
  std::vector<DbValue> args;
  // Extends the column list, the marks and the arguments together, so that their positions match.
  // Key columns stay out of the update list, since a conflict means they are already equal.
  auto add = [&](std::string_view column, const DbValue& value, bool isKey) {
    const std::string name(column);
    columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
    marks += marks.empty() ? "?" : ", ?";
    // The name excluded stands for the row the INSERT tried to add, so the update reuses those
    // values without binding them again.
    if (!isKey) updates += (updates.empty() ? "\"" : ", \"") + name + "\" = excluded.\"" + name + "\"";
    args.push_back(value);
  };
  std::string conflict;
  for (const auto& [column, value] : keys) {
    add(column, value, true);
    conflict += (conflict.empty() ? "\"" : ", \"") + std::string(column) + "\"";
  }
  for (const auto& [column, value] : values)
    add(column, value, false);
  // The stamp is written in the same statement as the values it covers, for an insert and an
  // update alike.
  add("hlc", DbValue(hlcText), false);
  // For a library setting the columns are "key", "value", "hlc" with three marks, the conflict is
  // on "key", and the update sets "value" and "hlc" from excluded.
  context.execute(std::string("INSERT INTO \"") + table + "\" (" + columns + ") VALUES (" + marks +
                      ") ON CONFLICT (" + conflict + ") DO UPDATE SET " + updates,
                  args);
  return true;
}

}  // namespace

bool IndexReplicator::applyPerson(db::DbContext& context, const std::string& id, const PersonChange& change) {
  if (id.empty()) return false;
  // Lets a rename, merge or cover arrive before the person's creation. An existing row is left as
  // it is, and the select below can count on finding one.
  context.execute("INSERT OR IGNORE INTO \"persons\" (\"id\") VALUES (?)", {DbValue(id)});
  auto found = context.select("SELECT * FROM \"persons\" WHERE \"id\" = ?", {DbValue(id)});
  db::PersonRow row = db_.persons().map(std::move(found.front()));
  db::ColumnMap values;
  // The four groups do not affect one another: a rename stamped 9 and a hide stamped 4 both take
  // hold in either order, because each is compared with its own column.
  if (change.nameHlc && rows::later(*change.nameHlc, row.nameHlc())) {
    values.emplace_back("name_sealed", DbValue(change.nameSealed.value_or("")));
    values.emplace_back("name_hlc", DbValue(*change.nameHlc));
  }
  if (change.hiddenHlc && rows::later(*change.hiddenHlc, row.hiddenHlc())) {
    values.emplace_back("hidden", DbValue(int64_t{change.hidden}));
    values.emplace_back("hidden_hlc", DbValue(*change.hiddenHlc));
  }
  if (change.mergedHlc && rows::later(*change.mergedHlc, row.mergedHlc())) {
    values.emplace_back("merged_into", db::toDbValue(change.mergedInto));
    values.emplace_back("merged_hlc", DbValue(*change.mergedHlc));
  }
  if (change.coverHlc && rows::later(*change.coverHlc, row.coverHlc())) {
    values.emplace_back("cover_face_id", db::toDbValue(change.coverFaceId));
    values.emplace_back("cover_hlc", DbValue(*change.coverHlc));
  }
  // Without this the UPDATE would have an empty SET list, which is invalid SQL. A bare row
  // inserted above stays even when the answer is false.
  if (values.empty()) return false;
  std::string sql = "UPDATE \"persons\" SET ";
  std::vector<DbValue> args;
  for (size_t i = 0; i < values.size(); ++i) {
    sql += i == 0 ? "\"" : ", \"";
    sql += values[i].first;
    sql += "\" = ?";
    args.push_back(values[i].second);
  }
  // The id is bound last because its mark in the WHERE clause follows those of the SET list.
  args.emplace_back(id);
  context.execute(sql + " WHERE \"id\" = ?", args);
  return true;
}

bool IndexReplicator::applyFaceAssignment(db::DbContext& context, const std::string& faceId,
                                          const std::optional<std::string>& personId,
                                          const std::string& hlcText) {
  if (faceId.empty()) return false;
  // An unassignment stays as a stamped row so that an older assignment cannot come back.
  return keyedWrite(context, "face_assignments", {{"face_id", DbValue(faceId)}},
                    {{"person_id", db::toDbValue(personId)}}, hlcText);
}

bool IndexReplicator::applyLibrarySetting(db::DbContext& context, const std::string& key,
                                          const std::string& value, const std::string& hlcText) {
  if (key.empty()) return false;
  return keyedWrite(context, "library_settings", {{"key", DbValue(key)}}, {{"value", DbValue(value)}},
                    hlcText);
}

bool IndexReplicator::applyPlacement(db::DbContext& context, const std::string& scope,
                                     const std::string& targetId, const StoreList& stores,
                                     const std::string& hlcText) {
  if (targetId.empty()) return false;
  // Stores a and b become "a,b". An absent list and an empty one both give empty text.
  std::string joined;
  if (stores)
    for (const auto& id : *stores)
      joined += (joined.empty() ? "" : ",") + id;
  // The scope is part of the key, so a file and a collection with the same id keep separate rules.
  return keyedWrite(context, "placement_rules", {{"scope", DbValue(scope)}, {"target_id", DbValue(targetId)}},
                    {{"stores", DbValue(joined)}}, hlcText);
}

bool IndexReplicator::applyFileStored(db::DbContext& context, const std::string& fileId,
                                      const std::string& storeId, const std::string& hlcText, bool present) {
  if (fileId.empty() || storeId.empty()) return false;
  // A false value is stored as 0 and the row is kept. Its stamp then stops an older op from
  // setting the copy present again.
  return keyedWrite(context, "file_stores", {{"file_id", DbValue(fileId)}, {"store_id", DbValue(storeId)}},
                    {{"present", DbValue(int64_t{present})}}, hlcText);
}

bool IndexReplicator::applyDeletedContent(db::DbContext& context, const std::string& fingerprint,
                                          bool deleted, const std::string& hlcText) {
  if (fingerprint.empty()) return false;
  // Clearing the mark also keeps a stamped row, for the same reason as in applyFileStored.
  return keyedWrite(context, "deleted_contents", {{"fingerprint", DbValue(fingerprint)}},
                    {{"deleted", DbValue(int64_t{deleted})}}, hlcText);
}

bool IndexReplicator::applyFileLeaving(db::DbContext& context, const std::string& fileId,
                                       const std::string& storeId, const std::string& hlcText,
                                       const std::optional<int64_t>& sinceMs) {
  if (fileId.empty() || storeId.empty()) return false;
  // An absent time is written as null under the new stamp, so an older op that carries a time
  // cannot put it back.
  return keyedWrite(context, "leaving_copies", {{"file_id", DbValue(fileId)}, {"store_id", DbValue(storeId)}},
                    {{"since_ms", sinceMs ? DbValue(*sinceMs) : DbValue{}}}, hlcText);
}

}  // namespace ombrel::sync
