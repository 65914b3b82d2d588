/*
 * Stores the results of face scans and answers which files are still to be scanned and which scans
 * are still to be shipped. recordFaceScan writes one face_scans row per file together with its
 * faces; that row takes the file out of eligibleUnscanned, even when no face was found.
 * unshippedFaceScans and markFaceScansShipped then work in turn on the shipped flag.
 * recordFaceScan also holds the embeddings to one length, which storedFaceDims relies on. Where a
 * function has two forms, the one without a DbContext wraps the other in db.call.
 */
#include "core_sync/src/db/face_queries.h"

#include <cmath>
#include <cstring>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/face_scans_g.h"
#include "core_sync/src/db/tables/faces_g.h"

namespace ombrel::sync::db {

bool isStorableFace(const FaceRow& face, std::optional<size_t> embeddingBytes) {
  for (double value : {face.x(), face.y(), face.w(), face.h(), face.quality()})
    if (!std::isfinite(value)) return false;
  const Bytes& vec = face.vec();
  if (vec.empty() || vec.size() % 4 != 0) return false;
  if (embeddingBytes && vec.size() != *embeddingBytes) return false;
  for (size_t i = 0; i < vec.size(); i += 4) {
    // The bytes are read as little-endian on any machine, then copied bit for bit into a float. 00
    // 00 80 3f gives 1.0 and passes; 00 00 c0 7f gives NaN and the face is refused.
    uint32_t bits = static_cast<uint32_t>(vec[i]) | static_cast<uint32_t>(vec[i + 1]) << 8 |
                    static_cast<uint32_t>(vec[i + 2]) << 16 | static_cast<uint32_t>(vec[i + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) return false;
  }
  return true;
}

bool recordFaceScan(LibraryDb& db, DbContext& context, int64_t faceCount, const std::vector<FaceRow>& faces,
                    const std::string& fileId, bool shipped) {
  return context.transaction([&] {
    if (!context.select("SELECT * FROM face_scans WHERE file_id = ? AND version = 1", {DbValue(fileId)})
             .empty())
      return false;
    std::optional<size_t> embeddingBytes;
    auto known = context.select("SELECT length(vec) AS n FROM faces LIMIT 1");
    if (!known.empty() && !isNull(known.front()["n"]))
      embeddingBytes = static_cast<size_t>(convertInteger(known.front()["n"], "n"));
    // Every face is checked before the first insert, so one bad face leaves neither a scan nor
    // part of the faces behind.
    for (const auto& face : faces) {
      if (!isStorableFace(face, embeddingBytes)) return false;
      // With no face stored yet, the first new face sets the length for the rest: a 512-byte
      // vector followed by a 1024-byte one makes the whole scan fail.
      embeddingBytes = face.vec().size();
    }
    context.execute("INSERT INTO face_scans (file_id, version, face_count, shipped) VALUES (?, 1, ?, ?)",
                    {DbValue(fileId), DbValue(faceCount), DbValue(int64_t{shipped ? 1 : 0})});
    // A face that collides with a stored row is skipped, and the scan still counts as recorded.
    for (const auto& face : faces)
      context.insert(db.faces(), face, InsertMode::orIgnore);
    return true;
  });
}

bool recordFaceScan(LibraryDb& db, int64_t faceCount, const std::vector<FaceRow>& faces,
                    const std::string& fileId, bool shipped) {
  return db.call(
      [&](DbContext& context) { return recordFaceScan(db, context, faceCount, faces, fileId, shipped); });
}

// Returns at most 1000 scans in no set order. A caller reaches the rest by marking these with
// markFaceScansShipped and asking again; until then the same ones can come back.
std::vector<FaceScanRow> unshippedFaceScans(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<FaceScanRow> rows;
    for (const auto& row :
         context.select("SELECT * FROM face_scans WHERE version = 1 AND shipped = 0 LIMIT 1000"))
      rows.push_back(db.faceScans().map(row));
    return rows;
  });
}

void markFaceScansShipped(LibraryDb& db, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& chunk : chunksOf(fileIds)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute("UPDATE face_scans SET shipped = 1 WHERE version = 1 AND file_id IN (" +
                            placeholders(chunk.size()) + ")",
                        args);
      }
    });
  });
}

