/*
 * Keeps one scan result per file in ml_clip and serves the work around it: finding files to scan,
 * paging vectors out, and tracking which results were shipped. A row marks its file as scanned
 * even when its vector is null, so candidates are the scannable files without a version 1 row.
 * Deletions through this code raise a counter in kv, which clipIndexMark reports beside the row
 * count and highest rowid. The last two functions build an index manifest and write sealed bytes
 * to the object store.
 */
#include "core_sync/src/db/clip_queries.h"

#include <cmath>

#include "core_sync/src/db/queries.h"

namespace ombrel::sync::db {
namespace {

DbValue vecValue(const std::optional<Bytes>& vec) {
  return vec ? DbValue(*vec) : DbValue{};
}

// On a key conflict the existing row stays as it is, including its shipped flag, so a new result
// for the same file needs deleteClipVectors first. Without a vector the scale is stored as 0,
// whatever was passed in.
void insertClip(DbContext& context, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                int64_t nowMs, bool shipped) {
  context.execute(
      "INSERT OR IGNORE INTO ml_clip (file_id, version, vec, scale, scanned_ms, shipped) VALUES (?, 1, ?, ?, "
      "?, ?)",
      {DbValue(fileId), vecValue(vec), DbValue(vec ? scale : 0.0), DbValue(nowMs),
       DbValue(int64_t{shipped ? 1 : 0})});
}

// A missing or unreadable value counts as 0. Taking the context lets callers read inside their own
// database call or transaction.
int64_t readKvIntIn(DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {DbValue(key)});
  if (rows.empty()) return 0;
  return parseDecimalInt(convertText(rows.front()["value"])).value_or(0);
}

}  // namespace

// A missing vector is valid, as it records a scan that gave none, and its scale is then ignored. A
// present one needs one byte per dimension and a scale above 0 and up to 1.
bool isUsableClipVector(const std::optional<Bytes>& vec, double scale) {
  if (!vec) return true;
  return vec->size() == kClipDims && std::isfinite(scale) && scale > 0 && scale <= 1;
}

namespace {

// Files a content scan looks at; `+f.trashed_ms` keeps the planner off the trash index for that term.
const char* const kScannable =
    "f.deleted_hlc IS NULL AND +f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc != '' AND "
    "f.pair_role IS NULL AND f.kind IN ('image', 'raw', 'video')";

}  // namespace

std::vector<std::string> clipScanCandidates(LibraryDb& db, size_t n, const std::set<std::string>& skip) {
  std::string sql = std::string("SELECT f.id FROM files f WHERE ") + kScannable +
                    " AND NOT EXISTS (SELECT 1 FROM ml_clip c WHERE c.file_id = f.id AND c.version = 1) "
                    "ORDER BY f.capture_ms DESC LIMIT ?";
  return db.call([&](DbContext& context) {
    std::vector<std::string> ids;
    // At most skip.size() of the fetched rows can be dropped, so the larger limit still yields n
    // ids when that many exist. With n = 10 and 3 skipped ids, 13 rows are read and at least 10
    // remain.
    context.eachRow(sql, {DbValue(int64_t(n + skip.size()))}, [&](const RowView& row) {
      if (ids.size() >= n) return;
      std::string id(row.text(0));
      if (!skip.count(id)) ids.push_back(std::move(id));
    });
    return ids;
  });
}

CandidatePage clipScanCandidatesAfter(LibraryDb& db, const std::set<std::string>& skip,
                                      const std::optional<CandidateCursor>& after, int64_t limit) {
  return db.call([&](DbContext& context) {
    return candidatesAfter(
        context,
        std::string("SELECT f.id, f.capture_ms FROM files f WHERE ") + kScannable +
            " AND NOT EXISTS (SELECT 1 FROM ml_clip c WHERE c.file_id = f.id AND c.version = 1)",
        skip, after, limit);
  });
}

CandidatePage nextClipScanCandidates(LibraryDb& db, const std::set<std::string>& skip,
                                     const std::optional<CandidateCursor>& after, int64_t limit) {
  auto page = clipScanCandidatesAfter(db, skip, after, limit);
  // An empty page after a cursor means the end was reached, so the search starts over once from
  // the beginning to find files that now lie before it. Without a cursor, an empty page is final.
  if (page.ids.empty() && after) page = clipScanCandidatesAfter(db, skip, std::nullopt, limit);
  // The position is written only when it changed, which spares a database write on calls that do
  // not move it.
  if (page.last != after) saveCandidateCursor(db, kClipCursorKey, page.last);
  return page;
}

