/*
 * Keeps restore jobs and their items in two tables, restore_jobs and restore_items, joined by
 * job_id. A job is created together with its items; after that, pending items are read in pages,
 * updated one by one, and failed ones can be set back to pending. Progress is not stored but
 * counted from the item statuses on request. Every function does its work inside db.call, and the
 * steps that touch both tables share one transaction.
 */
#include "core_sync/src/db/restore_queries.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"

namespace ombrel::sync::db {
namespace {

// Shared reader for the item lists below; rows are turned into RestoreItemRow inside the call,
// while the context is at hand.
std::vector<RestoreItemRow> items(LibraryDb& db, const std::string& sql, const std::vector<DbValue>& args) {
  return db.call([&](DbContext& context) {
    std::vector<RestoreItemRow> rows;
    for (const auto& row : context.select(sql, args))
      rows.push_back(db.restoreItems().map(row));
    return rows;
  });
}

// SUM over a group whose values are all null gives null, which counts as 0 here.
int64_t intOrZero(const DbValue& value) {
  return isNull(value) ? 0 : convertInteger(value, "n");
}

}  // namespace

RestoreJobRow createRestoreJob(LibraryDb& db, const NewRestoreJob& job) {
  return db.call([&](DbContext& context) {
    return context.transaction([&] {
      auto jobRow = RestoreJobsCompanion::insert(job.mode, job.label, "running", job.nowMs);
      jobRow.targetPath = job.targetPath;
      jobRow.bookmark = job.bookmark;
      jobRow.sidecars = job.sidecars;
      // The job goes in first, because each item row carries its new id.
      int64_t id = context.insert(db.restoreJobs(), jobRow);
      for (const auto& item : job.items)
        context.insert(db.restoreItems(),
                       RestoreItemsCompanion::insert(id, item.fileId, item.relativePath, item.bytes));
      // Reading the row back gives the caller the job as stored, including the id the database
      // assigned.
      auto rows = context.select("SELECT * FROM restore_jobs WHERE id = ?", {DbValue(id)});
      if (rows.size() != 1)
        throw DbError("DbError: the new restore job was not found", "restore job not found");
      return db.restoreJobs().map(rows.front());
    });
  });
}

int64_t setRestoreJobState(LibraryDb& db, int64_t jobId, const std::string& state,
                           const std::optional<std::string>& stopReason) {
  return db.call([&](DbContext& context) {
    // When no stop reason is given, an empty value overwrites the column, so a reason from an
    // earlier stop does not linger.
    return context.execute("UPDATE restore_jobs SET state = ?, stop_reason = ? WHERE id = ?",
                           {DbValue(state), stopReason ? DbValue(*stopReason) : DbValue{}, DbValue(jobId)});
  });
}

void deleteRestoreJob(LibraryDb& db, int64_t jobId) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      // Items go before their job, so no item refers to a job that is already deleted.
      context.execute("DELETE FROM restore_items WHERE job_id = ?", {DbValue(jobId)});
      context.execute("DELETE FROM restore_jobs WHERE id = ?", {DbValue(jobId)});
    });
  });
}

std::optional<RestoreJobRow> latestRestoreJob(LibraryDb& db) {
  return db.call([&](DbContext& context) -> std::optional<RestoreJobRow> {
    // The latest job is the one with the highest id; its creation time plays no part.
    auto rows = context.select("SELECT * FROM restore_jobs ORDER BY id DESC LIMIT 1");
    if (rows.empty()) return std::nullopt;
    return db.restoreJobs().map(rows.front());
  });
}

// The caller passes the id of the last item it has seen. With pending ids 1 to 450, cursor 0 gives
// 1 to 200, 200 gives 201 to 400, 400 gives 401 to 450, and 450 gives an empty list. An item that
// stays pending is thus not met twice in one pass.
std::vector<RestoreItemRow> nextRestoreItems(LibraryDb& db, int64_t jobId, int64_t cursor) {
  return items(
      db, "SELECT * FROM restore_items WHERE job_id = ? AND status = ? AND id > ? ORDER BY id ASC LIMIT 200",
      {DbValue(jobId), DbValue(restore_status::pending), DbValue(cursor)});
}

// Unlike the paged readers, this loads all matching items at once and in no set order.
std::vector<RestoreItemRow> openRestoreItems(LibraryDb& db, int64_t jobId) {
  return items(db, "SELECT * FROM restore_items WHERE job_id = ? AND status IN (?, ?)",
               {DbValue(jobId), DbValue(restore_status::pending), DbValue(restore_status::failed)});
}

// There is no cursor here: with more than 200 failed items, repeated calls give the same first 200
// until some change status.
std::vector<RestoreItemRow> failedRestoreItems(LibraryDb& db, int64_t jobId) {
  return items(db, "SELECT * FROM restore_items WHERE job_id = ? AND status = ? ORDER BY id ASC LIMIT 200",
               {DbValue(jobId), DbValue(restore_status::failed)});
}

int64_t updateRestoreItem(LibraryDb& db, int64_t itemId, const RestoreItemsCompanion& columns) {
  Condition where;
  where.sql = "\"id\" = ?";
  where.args.emplace_back(itemId);
  return db.call([&](DbContext& context) { return context.update(db.restoreItems(), columns, where); });
}

// The old reason is cleared along with the status. nextRestoreItems finds these items again only
// from a cursor below their ids, so a retry pass has to start from the beginning.
int64_t retryFailedRestoreItems(LibraryDb& db, int64_t jobId) {
  return db.call([&](DbContext& context) {
    return context.execute(
        "UPDATE restore_items SET status = ?, reason = NULL WHERE job_id = ? AND status = ?",
        {DbValue(restore_status::pending), DbValue(jobId), DbValue(restore_status::failed)});
  });
}

// Adds up one result row per status. With 3 pending items of 30 bytes together, 1 failed of 10 and
// 2 restored of 20, totalBytes is 60 and doneBytes is 20.
RestoreCounts restoreCounts(LibraryDb& db, int64_t jobId) {
  return db.call([&](DbContext& context) {
    RestoreCounts counts;
    for (const auto& row : context.select("SELECT status, COUNT(*) AS n, COALESCE(SUM(size_bytes), 0) AS "
                                          "bytes,\n    SUM(sidecar_missing) AS "
                                          "sidecars\n    FROM restore_items WHERE job_id = ? GROUP BY status",
                                          {DbValue(jobId)})) {
      std::string status = convertText(row["status"]);
      int64_t n = intOrZero(row["n"]);
      int64_t bytes = intOrZero(row["bytes"]);
      if (status == restore_status::pending) {
        counts.pending += n;
      } else if (status == restore_status::failed) {
        counts.failed += n;
      } else {
        // Any status besides pending and failed counts as done, so an unfamiliar one lands in
        // other and its bytes still add to doneBytes.
        if (status == restore_status::restored)
          counts.restored += n;
        else if (status == restore_status::there)
          counts.there += n;
        else
          counts.other += n;
        counts.doneBytes += bytes;
      }
      counts.totalBytes += bytes;
      counts.sidecarsMissing += intOrZero(row["sidecars"]);
    }
    return counts;
  });
}

}  // namespace ombrel::sync::db
