/*
 * Groups upload queue rows under operations and carries an operation from its creation through its
 * tallies and cancellation to the removal of its rows. Queue rows point to their operation by
 * operation_id, and kv entries keyed by row id hold further state for them. Removing a queue row
 * therefore also means removing its kv entries, which removeQueueRows does in one transaction. The
 * functions that fetch or delete an operation's rows in batches are meant to be called again until
 * nothing is left, as trashUploaded does with the done rows.
 */
#include "core_sync/src/db/upload_operation_queries.h"

#include <unordered_set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/kv_g.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::sync::db {
namespace {

constexpr int64_t kRowBatch = 400;
constexpr int64_t kFinishedBatch = 2000;
constexpr int64_t kPauseMs = 4;

// Gives a fixed SQL fragment, so values reach the statement only as bound arguments. The caller
// supplies them in the order of the question marks: two, two and one for the three cases.
const char* conditionSql(RemovedRows condition) {
  switch (condition) {
    case RemovedRows::sourceInCollection:
      return "source_kind = ? AND collection_id = ?";
    case RemovedRows::boundForDeletedCollections:
      return "source_kind NOT IN (?, ?) AND collection_id IN (SELECT id FROM collections WHERE deleted_hlc "
             "IS NOT "
             "NULL)";
    // json_each unpacks one JSON array, so a list of collections of any length takes a single
    // bound value.
    case RemovedRows::boundForCollections:
      return "collection_id IN (SELECT value FROM json_each(?))";
  }
  throw DbError("DbError: unknown removal condition", "unknown removal condition");
}

// Counts every question mark, even one inside a string literal, so the fragments of conditionSql
// must not contain one there.
size_t placeholderCount(const char* sql) {
  size_t n = 0;
  for (const char* p = sql; *p; ++p)
    n += *p == '?';
  return n;
}

// Gives one row for each pair of operation and status. The left join keeps an operation without
// queue rows, as a single row with a NULL status, a count of 0 and 0 bytes.
constexpr const char* kSummarySql =
    "SELECT o.id AS id, o.kind AS kind, o.name AS name, o.created_ms AS created_ms, o.cancelled_ms AS "
    "cancelled_ms, o.bookmark_id AS bookmark_id, q.status AS status, COUNT(q.id) AS n, "
    "COALESCE(SUM(q.size_bytes), "
    "0) AS bytes FROM upload_operations o LEFT JOIN upload_queue q ON q.operation_id = o.id WHERE o.kind <> "
    "? "
    "GROUP BY o.id, q.status ORDER BY o.created_ms, o.id";

// Folds the rows of one operation into one summary. An operation with 3 pending rows of 300 bytes
// together and 2 done rows arrives as two rows and leaves as pending 3, done 2 and bytesToGo 300.
std::vector<UploadOperationSummary> summariesOf(DbContext& context) {
  std::vector<UploadOperationSummary> tallies;
  // Maps an id to a position in tallies, not to a reference, because push_back may move the
  // elements.
  std::map<int64_t, size_t> byId;
  for (const auto& row : context.select(kSummarySql, {DbValue("removed")})) {
    int64_t id = convertInteger(row["id"], "id");
    auto found = byId.find(id);
    if (found == byId.end()) {
      UploadOperationSummary tally;
      tally.operationId = id;
      tally.kind = convertText(row["kind"]);
      tally.name = convertText(row["name"]);
      tally.createdMs = convertInteger(row["created_ms"], "created_ms");
      tally.cancelled = !isNull(row["cancelled_ms"]);
      if (!isNull(row["bookmark_id"])) tally.bookmarkId = convertText(row["bookmark_id"]);
      found = byId.emplace(id, tallies.size()).first;
      tallies.push_back(std::move(tally));
    }
    // The operation has no queue rows; its summary stays in the list with all counts at zero.
    if (isNull(row["status"])) continue;
    auto& tally = tallies[found->second];
    std::string status = convertText(row["status"]);
    int64_t n = convertInteger(row["n"], "n");
    int64_t bytes = convertInteger(row["bytes"], "bytes");
    if (status == queue_status::done) {
      tally.done += n;
    } else if (status == queue_status::duplicate) {
      tally.duplicate += n;
    } else if (status == queue_status::review) {
      tally.review += n;
    } else {
      // A status not named here counts as working. Only this branch adds to bytesToGo, so done,
      // duplicate and review rows leave it unchanged.
      if (status == queue_status::pending)
        tally.pending += n;
      else if (status == queue_status::failed)
        tally.failed += n;
      else
        tally.working += n;
      tally.bytesToGo += bytes;
    }
  }
  return tallies;
}

// Keeps, in order, the ids with a files row that is not trashed yet, and trashes them with their companions.
void trashFileIds(LibraryDb& db, OpWriter& writer, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  std::unordered_set<std::string> live;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(fileIds)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row :
           context.select("SELECT id FROM files WHERE id IN (" + placeholders(chunk.size()) +
                              ") AND trashed_ms IS NULL AND deleted_hlc IS NULL",
                          args))
        live.insert(convertText(row["id"]));
    }
  });
  // The set has no order, so the result is built by walking fileIds again. With b already trashed,
  // the list a, b, a, c becomes a, c.
  std::vector<std::string> keep;
  std::unordered_set<std::string> seen;
  for (const auto& id : fileIds)
    if (live.count(id) && seen.insert(id).second) keep.push_back(id);
  if (!keep.empty()) writer.trashFiles(keep);
}

}  // namespace

