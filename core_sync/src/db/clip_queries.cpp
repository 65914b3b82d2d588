#include "core_sync/src/db/clip_queries.h"

#include <cmath>

#include "core_sync/src/db/queries.h"

namespace ombrel::sync::db {
namespace {

DbValue vecValue(const std::optional<Bytes>& vec) {
  return vec ? DbValue(*vec) : DbValue{};
}

void insertClip(DbContext& context, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                int64_t nowMs, bool shipped) {
  context.execute(
      "INSERT OR IGNORE INTO ml_clip (file_id, version, vec, scale, scanned_ms, shipped) VALUES (?, 1, ?, ?, "
      "?, ?)",
      {DbValue(fileId), vecValue(vec), DbValue(vec ? scale : 0.0), DbValue(nowMs),
       DbValue(int64_t{shipped ? 1 : 0})});
}

int64_t readKvIntIn(DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {DbValue(key)});
  if (rows.empty()) return 0;
  return parseDecimalInt(convertText(rows.front()["value"])).value_or(0);
}

}  // namespace

bool isUsableClipVector(const std::optional<Bytes>& vec, double scale) {
  if (!vec) return true;
  return vec->size() == kClipDims && std::isfinite(scale) && scale >= 0;
}

void storeClipVector(LibraryDb& db, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                     Clock& clock) {
  int64_t now = clock.nowMs();
  db.call([&](DbContext& context) { insertClip(context, fileId, vec, scale, now, false); });
}

void storeShardVectors(LibraryDb& db, const std::vector<ClipShardEntry>& entries, Clock& clock) {
  if (entries.empty()) return;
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
      noteClipRemoval(context);
    });
  });
}

void dropClipsOfDeletedFiles(DbContext& context) {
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
  next = next < 0 || next == INT64_MAX ? 1 : next + 1;
  context.execute(
      "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {DbValue(kClipRemovalsKey), DbValue(std::to_string(next))}, {"kv"});
}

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