std::set<std::string> scannedFaceFileIds(DbContext& context, const std::vector<std::string>& fileIds) {
  std::set<std::string> scanned;
  for (const auto& chunk : chunksOf(fileIds)) {
    std::vector<DbValue> args(chunk.begin(), chunk.end());
    for (const auto& row :
         context.select("SELECT file_id FROM face_scans WHERE version = 1 AND file_id IN (" +
                            placeholders(chunk.size()) + ")",
                        args))
      scanned.insert(convertText(row["file_id"]));
  }
  return scanned;
}

std::set<std::string> scannedFaceFileIds(LibraryDb& db, const std::vector<std::string>& fileIds) {
  if (fileIds.empty()) return {};
  return db.call([&](DbContext& context) { return scannedFaceFileIds(context, fileIds); });
}

namespace {

// Expects files under the alias f. faceScanCounts spells out the same conditions; if the two
// differ, its total no longer matches the files that eligibleUnscanned can list. A NULL kind fails
// the IN test, so such a file is not eligible.
constexpr const char* kFaceEligible =
    "f.deleted_hlc IS NULL AND +f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.pair_role IS NULL AND f.kind IN ('image', 'raw', 'video')";

}  // namespace

std::vector<std::string> eligibleUnscanned(LibraryDb& db, int64_t limit, const std::set<std::string>& skip) {
  return db.call([&](DbContext& context) {
    std::vector<std::string> ids;
    // Asks for as many extra rows as there are ids to skip: limit 10 with 3 skipped reads up to 13
    // rows, so 10 remain even if all 3 come first. Files without a capture time come last, as
    // SQLite sorts NULL below other values.
    auto rows = context.select(std::string("SELECT f.id FROM files f WHERE ") + kFaceEligible +
                                   " AND NOT EXISTS (SELECT 1 FROM face_scans s WHERE s.file_id = f.id AND "
                                   "s.version = 1) ORDER BY f.capture_ms DESC LIMIT ?",
                               {DbValue(limit + static_cast<int64_t>(skip.size()))});
    for (auto& row : rows) {
      std::string id = convertText(row["id"]);
      if (skip.count(id)) continue;
      if (static_cast<int64_t>(ids.size()) >= limit) break;
      ids.push_back(std::move(id));
    }
    return ids;
  });
}

// Applies the test of eligibleUnscanned to one file. The result is false for an unknown id and for
// a file deleted, trashed or scanned since it was listed.
bool stillUnscanned(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) {
    return !context
                .select(std::string("SELECT 1 FROM files f WHERE f.id = ? AND ") + kFaceEligible +
                            " AND NOT EXISTS (SELECT 1 FROM face_scans s WHERE s.file_id = f.id AND "
                            "s.version = 1)",
                        {DbValue(fileId)})
                .empty();
  });
}

std::vector<std::string> assignedFaceIdsOf(DbContext& context, const std::string& fileId) {
  std::vector<std::string> ids;
  // '0' follows '/' in ASCII, so the range holds just the ids that start with the file id and "/".
  // For file ab, the range from ab/ up to ab0 takes in ab/3 but not abc/1, as c sorts after 0.
  for (auto& row : context.select("SELECT face_id FROM face_assignments WHERE face_id >= ? AND face_id < ?",
                                  {DbValue(fileId + "/"), DbValue(fileId + "0")}))
    ids.push_back(convertText(row["face_id"]));
  return ids;
}

std::vector<std::string> assignedFaceIdsOf(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) { return assignedFaceIdsOf(context, fileId); });
}

std::vector<ClusteredFaceRow> faceVectorsWithCluster(LibraryDb& db, const std::optional<std::string>& after,
                                                     int64_t limit) {
  return db.call([&](DbContext& context) {
    std::vector<ClusteredFaceRow> rows;
    // There are two statements because id > NULL is never true, so a single one would find nothing
    // for the first page. To read on, pass the last id of a page as `after`; the strict > keeps
    // that face from coming twice.
    auto found = after ? context.select(
                             "SELECT cluster_id, id, vec FROM faces WHERE cluster_id IS NOT NULL AND id > ? "
                             "ORDER BY id LIMIT ?",
                             {DbValue(*after), DbValue(limit)})
                       : context.select(
                             "SELECT cluster_id, id, vec FROM faces WHERE cluster_id IS NOT NULL ORDER BY id "
                             "LIMIT ?",
                             {DbValue(limit)});
    for (auto& row : found)
      rows.push_back({convertInteger(row["cluster_id"], "cluster_id"), convertText(row["id"]),
                      convertBlob(row["vec"], "vec")});
    return rows;
  });
}

