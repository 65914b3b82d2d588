/*
 * Keeps the state of the upload queue in SQL: rows are claimed, prepared, moved between statuses,
 * counted and listed here, while the uploading itself happens elsewhere. A row starts work as
 * pending, passes through hashing, encrypting and uploading, and ends as done or duplicate, or
 * waits as failed or review. Functions taking a LibraryDb enter the database thread through
 * db.call; the variants taking a DbContext are for code already inside such a call. Flags that
 * belong to a row but not to its table live in kv under keys ending in the row id.
 */
#include "core_sync/src/db/upload_queue_queries.h"

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/source_items_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

namespace ombrel::sync::db {
namespace {

using namespace std::string_literals;

// Joined with AND into the queries assembled at run time. The constant queries below spell out
// their own test on upload_operations.cancelled_ms, so a change to this text does not reach them.
const std::string kFilter = kNotCancelledFilter;

// Runs one query per chunk, because SQLite limits the number of parameters in a statement, and
// merges the answers into a set, so a file id held by several rows appears once. The head must end
// in an open "IN (", which the loop fills and closes.
std::set<std::string> fileIdsIn(LibraryDb& db, const std::string& head, const std::vector<DbValue>& headArgs,
                                const std::vector<std::string>& fileIds) {
  std::set<std::string> found;
  // Every chunk in one visit to the database thread.
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(fileIds)) {
      // Each chunk is a statement of its own and needs the head's arguments again, placed before
      // the ids because the head's placeholders come first.
      std::vector<DbValue> args = headArgs;
      args.insert(args.end(), chunk.begin(), chunk.end());
      for (const auto& row : context.select(head + placeholders(chunk.size()) + ")", args))
        if (!isNull(row["file_id"])) found.insert(convertText(row["file_id"]));
    }
  });
  return found;
}

// Finds pending rows whose review flag in kv is '1', unless an uploadExplicit key exists or the
// row's saved state has x = 1. The key range works because ';' directly follows ':' in ASCII, so
// it spans exactly the keys with that prefix. json_valid guards json_extract, which raises an
// error on malformed JSON. The separate NULL test on operation_id keeps rows without an operation,
// since NULL NOT IN a non-empty list is not true.
constexpr const char* kReviewFlaggedSql =
    "SELECT q.* FROM kv k JOIN upload_queue q ON k.key = 'uploadReview:' || q.id WHERE k.key >= "
    "'uploadReview:' "
    "AND k.key < 'uploadReview;' AND k.value = '1' AND q.status = ? AND (operation_id IS NULL OR "
    "operation_id NOT "
    "IN (SELECT id FROM upload_operations WHERE cancelled_ms IS NOT NULL)) AND NOT (EXISTS (SELECT 1 FROM kv "
    "x "
    "WHERE x.key = 'uploadExplicit:' || q.id) OR EXISTS (SELECT 1 FROM kv x WHERE x.key = 'uploadState:' || "
    "q.id "
    "AND json_valid(x.value) AND json_extract(x.value, '$.x') = 1)) ORDER BY q.id LIMIT ?";

// The inner join drops a row in review that has no uploadReview entry in kv. Rows without a
// capture time are sorted by when they were created, and the id settles ties so the order stays
// stable.
constexpr const char* kUploadReviewSql =
    "SELECT q.*, k.value AS review_hash FROM upload_queue q JOIN kv k ON k.key = 'uploadReview:' || q.id "
    "WHERE "
    "q.status = ? AND (operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations WHERE "
    "cancelled_ms IS NOT NULL)) ORDER BY COALESCE(q.capture_ms, q.created_ms) DESC, q.id DESC";

// Builds the whole answer as one JSON array of arrays. Readers have to go by position, so
// reordering or inserting a column here changes the format. The comparison with 'video' yields 1
// or 0 in place of the kind's name.
constexpr const char* kPendingPreviewSql =
    "SELECT json_group_array(json_array(id, status, collection_id, file_id, capture_ms, tz_offset_min, "
    "width, "
    "height, media_kind = 'video', duration_ms)) AS j FROM upload_queue WHERE capture_ms IS NOT NULL AND "
    "file_id "
    "IS NOT NULL AND preview_hidden = 0 AND status NOT IN (?, ?, ?) AND (operation_id IS NULL OR "
    "operation_id NOT "
    "IN (SELECT id FROM upload_operations WHERE cancelled_ms IS NOT NULL))";

