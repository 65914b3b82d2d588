#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"

// Figures of the plain-files area, album deletion and the storage screens.
namespace ombrel::sync::db {

struct QueuedPlainFiles {
  std::string collectionId;
  int64_t count = 0;
  int64_t bytes = 0;
  int64_t failed = 0;
  bool operator==(const QueuedPlainFiles&) const = default;
};

struct AlbumContents {
  std::vector<std::string> fileIds;
  int64_t keptCount = 0;
  int64_t bytes = 0;
  bool operator==(const AlbumContents&) const = default;
};

struct StorageUsage {
  int64_t originalBytes = 0;
  int64_t thumbBytes = 0;
  bool operator==(const StorageUsage&) const = default;
};

struct CaptureEdge {
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  bool operator==(const CaptureEdge&) const = default;
};

struct LargeFile {
  std::string id;
  std::optional<std::string> kind;
  int64_t originalBytes = 0;
  std::optional<std::string> fileName;
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;
  std::optional<int64_t> durationMs;
  bool isVideo() const { return kind == "video"; }
  bool operator==(const LargeFile&) const = default;
};

enum class SortOrder { ascending, descending };

std::vector<CollectionRow> fileFolders(LibraryDb& db);
std::vector<QueuedPlainFiles> queuedPlainFiles(LibraryDb& db);
inline const TableSet kQueuedPlainFilesTables{"upload_queue", "upload_operations"};
std::vector<UploadQueueRow> queueRowsByIds(LibraryDb& db, const std::vector<int64_t>& ids);
std::set<std::string> folderIdsOfFiles(LibraryDb& db, const std::vector<std::string>& fileIds);
StorageUsage storageUsage(LibraryDb& db);
std::optional<CaptureEdge> edge(LibraryDb& db, SortOrder order);
// The largest live, untrashed, unarchived, unhidden media files with metadata, largest first, ties by id.
std::vector<LargeFile> largestFiles(LibraryDb& db, int64_t limit = 20);
// What deleting the collections in `collectionIds` would take with it.
AlbumContents albumContents(LibraryDb& db, const std::set<std::string>& collectionIds);

}  // namespace ombrel::sync::db
