/*
 * Looks up which contents the library has deleted and moves upload queue rows through review. A
 * row in review has two parts: its status in upload_queue and a flag in kv, which holds the
 * content hash while the row waits. markForReview sets both; releaseReviewRows then drops the
 * flag, while recheckReviewRows turns it into "1", and both return the row to pending.
 * resolveUploadReviews picks the rows to recheck with the deleted-content and live-file queries.
 * Status and flag change in one transaction, so they stay in step.
 */
#include "core_sync/src/db/deleted_content_queries.h"

#include <map>
#include <unordered_set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/source_items_g.h"

namespace ombrel::sync::db {
namespace {

// Parameters in order: review, review, done, duplicate. The range holds just the keys that start
// with "uploadReview:", because ';' follows ':' in ASCII. A row without its kv flag is not
// counted: status review counts as waiting, another open status with flag "1" as checking. The
// separate IS NULL test keeps rows without an operation, since NULL NOT IN a filled list is not
// true, and COALESCE turns the NULL that SUM gives over no rows into 0.
constexpr const char* kUploadReviewCountsSql =
    "SELECT COALESCE(SUM(q.status = ?), 0) AS waiting, COALESCE(SUM(q.status <> ? AND k.value = '1'), 0) AS "
    "checking FROM kv k JOIN upload_queue q ON k.key = 'uploadReview:' || q.id WHERE k.key >= "
    "'uploadReview:' AND "
    "k.key < 'uploadReview;' AND q.status NOT IN (?, ?) AND (operation_id IS NULL OR operation_id NOT IN "
    "(SELECT id "
    "FROM upload_operations WHERE cancelled_ms IS NOT NULL))";

// The two parameters are the source kinds left out. A live file holds a hash back only if its kind
// is a media kind or NULL: with a deleted photo and a live file of some other kind with the same
// content, the hash is still listed.
constexpr const char* kDeletedContentHashesSql =
    "SELECT DISTINCT s.content_hash AS h FROM source_items s JOIN files f ON f.id = s.file_id WHERE "
    "s.content_hash IS NOT NULL AND f.deleted_hlc IS NOT NULL AND s.source_kind NOT IN (?, ?) AND NOT EXISTS "
    "(SELECT 1 FROM files l WHERE l.content_hash = s.content_hash AND l.deleted_hlc IS NULL AND (l.kind IS "
    "NULL OR l.kind IN ('image', 'video', 'raw')))";

// Must give the same text that the join in kUploadReviewCountsSql builds from q.id, or the row
// drops out of the counts; row 42 gives "uploadReview:42".
std::string reviewKey(int64_t rowId) {
  return "uploadReview:" + std::to_string(rowId);
}

void putKvIn(DbContext& context, const std::string& key, const std::string& value) {
  context.execute(
      "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {DbValue(key), DbValue(value)}, {"kv"});
}

}  // namespace

std::set<std::string> deletedContentIds(LibraryDb& db, const std::vector<std::string>& fingerprints) {
  std::set<std::string> deleted;
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (const auto& fingerprint : fingerprints)
    if (seen.insert(fingerprint).second) unique.push_back(fingerprint);
  if (unique.empty()) return deleted;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(unique)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row :
           context.select("SELECT fingerprint FROM deleted_contents WHERE fingerprint IN (" +
                              placeholders(chunk.size()) + ") AND deleted = 1",
                          args))
        deleted.insert(convertText(row["fingerprint"]));
    }
  });
  return deleted;
}

bool isDeletedContent(LibraryDb& db, const std::string& fingerprint) {
  return !deletedContentIds(db, {fingerprint}).empty();
}

void markForReview(LibraryDb& db, int64_t rowId, const std::string& contentHash, int64_t nowMs) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      putKvIn(context, reviewKey(rowId), contentHash);
      context.execute("UPDATE upload_queue SET status = ?, updated_ms = ? WHERE id = ?",
                      {DbValue(queue_status::review), DbValue(nowMs), DbValue(rowId)});
    });
  });
}

// Returns how many rows changed status, which can be fewer than the ids given. With ids 4 and 9,
// where 9 is already done, both flags are deleted but only row 4 goes to pending, so the result is
// 1. A repeated id counts once.
int64_t releaseReviewRows(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs) {
  if (rowIds.empty()) return 0;
  return db.call([&](DbContext& context) {
    return context.transaction([&] {
      int64_t moved = 0;
      for (const auto& chunk : chunksOf(rowIds)) {
        std::vector<DbValue> keys;
        for (int64_t id : chunk)
          keys.emplace_back(reviewKey(id));
        context.execute("DELETE FROM kv WHERE key IN (" + placeholders(keys.size()) + ")", keys);
        std::vector<DbValue> args{DbValue(queue_status::pending), DbValue(nowMs),
                                  DbValue(queue_status::review)};
        for (int64_t id : chunk)
          args.emplace_back(id);
        moved += context.execute(
            "UPDATE upload_queue SET status = ?, updated_ms = ? WHERE status = ? AND id IN (" +
                placeholders(chunk.size()) + ")",
            args, {"upload_queue"});
      }
      return moved;
    });
  });
}