// combineHash depends on the order of its inputs, so the same numbers in different counters
// normally give different hashes.
size_t UploadOperationSummary::hash() const {
  size_t seed = 0;
  for (int64_t value : {operationId, createdMs, pending, working, done, duplicate, failed, review, bytesToGo})
    seed = combineHash(seed, hashOf(value));
  seed = combineHash(seed, hashOf(kind));
  seed = combineHash(seed, hashOf(name));
  seed = combineHash(seed, hashOf(cancelled));
  return combineHash(seed, hashOf(bookmarkId));
}

// With a group key, the newest operation of that key that is not cancelled is reused, and the
// given kind, name, time and bookmark are then ignored. Without a key each call adds an operation.
// Lookup and insert share a transaction, so no other write can add the same group between them.
int64_t operationFor(LibraryDb& db, const std::string& kind, const std::string& name, int64_t nowMs,
                     const std::optional<std::string>& groupKey,
                     const std::optional<std::string>& bookmarkId) {
  return db.call([&](DbContext& context) {
    return context.transaction([&]() -> int64_t {
      if (groupKey) {
        auto rows = context.select(
            "SELECT * FROM upload_operations WHERE group_key = ? AND cancelled_ms IS NULL ORDER BY id DESC "
            "LIMIT 1",
            {DbValue(*groupKey)});
        if (!rows.empty()) return convertInteger(rows.front()["id"], "id");
      }
      UploadOperationsCompanion row = UploadOperationsCompanion::insert(kind, name, nowMs);
      row.groupKey = groupKey;
      row.bookmarkId = bookmarkId;
      return context.insert(db.uploadOperations(), row);
    });
  });
}

// Gathers the unfinished queue rows that meet the condition under a new operation of kind removed,
// which is cancelled from the start. It therefore appears among cancelledOperations, while the
// summaries leave it out by its kind. Returns nothing when no row matched.
std::optional<int64_t> recordRemovedOperation(LibraryDb& db, RemovedRows condition,
                                              const std::vector<DbValue>& arguments, int64_t nowMs) {
  const char* where = conditionSql(condition);
  // Checked before the database is touched: a wrong count would shift or leave open the values
  // bound after the three fixed ones.
  if (placeholderCount(where) != arguments.size())
    throw DbError("DbError: wrong number of values for the removal condition", "wrong number of values");
  return db.call([&](DbContext& context) {
    return context.transaction([&]() -> std::optional<int64_t> {
      UploadOperationsCompanion row = UploadOperationsCompanion::insert("removed", "", nowMs);
      row.cancelledMs = std::optional<int64_t>(nowMs);
      int64_t id = context.insert(db.uploadOperations(), row);
      // The order follows the statement below: the new id for SET, the two finished statuses, then
      // the values of the condition.
      std::vector<DbValue> args{DbValue(id), DbValue(queue_status::done), DbValue(queue_status::duplicate)};
      args.insert(args.end(), arguments.begin(), arguments.end());
      int64_t moved = context.execute(
          std::string("UPDATE upload_queue SET operation_id = ? WHERE status NOT IN (?, ?) AND (") + where +
              ")",
          args);
      if (moved > 0) return id;
      // The operation had to exist first to give the rows an id; with no row moved it is taken
      // back, so no empty operation remains.
      context.execute("DELETE FROM upload_operations WHERE id = ?", {DbValue(id)});
      return std::nullopt;
    });
  });
}

// Without a time the operation is no longer cancelled, as NULL is stored. remove_uploaded is
// overwritten on every call, so a caller must pass the value it wants to keep.
int64_t setOperationCancelled(LibraryDb& db, int64_t operationId, std::optional<int64_t> cancelledMs,
                              bool removeUploaded) {
  return db.call([&](DbContext& context) {
    return context.execute("UPDATE upload_operations SET cancelled_ms = ?, remove_uploaded = ? WHERE id = ?",
                           {cancelledMs ? DbValue(*cancelledMs) : DbValue{},
                            DbValue(int64_t{removeUploaded ? 1 : 0}), DbValue(operationId)});
  });
}