// In the order the rows were queued, so an item's newest row speaks for it.
constexpr const char* kSourceStatesSql =
    "SELECT source_id, status FROM upload_queue WHERE source_kind = ? AND status NOT IN (?, ?) AND "
    "(operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations WHERE cancelled_ms IS "
    "NOT "
    "NULL)) ORDER BY id";

// A file id already on the row wins over the proposed one, while the other columns are
// overwritten. Placeholders are positional, so this list and the arguments in
// recordPreparedUploads must change together.
constexpr const char* kPrepareSql =
    "UPDATE upload_queue SET file_id = COALESCE(file_id, ?), prepared_ms = ?, capture_ms = ?, tz_offset_min "
    "= ?, "
    "width = ?, height = ?, media_kind = ?, duration_ms = ?, mime = ?, capture_source = ?, preview_hidden = "
    "? "
    "WHERE id = ?";

}  // namespace

// For callers already inside db.call or a transaction, such as claimQueueFileIdIn, so that the
// read shares their context.
std::optional<UploadQueueRow> queueRowByIdIn(LibraryDb& db, DbContext& context, int64_t rowId) {
  auto rows = queueRows(db, context, "SELECT * FROM upload_queue WHERE id = ?", {DbValue(rowId)});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::optional<UploadQueueRow> queueRowById(LibraryDb& db, int64_t rowId) {
  return db.call([&](DbContext& context) { return queueRowByIdIn(db, context, rowId); });
}

// Writes the status and, in the same statement, just those optional columns the caller supplied.
// OptionalColumn has two levels: an empty outer value leaves the column as it is, an outer value
// holding an empty inner one stores NULL. With only fileId given, the text becomes "SET status =
// ?, updated_ms = ?, file_id = ? WHERE id = ?".
int64_t setQueueStatus(LibraryDb& db, int64_t rowId, const std::string& status, int64_t nowMs,
                       const QueueColumns& columns) {
  std::string sql = "UPDATE upload_queue SET status = ?, updated_ms = ?";
  std::vector<DbValue> args{DbValue(status), DbValue(nowMs)};
  auto add = [&](const char* column, const OptionalColumn& value) {
    if (!value) return;
    sql += ", "s + column + " = ?";
    args.push_back(toDbValue(*value));
  };
  add("file_id", columns.fileId);
  add("temp_path", columns.tempPath);
  add("multipart_upload_id", columns.multipartUploadId);
  add("parts_json", columns.partsJson);
  sql += " WHERE id = ?";
  // The id is bound last because its placeholder follows however many columns were added.
  args.emplace_back(rowId);
  return db.call([&](DbContext& context) { return context.execute(sql, args); });
}

namespace {
// Stores the file id and sets the temp path and multipart columns to NULL in one update, so no
// reader sees a finished row that still carries resume data. Only the column is cleared; a file at
// the temp path is not touched here.
int64_t finish(LibraryDb& db, int64_t rowId, const char* status, const std::string& fileId, int64_t nowMs) {
  QueueColumns columns;
  columns.fileId = std::optional<std::string>(fileId);
  columns.tempPath = std::optional<std::string>();
  columns.multipartUploadId = std::optional<std::string>();
  columns.partsJson = std::optional<std::string>();
  return setQueueStatus(db, rowId, status, nowMs, columns);
}
}  // namespace

int64_t markQueueDone(LibraryDb& db, int64_t rowId, const std::string& fileId, int64_t nowMs) {
  return finish(db, rowId, queue_status::done, fileId, nowMs);
}

int64_t markQueueDuplicate(LibraryDb& db, int64_t rowId, const std::string& fileId, int64_t nowMs) {
  return finish(db, rowId, queue_status::duplicate, fileId, nowMs);
}

// Returns every row in a working status to pending without asking who is working on it, so it
// belongs at a point where no upload is running. Attempts, file id and multipart columns stay,
// which leaves the data for resuming in place.
int64_t resetInterruptedUploads(LibraryDb& db, int64_t nowMs) {
  return db.call([&](DbContext& context) {
    return context.execute("UPDATE upload_queue SET status = ?, updated_ms = ? WHERE status IN (?, ?, ?)",
                           {DbValue(queue_status::pending), DbValue(nowMs), DbValue(queue_status::hashing),
                            DbValue(queue_status::encrypting), DbValue(queue_status::uploading)});
  });
}

// Counts the attempt whether or not the row will be retried. A row with 2 attempts and retry set
// becomes pending with 3, and failedUploads still lists it because its count is above zero. A row
// that no longer exists is ignored, and an absent error replaces the earlier one.
void recordQueueFailure(LibraryDb& db, int64_t rowId, const std::optional<std::string>& error, int64_t nowMs,
                        bool retry) {
  auto row = queueRowById(db, rowId);
  if (!row) return;
  db.call([&](DbContext& context) {
    context.execute(
        "UPDATE upload_queue SET status = ?, attempts = ?, last_error = ?, updated_ms = ? WHERE id = ?",
        {DbValue(retry ? queue_status::pending : queue_status::failed), DbValue(row->attempts() + 1),
         toDbValue(error), DbValue(nowMs), DbValue(rowId)});
  });
}

// The first claim wins: if the row already holds "A", proposing "B" changes nothing and returns
// "A". Callers must therefore go on with the returned id, not their own. The transaction keeps the
// update and the read back together.
std::string claimQueueFileIdIn(LibraryDb& db, DbContext& context, int64_t rowId,
                               const std::string& proposedFileId) {
  return context.transaction([&] {
    context.execute("UPDATE upload_queue SET file_id = COALESCE(file_id, ?) WHERE id = ?",
                    {DbValue(proposedFileId), DbValue(rowId)});
    auto row = queueRowByIdIn(db, context, rowId);
    if (row && row->fileId()) return *row->fileId();
    // Reached when the row does not exist; the proposal is returned but has been stored nowhere.
    return proposedFileId;
  });
}

std::string claimQueueFileId(LibraryDb& db, int64_t rowId, const std::string& proposedFileId) {
  return db.call([&](DbContext& context) { return claimQueueFileIdIn(db, context, rowId, proposedFileId); });
}

// Gives the listed rows a fresh start, with all chunks in one transaction. Pending rows are
// included so that one waiting after a failure also loses its attempts and error; ids in any other
// status are passed over.
int64_t retryQueueItems(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs) {
  if (rowIds.empty()) return 0;
  return db.call([&](DbContext& context) {
    return context.transaction([&] {
      int64_t changed = 0;
      for (const auto& chunk : chunksOf(rowIds)) {
        std::vector<DbValue> args{DbValue(queue_status::pending), DbValue(nowMs)};
        for (int64_t id : chunk)
          args.emplace_back(id);
        // The two accepted statuses follow the ids, matching the placeholders after the IN list.
        args.emplace_back(queue_status::failed);
        args.emplace_back(queue_status::pending);
        changed += context.execute(
            "UPDATE upload_queue SET status = ?, attempts = 0, last_error = NULL, updated_ms = ? WHERE id IN "
            "(" +
                placeholders(chunk.size()) + ") AND status IN (?, ?)",
            args);
      }
      return changed;
    });
  });
}

// Unlike retryQueueItems this takes failed rows alone, so pending rows keep their attempt count.
int64_t retryFailedUploads(LibraryDb& db, int64_t nowMs) {
  return db.call([&](DbContext& context) {
    return context.execute(
        "UPDATE upload_queue SET status = ?, attempts = 0, last_error = NULL, updated_ms = ? WHERE status = "
        "?",
        {DbValue(queue_status::pending), DbValue(nowMs), DbValue(queue_status::failed)});
  });
}

// Lists failed rows together with unfinished ones that have failed before and are being tried
// again, latest change first. The outer parentheses matter: AND binds tighter than OR, so without
// them the filter would not apply to failed rows.
std::vector<UploadQueueRow> failedUploads(LibraryDb& db, DbContext& context) {
  return queueRows(
      db, context,
      "SELECT * FROM upload_queue WHERE (status = ? OR (attempts > 0 AND status IN (?, ?, ?, ?))) AND " +
          kFilter + " ORDER BY updated_ms DESC, id DESC LIMIT " + std::to_string(kFailedUploadsLimit),
      {DbValue(queue_status::failed), DbValue(queue_status::pending), DbValue(queue_status::hashing),
       DbValue(queue_status::encrypting), DbValue(queue_status::uploading)});
}

std::vector<UploadQueueRow> failedUploads(LibraryDb& db) {
  return db.call([&](DbContext& context) { return failedUploads(db, context); });
}

// Picks the newest row that is neither done nor duplicate; failed rows and rows in review count as
// well.
std::optional<UploadQueueRow> queueRowForSource(LibraryDb& db, const std::string& sourceKind,
                                                const std::string& sourceId) {
  return db.call([&](DbContext& context) -> std::optional<UploadQueueRow> {
    auto rows = queueRows(db, context,
                          "SELECT * FROM upload_queue WHERE source_kind = ? AND source_id = ? AND " +
                              kFilter + " AND NOT status IN (?, ?) ORDER BY id DESC LIMIT 1",
                          {DbValue(sourceKind), DbValue(sourceId), DbValue(queue_status::done),
                           DbValue(queue_status::duplicate)});
    if (rows.empty()) return std::nullopt;
    return rows.front();
  });
}

// Pages by id, at most 48 rows at a time: pass the last id of one page to get the next. Going by
// id rather than by prepared_ms alone lets a caller move past rows that could not be prepared
// instead of receiving them again.
std::vector<UploadQueueRow> unpreparedQueueRows(LibraryDb& db, int64_t afterId) {
  return db.call([&](DbContext& context) {
    return queueRows(db, context,
                     "SELECT * FROM upload_queue WHERE id > ? AND prepared_ms IS NULL AND " + kFilter +
                         " AND NOT status IN (?, ?) ORDER BY id ASC LIMIT 48",
                     {DbValue(afterId), DbValue(queue_status::done), DbValue(queue_status::duplicate)});
  });
}

// Sets prepared_ms, which takes the rows out of unpreparedQueueRows. One transaction covers the
// batch.
void recordPreparedUploads(LibraryDb& db, const std::vector<PreparedUpload>& items, int64_t nowMs) {
  if (items.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& item : items)
        context.execute(kPrepareSql, {DbValue(item.fileId), DbValue(nowMs), DbValue(item.captureMs),
                                      toDbValue(item.tzOffsetMin), DbValue(item.width), DbValue(item.height),
                                      DbValue(item.mediaKind), toDbValue(item.durationMs),
                                      toDbValue(item.mime), toDbValue(item.captureSource),
                                      DbValue(int64_t{item.previewHidden ? 1 : 0}), DbValue(item.rowId)});
    });
  });
}