// Removing the scan record too lets eligibleUnscanned list the file again should its deleted_hlc
// be cleared; with the record kept, the file would count as scanned but have no faces.
void dropFacesOfDeletedFiles(LibraryDb& db) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      context.execute(
          "DELETE FROM faces WHERE file_id IN (SELECT id FROM files WHERE deleted_hlc IS NOT NULL)");
      context.execute(
          "DELETE FROM face_scans WHERE file_id IN (SELECT id FROM files WHERE deleted_hlc IS NOT NULL)");
    });
  });
}

std::optional<int64_t> storedFaceDims(LibraryDb& db) {
  return db.call([&](DbContext& context) -> std::optional<int64_t> {
    auto known = context.select("SELECT length(vec) AS n FROM faces LIMIT 1");
    if (known.empty() || isNull(known.front()["n"])) return std::nullopt;
    // length(vec) counts bytes and a float takes 4, so 2048 bytes give 512.
    return convertInteger(known.front()["n"], "n") / 4;
  });
}

std::vector<FaceRow> faceRowsOfFile(LibraryDb& db, DbContext& context, const std::string& fileId) {
  std::vector<FaceRow> rows;
  for (const auto& row : context.select("SELECT * FROM faces WHERE file_id = ?", {DbValue(fileId)}))
    rows.push_back(db.faces().map(row));
  return rows;
}

std::vector<FaceRow> faceRowsOfFile(LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) { return faceRowsOfFile(db, context, fileId); });
}

std::optional<FaceRow> faceById(LibraryDb& db, const std::string& faceId) {
  return db.call([&](DbContext& context) -> std::optional<FaceRow> {
    auto rows = context.select("SELECT * FROM faces WHERE id = ?", {DbValue(faceId)});
    if (rows.empty()) return std::nullopt;
    return db.faces().map(rows.front());
  });
}

bool knowsShard(LibraryDb& db, const std::string& key) {
  return db.call([&](DbContext& context) {
    return !context.select("SELECT * FROM ml_shards WHERE key = ?", {DbValue(key)}).empty();
  });
}

void noteShardRead(LibraryDb& db, const std::string& key) {
  db.call([&](DbContext& context) {
    context.execute("INSERT OR IGNORE INTO ml_shards (key) VALUES (?)", {DbValue(key)});
  });
}

// The version is tested in the join, not in WHERE, so files without a scan stay as rows with a
// NULL s.file_id: count(*) takes them in and count(s.file_id) passes them over. With 5 eligible
// files of which 2 are scanned, total is 5 and scanned is 2. faces counts the whole table,
// whatever files the faces belong to.
FaceScanCounts faceScanCounts(DbContext& context) {
  // The unary plus keeps SQLite from choosing the index on trashed_ms for this term.
  auto rows = context.select(
      "SELECT count(*) AS total, count(s.file_id) AS scanned, (SELECT count(*) FROM faces) AS faces FROM "
      "files f LEFT JOIN face_scans s ON s.file_id = f.id AND s.version = ? WHERE f.deleted_hlc IS NULL AND "
      "+f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND NOT (f.created_hlc = '') AND f.pair_role IS "
      "NULL "
      "AND f.kind IN ('image', 'raw', 'video')",
      {DbValue(int64_t{1})});
  FaceScanCounts counts;
  if (rows.empty()) return counts;
  counts.total = convertInteger(rows.front()["total"], "total");
  counts.scanned = convertInteger(rows.front()["scanned"], "scanned");
  counts.faces = convertInteger(rows.front()["faces"], "faces");
  return counts;
}

FaceScanCounts faceScanCounts(LibraryDb& db) {
  return db.call([&](DbContext& context) { return faceScanCounts(context); });
}

int faceListOrder(const FaceListEntry& a, const FaceListEntry& b) {
  // A negative result puts a first: times 200 and 100 give -1. Two entries without a time compare
  // as equal here and are ordered by id.
  if (a.captureMs != b.captureMs) {
    if (!a.captureMs) return 1;
    if (!b.captureMs) return -1;
    return *a.captureMs > *b.captureMs ? -1 : 1;
  }
  int byId = a.id.compare(b.id);
  return byId < 0 ? -1 : byId > 0 ? 1 : 0;
}

}  // namespace ombrel::sync::db