int64_t deleteUploadOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) {
    return context.execute("DELETE FROM upload_operations WHERE id = ?", {DbValue(operationId)});
  });
}

// Without a limit every cancelled operation is returned, lowest id first.
std::vector<UploadOperationRow> cancelledOperations(LibraryDb& db, std::optional<int64_t> limit) {
  std::string sql = "SELECT * FROM upload_operations WHERE cancelled_ms IS NOT NULL ORDER BY id ASC";
  std::vector<DbValue> args;
  if (limit) {
    sql += " LIMIT ?";
    args.emplace_back(*limit);
  }
  return db.call([&](DbContext& context) {
    std::vector<UploadOperationRow> rows;
    for (const auto& row : context.select(sql, args))
      rows.push_back(db.uploadOperations().map(row));
    return rows;
  });
}

// There is no ordering, so with several rows the choice is left to SQLite.
std::optional<UploadQueueRow> firstQueueRowOfOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) -> std::optional<UploadQueueRow> {
    auto rows = queueRows(db, context, "SELECT * FROM upload_queue WHERE operation_id = ? LIMIT 1",
                          {DbValue(operationId)});
    if (rows.empty()) return std::nullopt;
    return rows.front();
  });
}

std::set<std::string> collectionsOfOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) {
    std::set<std::string> ids;
    for (const auto& row :
         context.select("SELECT DISTINCT collection_id FROM upload_queue WHERE operation_id = ?",
                        {DbValue(operationId)}))
      ids.insert(convertText(row["collection_id"]));
    return ids;
  });
}

// Rows in review count as unfinished here, since only done and duplicate are excluded. At most 400
// rows come back, so a larger operation needs further calls after these rows have been dealt with.
std::vector<UploadQueueRow> unfinishedRowsOfOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) {
    return queueRows(
        db, context,
        "SELECT * FROM upload_queue WHERE operation_id = ? AND NOT status IN (?, ?) ORDER BY id ASC LIMIT ?",
        {DbValue(operationId), DbValue(queue_status::done), DbValue(queue_status::duplicate),
         DbValue(kRowBatch)});
  });
}

// Duplicate rows are left out, so trashUploaded takes no file ids from them.
std::vector<DoneQueueRow> doneRowsOfOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) {
    std::vector<DoneQueueRow> rows;
    for (const auto& row : context.select(
             "SELECT id, file_id FROM upload_queue WHERE operation_id = ? AND status = ? ORDER BY id LIMIT ?",
             {DbValue(operationId), DbValue(queue_status::done), DbValue(kRowBatch)})) {
      DoneQueueRow done{convertInteger(row["id"], "id"), std::nullopt};
      // A done row without a file id is still returned, so that its queue row can be removed.
      if (!isNull(row["file_id"])) done.fileId = convertText(row["file_id"]);
      rows.push_back(std::move(done));
    }
    return rows;
  });
}

int64_t deleteFinishedRowsOfOperation(LibraryDb& db, int64_t operationId) {
  return db.call([&](DbContext& context) {
    // The inner select carries the limit because DELETE accepts LIMIT only in specially built
    // SQLite libraries. With 5000 finished rows, successive calls delete 2000, 2000 and 1000.
    return context.execute(
        "DELETE FROM upload_queue WHERE id IN (SELECT id FROM upload_queue WHERE operation_id = ? AND status "
        "IN (?, "
        "?) LIMIT ?)",
        {DbValue(operationId), DbValue(queue_status::done), DbValue(queue_status::duplicate),
         DbValue(kFinishedBatch)});
  });
}

void removeQueueRows(LibraryDb& db, const std::vector<int64_t>& rowIds) {
  if (rowIds.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& chunk : chunksOf(rowIds, 400)) {
        std::vector<DbValue> ids(chunk.begin(), chunk.end());
        context.execute("DELETE FROM upload_queue WHERE id IN (" + placeholders(chunk.size()) + ")", ids);
        // Each row id has up to three kv entries; row 12 has uploadState:12, uploadExplicit:12 and
        // uploadReview:12. A full chunk of 400 ids thus binds 1200 keys, which matters when the
        // chunk size is raised.
        std::vector<DbValue> keys;
        for (int64_t id : chunk)
          for (const char* prefix : {"uploadState:", "uploadExplicit:", "uploadReview:"})
            keys.emplace_back(prefix + std::to_string(id));
        context.execute("DELETE FROM kv WHERE key IN (" + placeholders(keys.size()) + ")", keys);
      }
    });
  });
}