std::optional<CandidateCursor> savedClipScanCursor(LibraryDb& db) {
  return savedCandidateCursor(db, kClipCursorKey);
}

// Applies the candidate conditions to a single file, so an id from an older page can be checked
// again after the file was trashed, deleted or scanned.
bool clipNeedsScan(LibraryDb& db, const std::string& fileId) {
  std::string sql = std::string("SELECT 1 FROM files f WHERE f.id = ? AND ") + kScannable +
                    " AND NOT EXISTS (SELECT 1 FROM ml_clip c WHERE c.file_id = f.id AND c.version = 1)";
  return db.call([&](DbContext& context) { return !context.select(sql, {DbValue(fileId)}).empty(); });
}

ClipIndexMark clipIndexMark(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    ClipIndexMark mark;
    // Counted on the key's index alone: counting only the rows with a vector would read every 768-byte row
    // of the table, a third of a full load's time at a million rows.
    context.eachRow("SELECT count(*) FROM ml_clip WHERE version = 1", {},
                    [&](const RowView& row) { mark.count = row.integer(0); });
    // Found from the table's end: the newest rows nearly always have a vector.
    context.eachRow(
        "SELECT rowid FROM ml_clip WHERE version = 1 AND vec IS NOT NULL ORDER BY rowid DESC LIMIT 1", {},
        [&](const RowView& row) { mark.top = row.integer(0); });
    // Count and top alone can miss a change: deleting one row and adding another leaves the count
    // equal, and SQLite may give a new row the rowid of a deleted last row. The removal counter
    // still differs then.
    mark.removals = readKvIntIn(context, kClipRemovalsKey);
    return mark;
  });
}

ClipVectorPage clipVectorPage(LibraryDb& db, int64_t after) {
  return db.call([&](DbContext& context) {
    ClipVectorPage page;
    // Starting from the given position means an empty page returns the same cursor and not 0.
    page.lastRowId = after;
    page.block.reserve(kClipPageRows * kClipDims);
    page.scales.reserve(kClipPageRows);
    page.ids.reserve(kClipPageRows);
    context.eachRow(
        "SELECT rowid, file_id, scale, vec FROM ml_clip WHERE version = 1 AND vec IS NOT NULL AND rowid > ? "
        "ORDER BY rowid LIMIT ?",
        {DbValue(after), DbValue(int64_t(kClipPageRows))}, [&](const RowView& row) {
          // Both values advance before the size check, so a page made up of wrongly sized rows
          // still moves forward. The end of the table is therefore read == 0, not an empty ids
          // list.
          ++page.read;
          page.lastRowId = row.integer(0);
          ByteView vec = row.blob(3);
          if (vec.size() != kClipDims) return;  // never offered
          // The ids, scales and block grow together: entry i has its vector at i * kClipDims in
          // the block. Adding to one without the others would shift every later entry.
          page.ids.emplace_back(row.text(1));
          page.scales.push_back(static_cast<float>(row.real(2)));
          const auto* bytes = reinterpret_cast<const int8_t*>(vec.data());
          page.block.insert(page.block.end(), bytes, bytes + vec.size());
        });
    return page;
  });
}

// The left join keeps files without a result, and count(c.file_id) skips their nulls: 10 scannable
// files with 4 results give total 10 and done 4. Results with a null vector count as done.
ClipScanCounts clipScanCounts(DbContext& context) {
  ClipScanCounts counts;
  context.eachRow(
      std::string("SELECT count(*) AS total, count(c.file_id) AS done FROM files f LEFT JOIN ml_clip c "
                  "ON c.file_id = f.id AND c.version = ? WHERE ") +
          kScannable,
      {DbValue(int64_t{1})}, [&](const RowView& row) {
        counts.total = row.integer(0);
        counts.done = row.integer(1);
      });
  return counts;
}

void storeClipVector(LibraryDb& db, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                     Clock& clock) {
  int64_t now = clock.nowMs();
  // Stored as unshipped, so unshippedClipVectors will return the row until markClipsShipped is
  // called for it.
  db.call([&](DbContext& context) { insertClip(context, fileId, vec, scale, now, false); });
}

void storeShardVectors(LibraryDb& db, const std::vector<ClipShardEntry>& entries, Clock& clock) {
  if (entries.empty()) return;
  // The whole batch gets one scan time. Unusable entries are passed over without stopping the
  // others, and stored rows are already flagged as shipped so that they are not offered for
  // shipping again.
  int64_t now = clock.nowMs();
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& entry : entries)
        if (isUsableClipVector(entry.vec, entry.scale))
          insertClip(context, entry.fileId, entry.vec, entry.scale, now, true);
    });
  });
}