std::string pendingPreviewJson(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    auto rows = context.select(
        kPendingPreviewSql,
        {DbValue(queue_status::done), DbValue(queue_status::duplicate), DbValue(queue_status::review)});
    // An aggregate without GROUP BY gives one row even when nothing matches, and json_group_array
    // then yields "[]"; the fallback keeps the same answer should there be no row.
    return rows.empty() ? std::string("[]") : convertText(rows.front()["j"]);
  });
}

// Looks at rows of any status, finished ones included.
std::set<std::string> queuedFileIds(LibraryDb& db, const std::vector<std::string>& fileIds) {
  return fileIdsIn(db, "SELECT file_id FROM upload_queue WHERE file_id IN (", {}, fileIds);
}

// Failed rows count as finished here, while rows in review count as unfinished.
std::set<std::string> unfinishedQueueFileIds(LibraryDb& db, const std::vector<std::string>& fileIds) {
  return fileIdsIn(
      db, "SELECT file_id FROM upload_queue WHERE status NOT IN (?, ?, ?) AND file_id IN (",
      {DbValue(queue_status::done), DbValue(queue_status::duplicate), DbValue(queue_status::failed)},
      fileIds);
}

int64_t pendingQueueCount(LibraryDb& db, const std::set<int64_t>& exclude) {
  std::vector<int64_t> excluded(exclude.begin(), exclude.end());
  // The literal 1 stands in for the exclusion when there is nothing to exclude, keeping the AND
  // chain valid. The status placeholder comes before the JSON one, and the arguments follow that
  // order.
  std::string sql = "SELECT COUNT(upload_queue.id) FROM upload_queue WHERE status = ? AND " +
                    (excluded.empty() ? "1"s : "id NOT IN (SELECT value FROM json_each(?))") + " AND " +
                    kFilter;
  std::vector<DbValue> args{DbValue(queue_status::pending)};
  // A set of any size binds as one JSON array rather than one parameter per id.
  if (!excluded.empty()) args.emplace_back(compactJson(Json(excluded)));
  return db.call([&](DbContext& context) { return countOf(context, sql, args); });
}