void leaveOutReviewRows(LibraryDb& db, const std::vector<UploadReviewRow>& rows, int64_t nowMs) {
  if (rows.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& review : rows) {
        SourceItemsCompanion item =
            SourceItemsCompanion::insert(review.row.sourceKind(), review.row.sourceId());
        item.contentHash = std::optional<std::string>(review.reviewHash);
        // Without a file id these items cannot match the joins with files in deletedContentHashes
        // and deletedImportOfContent, so leaving an item out does not make its content count as
        // deleted.
        item.fileId = std::optional<std::string>();
        item.backedUpMs = std::optional<int64_t>(nowMs);
        item.leftOut = std::optional<std::string>("review");
        context.insert(db.sourceItems(), item, InsertMode::upsert);
      }
    });
  });
}

void recheckReviewRows(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs) {
  if (rowIds.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (int64_t id : rowIds) {
        putKvIn(context, reviewKey(id), "1");
        // The status test keeps a row that has left review in the meantime from being set back to
        // pending.
        context.execute(
            "UPDATE upload_queue SET status = ?, updated_ms = ? WHERE id = ? AND status = ?",
            {DbValue(queue_status::pending), DbValue(nowMs), DbValue(id), DbValue(queue_status::review)},
            {"upload_queue"});
      }
    });
  });
}

UploadReviewCounts uploadReviewCounts(DbContext& context) {
  auto rows =
      context.select(kUploadReviewCountsSql, {DbValue(queue_status::review), DbValue(queue_status::review),
                                              DbValue(queue_status::done), DbValue(queue_status::duplicate)});
  UploadReviewCounts counts;
  if (rows.empty()) return counts;
  counts.waiting = convertInteger(rows.front()["waiting"], "waiting");
  counts.checking = convertInteger(rows.front()["checking"], "checking");
  return counts;
}

UploadReviewCounts uploadReviewCounts(LibraryDb& db) {
  return db.call([](DbContext& context) { return uploadReviewCounts(context); });
}

void deletedContentHashes(LibraryDb& db, const std::function<void(std::string_view)>& each) {
  db.call([&](DbContext& context) {
    // The callback runs inside the database call, one row at a time, so the whole list is not held
    // in memory here. The text belongs to the row being read; a callback that keeps it needs a
    // copy.
    context.eachRow(kDeletedContentHashesSql, {DbValue("plain_file"), DbValue("folder_file")},
                    [&](const RowView& row) { each(row.text(0)); });
  });
}

void recordedDeletedContents(LibraryDb& db, const std::function<void(std::string_view)>& each) {
  db.call([&](DbContext& context) {
    context.eachRow("SELECT fingerprint FROM deleted_contents WHERE deleted = 1", {},
                    [&](const RowView& row) { each(row.text(0)); });
  });
}

// A NULL kind counts as media, as in the NOT EXISTS part of kDeletedContentHashesSql; the two
// tests need to stay alike.
bool liveMediaWithContent(DbContext& context, const std::string& contentHash) {
  return !context
              .select(
                  "SELECT 1 FROM files WHERE content_hash = ? AND deleted_hlc IS NULL AND (kind IS NULL OR "
                  "kind IN ('image', 'video', 'raw')) LIMIT 1",
                  {DbValue(contentHash)})
              .empty();
}

int64_t resolveUploadReviews(LibraryDb& db, const ReviewFingerprints& fingerprints, int64_t nowMs) {
  if (!fingerprints) return 0;
  const auto rows = uploadReviewRows(db);
  if (rows.empty()) return 0;
  // Rows can share a content, so each hash is asked for once: rows with hashes A, B, A give the
  // list A, B.
  std::set<std::string> distinct;
  for (const auto& r : rows)
    distinct.insert(r.reviewHash);
  const std::vector<std::string> hashes(distinct.begin(), distinct.end());
  const auto prints = fingerprints(hashes);
  // Hashes and fingerprints are paired by position, so a list of another length cannot be used and
  // no row is released.
  if (!prints || prints->size() != hashes.size()) return 0;
  std::map<std::string, std::string> printOf;
  for (size_t i = 0; i < hashes.size(); ++i)
    printOf[hashes[i]] = (*prints)[i];
  const auto deleted = deletedContentIds(db, *prints);
  std::vector<int64_t> released;
  db.call([&](DbContext& context) {
    for (const auto& r : rows)
      if (deleted.contains(printOf[r.reviewHash]) || liveMediaWithContent(context, r.reviewHash))
        released.push_back(r.row.id());
  });
  if (released.empty()) return 0;
  recheckReviewRows(db, released, nowMs);
  return int64_t(released.size());
}

// Returns the id of one matching file, in no set order when there are several. Unlike
// deletedContentHashes, it does not check for live copies of the content.
std::optional<std::string> deletedImportOfContent(LibraryDb& db, const std::string& contentHash) {
  return db.call([&](DbContext& context) -> std::optional<std::string> {
    auto rows = context.select(
        "SELECT s.file_id FROM source_items s JOIN files f ON f.id = s.file_id WHERE s.content_hash = ? AND "
        "s.source_kind NOT IN (?, ?) AND f.deleted_hlc IS NOT NULL LIMIT 1",
        {DbValue(contentHash), DbValue("plain_file"), DbValue("folder_file")});
    if (rows.empty()) return std::nullopt;
    return convertText(rows.front()["file_id"]);
  });
}

}  // namespace ombrel::sync::db
