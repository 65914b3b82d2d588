#include "core_sync/src/db/storage_queries.h"

#include <map>

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::sync::db {
namespace {

constexpr const char* kQueuedPlainSql =
    "SELECT collection_id, COUNT(*) AS n, COALESCE(SUM(size_bytes), 0) AS b, COALESCE(SUM(status = ?), 0) AS "
    "f FROM "
    "upload_queue WHERE source_kind IN (?, ?) AND status NOT IN (?, ?) AND (operation_id IS NULL OR "
    "operation_id NOT "
    "IN (SELECT id FROM upload_operations WHERE cancelled_ms IS NOT NULL)) GROUP BY collection_id";

}  // namespace

std::vector<CollectionRow> fileFolders(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<CollectionRow> rows;
    for (const auto& row :
         context.select("SELECT * FROM collections WHERE kind IN ('file_folder', 'file_root')"))
      rows.push_back(db.collections().map(row));
    return rows;
  });
}

std::vector<QueuedPlainFiles> queuedPlainFiles(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    std::vector<QueuedPlainFiles> out;
    for (const auto& row : context.select(
             kQueuedPlainSql, {DbValue(queue_status::failed), DbValue("plain_file"), DbValue("folder_file"),
                               DbValue(queue_status::done), DbValue(queue_status::duplicate)}))
      out.push_back({convertText(row["collection_id"]), convertInteger(row["n"], "n"),
                     convertInteger(row["b"], "b"), convertInteger(row["f"], "f")});
    return out;
  });
}

std::vector<UploadQueueRow> queueRowsByIds(LibraryDb& db, const std::vector<int64_t>& ids) {
  std::vector<UploadQueueRow> rows;
  if (ids.empty()) return rows;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(ids)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row : context.select(
               "SELECT * FROM upload_queue WHERE id IN (" + placeholders(chunk.size()) + ")", args))
        rows.push_back(db.uploadQueue().map(row));
    }
  });
  return rows;
}

std::set<std::string> folderIdsOfFiles(LibraryDb& db, const std::vector<std::string>& fileIds) {
  std::set<std::string> folders;
  if (fileIds.empty()) return folders;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(fileIds)) {
      std::vector<DbValue> args{DbValue("file_folder")};
      args.insert(args.end(), chunk.begin(), chunk.end());
      for (const auto& row : context.select("SELECT DISTINCT m.collection_id FROM file_collections m JOIN "
                                            "collections c ON c.id = m.collection_id "
                                            "WHERE c.kind = ? AND m.removed = 0 AND m.file_id IN (" +
                                                placeholders(chunk.size()) + ")",
                                            args))
        folders.insert(convertText(row["collection_id"]));
    }
  });
  return folders;
}

StorageUsage storageUsage(LibraryDb& db) {
  return db.call([&](DbContext& context) {
    auto rows = context.select(
        "SELECT SUM(original_bytes) AS o, SUM(thumb_s_bytes + thumb_l_bytes) AS t FROM files WHERE "
        "deleted_hlc IS "
        "NULL AND created_hlc <> ''");
    StorageUsage usage;
    if (rows.empty()) return usage;
    usage.originalBytes = optionalInteger(rows.front()["o"], "n").value_or(0);
    usage.thumbBytes = optionalInteger(rows.front()["t"], "n").value_or(0);
    return usage;
  });
}

std::optional<CaptureEdge> edge(LibraryDb& db, SortOrder order) {
  std::string sql =
      "SELECT f.capture_ms, f.tz_offset_min\n  FROM files f\n  WHERE f.deleted_hlc IS NULL AND f.created_hlc "
      "<> ''\n"
      "  AND f.pair_role IS NULL AND f.hidden = 0\n  AND f.capture_ms IS NOT NULL AND (f.kind IS NULL OR "
      "f.kind IN "
      "('image', 'video', 'raw'))\n  ORDER BY f.capture_ms ";
  sql += order == SortOrder::ascending ? "ASC" : "DESC";
  sql += "\n  LIMIT 1";
  return db.call([&](DbContext& context) -> std::optional<CaptureEdge> {
    auto rows = context.select(sql);
    if (rows.empty()) return std::nullopt;
    return CaptureEdge{convertInteger(rows.front()["capture_ms"], "capture_ms"),
                       optionalInteger(rows.front()["tz_offset_min"], "n")};
  });
}

std::vector<LargeFile> largestFiles(LibraryDb& db, int64_t limit) {
  std::string sql =
      "SELECT id, kind, original_bytes, file_name, capture_ms, tz_offset_min, duration_ms FROM files WHERE " +
      isMainTimelineVisible(db.files()).sql +
      " AND original_bytes > 0 ORDER BY original_bytes DESC, id ASC LIMIT ?";
  return db.call([&](DbContext& context) {
    std::vector<LargeFile> files;
    for (const auto& row : context.select(sql, {DbValue(limit)}))
      files.push_back({convertText(row["id"]), optionalText(row["kind"]),
                       convertInteger(row["original_bytes"], "bytes"), optionalText(row["file_name"]),
                       optionalInteger(row["capture_ms"], "n"), optionalInteger(row["tz_offset_min"], "n"),
                       optionalInteger(row["duration_ms"], "n")});
    return files;
  });
}

AlbumContents albumContents(LibraryDb& db, const std::set<std::string>& collectionIds) {
  AlbumContents contents;
  if (collectionIds.empty()) return contents;
  std::string visible = "\"files\".\"deleted_hlc\" IS NULL AND \"files\".\"trashed_ms\" IS NULL AND (" +
                        hasMediaKind(db.files(), true).sql + ")";
  std::vector<std::string> ids(collectionIds.begin(), collectionIds.end());
  // Every membership of every live, untrashed media file that belongs to one of the collections.
  struct Member {
    int64_t bytes = 0;
    std::vector<std::pair<std::string, std::string>> memberships;  // collection id, kind
  };
  std::map<std::string, Member> members;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(ids)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      auto rows = context.select(
          "SELECT \"files\".\"id\" AS file_id, \"files\".\"original_bytes\" AS bytes, m.collection_id AS "
          "collection_id, c.kind AS kind FROM \"files\" JOIN file_collections m ON m.file_id = "
          "\"files\".\"id\" AND "
          "m.removed = 0 LEFT JOIN collections c ON c.id = m.collection_id WHERE \"files\".\"id\" IN (SELECT "
          "file_id "
          "FROM file_collections WHERE removed = 0 AND collection_id IN (" +
              placeholders(chunk.size()) + ")) AND " + visible,
          args);
      for (const auto& row : rows) {
        auto& member = members[convertText(row["file_id"])];
        member.bytes = optionalInteger(row["bytes"], "n").value_or(0);
        member.memberships.emplace_back(convertText(row["collection_id"]),
                                        optionalText(row["kind"]).value_or(""));
      }
    }
  });
  for (auto& [fileId, member] : members) {
    bool albumOutside = false;
    bool sourceInside = false;
    bool sourceOutside = false;
    for (const auto& [collectionId, kind] : member.memberships) {
      bool inside = collectionIds.count(collectionId) > 0;
      if (kind == "album" && !inside) albumOutside = true;
      if (kind == "source") (inside ? sourceInside : sourceOutside) = true;
    }
    if (albumOutside || (sourceInside && sourceOutside)) {
      ++contents.keptCount;
    } else {
      contents.fileIds.push_back(fileId);
      contents.bytes += member.bytes;
    }
  }
  return contents;
}

}  // namespace ombrel::sync::db