// A row without a stored state is missing from the map. Unreadable JSON gives an empty object,
// while readable JSON that is not an object is left out. The rows are collected first, so the
// parsing runs after the database call has ended.
std::map<int64_t, Json> uploadStatesOf(LibraryDb& db, const std::vector<int64_t>& rowIds) {
  std::map<int64_t, Json> states;
  if (rowIds.empty()) return states;
  static const std::string prefix = "uploadState:";
  auto rows = db.call([&](DbContext& context) {
    std::vector<ResultRow> all;
    for (const auto& chunk : chunksOf(rowIds)) {
      std::vector<DbValue> keys;
      for (int64_t id : chunk)
        keys.emplace_back(prefix + std::to_string(id));
      auto part = context.select("SELECT * FROM kv WHERE key IN (" + placeholders(keys.size()) + ")", keys);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  });
  for (const auto& row : rows) {
    std::string key = convertText(row["key"]);
    // The bound by the key's size keeps substr from throwing on a key shorter than the prefix.
    auto id = parseDecimalInt(key.substr(std::min(key.size(), prefix.size())));
    if (!id) continue;
    auto value = parseJson(convertText(row["value"]));
    if (!value)
      states[*id] = Json::object();
    else if (value->is_object())
      states[*id] = *value;
  }
  return states;
}

// Merges into the stored list: a, b with b, c added becomes a, b, c. Reading and writing share one
// transaction, so ids added by another caller in between are not lost.
void addPendingPurges(LibraryDb& db, const std::vector<std::string>& fileIds) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      std::vector<std::string> ordered;
      std::unordered_set<std::string> seen;
      auto add = [&](const std::string& id) {
        if (seen.insert(id).second) ordered.push_back(id);
      };
      auto rows = context.select("SELECT value FROM kv WHERE key = ?", {DbValue("pendingPurges")});
      if (!rows.empty()) {
        auto stored = parseJson(convertText(rows.front()["value"]));
        // A stored value that is unreadable or not an array counts as empty and is overwritten
        // below. Items that are not strings are kept as their JSON text, so the number 12 becomes
        // "12".
        if (stored && stored->is_array())
          for (const auto& item : *stored)
            add(item.is_string() ? item.get<std::string>() : compactJson(item));
      }
      for (const auto& id : fileIds)
        add(id);
      context.insert(db.kv(), KvCompanion::insert("pendingPurges", compactJson(Json(ordered))),
                     InsertMode::upsert);
    });
  });
}

std::vector<UploadOperationSummary> operationSummaries(LibraryDb& db) {
  return db.call([](DbContext& context) { return summariesOf(context); });
}

// Uses the same reading function as operationSummaries, so watched and directly read results are
// tallied alike.
PacedSubscription watchOperationSummaries(
    LibraryDb& db, Clock& clock, std::chrono::milliseconds minGap,
    std::function<void(const std::vector<UploadOperationSummary>&)> onResult,
    std::function<void(std::exception_ptr)> onError) {
  return watchPaced<std::vector<UploadOperationSummary>>(db.database(), clock, kOperationSummaryTables,
                                                         minGap, summariesOf, std::move(onResult),
                                                         std::move(onError));
}

// Trashes the given files first, whatever the state of stop, then works through the operation's
// done rows in batches of 400. With 900 such rows it takes 400, 400 and 100 and ends on an empty
// fourth read. stop may be null and is checked before each batch.
void trashUploaded(LibraryDb& db, OpWriter& writer, int64_t operationId,
                   const std::vector<std::string>& fileIds, Clock& clock, const CancelToken* stop) {
  for (const auto& chunk : chunksOf(fileIds, kRowBatch))
    trashFileIds(db, writer, chunk);
  while (!(stop && stop->isCancelled())) {
    auto done = doneRowsOfOperation(db, operationId);
    if (done.empty()) return;
    std::vector<std::string> ids;
    std::vector<int64_t> rowIds;
    for (const auto& row : done) {
      rowIds.push_back(row.rowId);
      if (row.fileId) ids.push_back(*row.fileId);
    }
    // Files are trashed before their queue rows go. If the work breaks off between the two steps,
    // the rows still name the files, and a later run skips those already trashed.
    trashFileIds(db, writer, ids);
    // Removing the rows is also what moves the loop on; otherwise the next read would return the
    // same batch.
    removeQueueRows(db, rowIds);
    clock.sleepFor(std::chrono::milliseconds(kPauseMs), stop);
  }
}

}  // namespace ombrel::sync::db