int64_t queueCountByStatus(DbContext& context, const std::string& status) {
  return countOf(context, "SELECT COUNT(upload_queue.id) FROM upload_queue WHERE status = ? AND " + kFilter,
                 {DbValue(status)});
}

int64_t queueCountByStatus(LibraryDb& db, const std::string& status) {
  return db.call([&](DbContext& context) { return queueCountByStatus(context, status); });
}

std::map<std::string, int64_t> queueCountsForSource(LibraryDb& db, const std::string& sourceKind,
                                                    const std::string& prefix) {
  // Every text that starts with the prefix sorts before the prefix with its last byte raised by one.
  std::string end = prefix;
  // For the prefix "cam/" the end is "cam0", since '0' follows '/' in ASCII; "cam/z" lies inside
  // the range and "cam0" outside. A range also takes '%' and '_' literally, which LIKE would treat
  // as wildcards.
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return db.call([&](DbContext& context) {
    std::map<std::string, int64_t> counts;
    for (const auto& row :
         context.select("SELECT status, COUNT(*) AS n FROM upload_queue WHERE source_kind = ? "
                        "AND source_id >= ? AND source_id < ? AND " +
                            kFilter + " GROUP BY status",
                        {DbValue(sourceKind), DbValue(prefix), DbValue(end)}))
      counts[convertText(row.at(0))] = convertInteger(row.at(1), "n");
    // A status without rows has no entry, so readers must take a missing key as zero.
    return counts;
  });
}

