/*
 * Reads and resets upload queue rows and looks up which files already have an index row.
 */
#include "features/upload/pending/pending_queries.h"

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::sync::db {

std::set<std::string> filesPresent(LibraryDb& db, const std::vector<std::string>& ids) {
  std::set<std::string> found;
  // Each chunk is its own database call, so the result is not one consistent read across chunks.
  // Repeated ids collapse in the set.
  for (const auto& chunk : chunksOf(ids)) {
    std::vector<DbValue> args(chunk.begin(), chunk.end());
    std::string sql = "SELECT id FROM files WHERE id IN (" + placeholders(chunk.size()) + ")";
    auto rows = db.call([&](DbContext& context) { return context.select(sql, args); });
    for (const auto& row : rows)
      found.insert(convertText(row["id"]));
  }
  return found;
}

void resetUnreadPrepared(LibraryDb& db) {
  db.call([](DbContext& context) {
    context.execute(
        "UPDATE upload_queue SET prepared_ms = NULL WHERE capture_source = ? AND status NOT IN (?, ?)",
        {DbValue("unread"), DbValue(queue_status::done), DbValue(queue_status::duplicate)});
  });
}

// The column order is a contract with WaitingUpload::fromRow(), which reads by position 0 to 9.
// Rows lacking a capture time or file id are left out because fromRow() needs both. Order is not
// fixed here; parsePendingItems() sorts. The video column is null when media_kind is null, which
// fromRow() reads as not a video.
std::string pendingQueueSnapshot(DbContext& context) {
  auto rows = context.select(
      "SELECT json_group_array(json_array(id, status, collection_id, file_id, capture_ms, tz_offset_min, "
      "width, "
      "height, media_kind = 'video', duration_ms)) AS j FROM upload_queue WHERE capture_ms IS NOT NULL AND "
      "file_id IS NOT NULL AND preview_hidden = 0 AND status NOT IN (?, ?, ?) AND " +
          std::string(kNotCancelledFilter),
      {DbValue(queue_status::done), DbValue(queue_status::duplicate), DbValue(queue_status::review)});
  return rows.empty() || isNull(rows.front()["j"]) ? std::string("[]") : convertText(rows.front()["j"]);
}

}  // namespace ombrel::sync::db