std::vector<ClipShardEntry> unshippedClipVectors(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<ClipShardEntry> entries;
    // Each call returns at most 1000 rows in no set order. Mark them as shipped before asking
    // again, or the same rows can come back. Rows without a vector are included, with vec left
    // unset.
    for (const auto& row : context.select(
             "SELECT file_id, scale, vec FROM ml_clip WHERE version = 1 AND shipped = 0 LIMIT 1000")) {
      ClipShardEntry entry;
      entry.fileId = convertText(row["file_id"]);
      entry.scale = convertReal(row["scale"], "scale");
      if (!isNull(row["vec"])) entry.vec = convertBlob(row["vec"], "vec");
      entries.push_back(std::move(entry));
    }
    return entries;
  });
}

void markClipsShipped(LibraryDb& db, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  db.call([&](DbContext& context) {
    // A single transaction covers all chunks, so a failure midway does not leave only part of the
    // list marked.
    context.transaction([&] {
      for (const auto& chunk : chunksOf(fileIds)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute("UPDATE ml_clip SET shipped = 1 WHERE version = 1 AND file_id IN (" +
                            placeholders(chunk.size()) + ")",
                        args);
      }
    });
  });
}

void deleteClipVectors(LibraryDb& db, const std::vector<std::string>& fileIds) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& chunk : chunksOf(fileIds)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute(
            "DELETE FROM ml_clip WHERE version = 1 AND file_id IN (" + placeholders(chunk.size()) + ")",
            args);
      }
      // The counter rises in the same transaction as the deletes, so a reader cannot see one
      // without the other. It rises once per call, even when no row matched.
      noteClipRemoval(context);
      // The deleted files become candidates again and may lie before the saved cursor, so clearing
      // it makes the next scan start from the beginning.
      context.execute("DELETE FROM kv WHERE key = ?", {DbValue(kClipCursorKey)});
    });
  });
}

void dropClipsOfDeletedFiles(DbContext& context) {
  // Looking for one affected row first avoids raising the removal counter when there is nothing to
  // delete. The scan cursor can stay, because deleted files are not candidates.
  if (context
          .select("SELECT c.rowid FROM ml_clip c JOIN files f ON f.id = c.file_id WHERE f.deleted_hlc IS NOT "
                  "NULL LIMIT 1")
          .empty())
    return;
  context.execute(
      "DELETE FROM ml_clip WHERE rowid IN (SELECT c.rowid FROM ml_clip c JOIN files f ON f.id = c.file_id "
      "WHERE "
      "f.deleted_hlc IS NOT NULL)",
      {}, {"ml_clip"});
  noteClipRemoval(context);
}

void noteClipRemoval(DbContext& context) {
  int64_t next = readKvIntIn(context, kClipRemovalsKey);
  // A missing counter goes from 0 to 1, and a negative value or INT64_MAX restarts at 1 to avoid
  // overflow. Readers should therefore test whether the number differs, not whether it grew.
  next = next < 0 || next == INT64_MAX ? 1 : next + 1;
  context.execute(
      "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {DbValue(kClipRemovalsKey), DbValue(std::to_string(next))}, {"kv"});
}

// Returns plain JSON bytes that are not yet sealed. The creation time comes from the clock, so two
// calls with the same embedder can give different bytes.
Bytes clipIndexHeader(Clock& clock, const std::string& embedder) {
  Json manifest = Json::object();
  manifest["v"] = 1;
  manifest["dims"] = kClipDims;
  manifest["dtype"] = "int8";
  manifest["embedder"] = embedder;
  manifest["createdMs"] = clock.nowMs();
  return toBytes(compactJson(manifest));
}

void putSealedOnce(storage::ObjectStore& store, const SyncCrypto& crypto, const std::string& key,
                   ByteView bytes) {
  storage::PutOptions createOnly;
  // Asks the store to refuse the write if the key already exists. That refusal counts as success,
  // so the caller is not told whose bytes are stored; other store errors reach the caller.
  createOnly.ifNoneMatch = true;
  try {
    store.put(key, crypto.sealMessage(bytes, key), createOnly);
  } catch (const storage::PreconditionFailed&) {
    // Another device (or an earlier run) wrote it first; a manifest is never replaced.
  } catch (const storage::UnsupportedCondition&) {
    store.put(key, crypto.sealMessage(bytes, key));
  }
}

}  // namespace ombrel::sync::db