std::vector<UploadQueueRow> reviewFlaggedQueueRows(LibraryDb& db, int64_t limit) {
  return db.call([&](DbContext& context) {
    return queueRows(db, context, kReviewFlaggedSql, {DbValue(queue_status::pending), DbValue(limit)});
  });
}

std::vector<UploadReviewRow> uploadReviewRows(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<UploadReviewRow> rows;
    // The row mapper reads the queue columns from q.*, and the kv value travels beside them under
    // its own alias.
    for (const auto& row : context.select(kUploadReviewSql, {DbValue(queue_status::review)}))
      rows.push_back({db.uploadQueue().map(row), convertText(row["review_hash"])});
    return rows;
  });
}

std::map<std::string, std::string> queueStatesOfSource(LibraryDb& db, const std::string& sourceKind) {
  // Row by row rather than as one JSON text: a source id is a file's path, which need not be UTF-8, and one
  // such path must not make the whole answer fail.
  return db.call([&](DbContext& context) {
    std::map<std::string, std::string> states;
    context.eachRow(kSourceStatesSql,
                    {DbValue(sourceKind), DbValue(queue_status::done), DbValue(queue_status::duplicate)},
                    [&](const RowView& row) {
                      // Later rows must overwrite earlier ones: if row 5 is failed and row 9
                      // pending for the same source id, the answer is pending. A plain insert
                      // would keep the oldest. Done and duplicate rows are filtered out first, so
                      // "newest" means newest among the rest.
                      states.insert_or_assign(std::string(row.text(0)), std::string(row.text(1)));
                    });
    return states;
  });
}

std::optional<SourceItemRow> sourceItemOf(LibraryDb& db, const std::string& sourceKind,
                                          const std::string& sourceId) {
  return db.call([&](DbContext& context) -> std::optional<SourceItemRow> {
    auto rows = context.select("SELECT * FROM source_items WHERE source_kind = ? AND source_id = ?",
                               {DbValue(sourceKind), DbValue(sourceId)});
    if (rows.empty()) return std::nullopt;
    return db.sourceItems().map(rows.front());
  });
}

// A source item that is recorded but has no backed_up_ms is left out.
std::set<std::string> backedUpSourceIds(LibraryDb& db, const std::string& sourceKind) {
  return db.call([&](DbContext& context) {
    std::set<std::string> ids;
    for (const auto& row :
         context.select("SELECT * FROM source_items WHERE source_kind = ? AND backed_up_ms IS NOT NULL",
                        {DbValue(sourceKind)}))
      ids.insert(convertText(row["source_id"]));
    return ids;
  });
}

// Carries a favorite mark from a source item to its file at most once, remembered in kv by source
// kind and id. A user who later removes the mark does not get it back when the item is seen again.
// Returns true only if this call set the mark.
bool applySourceFavorite(LibraryDb& db, OpWriter& writer, const std::string& fileId,
                         const std::string& sourceId, const std::string& sourceKind) {
  std::string key = "sourceFavorite:" + sourceKind + ":" + sourceId;
  if (getKv(db, key)) return false;
  auto file = fileById(db, fileId);
  // Leaves before the key is written, so a later call can still apply the mark once a usable file
  // exists.
  if (!file || file->deletedHlc() || file->trashedMs()) return false;
  bool marked = false;
  if (!file->favorite()) {
    writer.markFavorite(fileId);
    marked = true;
  }
  // Written after the mark, so an exception from the writer leaves the item open for another try.
  // A file that was already a favorite is recorded too.
  db.putKv(key, "1");
  return marked;
}

}  // namespace ombrel::sync::db
