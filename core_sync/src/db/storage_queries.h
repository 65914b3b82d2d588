#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"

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

// Sizes come from other devices' records: every figure is read as at least 0 and at most this, so a
// damaged size neither overflows a sum nor turns a total negative.
inline constexpr int64_t kMaxFigure = int64_t{1} << 62;
int64_t clampFigure(double value);
// a + b for two figures, held at kMaxFigure; inline, as the list by size adds one a row.
inline int64_t addFigures(int64_t a, int64_t b) {
  a = a < 0 ? 0 : a > kMaxFigure ? kMaxFigure : a;
  b = b < 0 ? 0 : b > kMaxFigure ? kMaxFigure : b;
  return a > kMaxFigure - b ? kMaxFigure : a + b;
}

struct UsageSlice {
  int64_t count = 0;
  int64_t originalBytes = 0;
  int64_t thumbBytes = 0;
  int64_t bytes() const { return addFigures(originalBytes, thumbBytes); }
  UsageSlice operator+(const UsageSlice& other) const {
    return {addFigures(count, other.count), addFigures(originalBytes, other.originalBytes),
            addFigures(thumbBytes, other.thumbBytes)};
  }
  UsageSlice& operator+=(const UsageSlice& other) { return *this = *this + other; }
  bool operator==(const UsageSlice&) const = default;
};

struct YearUsage {
  int64_t year = 0;
  UsageSlice photos;
  UsageSlice videos;
  int64_t total() const { return addFigures(photos.bytes(), videos.bytes()); }
  // A year can hold the bytes of paired companions and still have no file.
  bool hasFiles() const { return photos.count + videos.count >= 1; }
  bool operator==(const YearUsage&) const = default;
};

struct StorageStats {
  UsageSlice images;
  UsageSlice videos;
  UsageSlice other;
  UsageSlice files;
  UsageSlice trashedImages;
  UsageSlice trashedVideos;
  UsageSlice trashedOther;
  std::vector<YearUsage> years;
  UsageSlice undated;
  std::vector<LargeFile> largest;
  std::optional<CaptureEdge> oldest;
  std::optional<CaptureEdge> newest;
  UsageSlice trash() const { return trashedImages + trashedVideos + trashedOther; }
  UsageSlice total() const { return images + videos + other + files + trash(); }
  bool operator==(const StorageStats&) const = default;
};

struct SourceUsage {
  std::string collectionId;
  std::optional<std::string> name;
  UsageSlice usage;
  int64_t videoBytes = 0;
  bool operator==(const SourceUsage&) const = default;
};

struct StorageBreakdown {
  std::vector<SourceUsage> sources;
  UsageSlice albumsOnly;
  UsageSlice files;
  bool operator==(const StorageBreakdown&) const = default;
};

// One row of the list of every stored original by size. A library holds a million of them at once, so a
// row keeps only what the list shows, packed: the kind as a number, the optional figures behind flags.
class SizedItem {
 public:
  enum class Kind : uint8_t { photo, video, file };  // a photo: an image, a raw or no kind
  std::string id;
  int64_t originalBytes = 0;
  Kind kind = Kind::photo;
  bool onThisMac = false;

  bool isPlainFile() const { return kind == Kind::file; }
  bool isVideo() const { return kind == Kind::video; }
  std::optional<std::string> fileName() const;
  std::optional<int64_t> captureMs() const;
  std::optional<int64_t> tzOffsetMin() const;
  std::optional<int64_t> durationMs() const;
  void setFileName(std::optional<std::string> name);
  void setCaptureMs(std::optional<int64_t> ms);
  // An offset beyond ±18 h is read as none, as the capture years read it.
  void setTzOffsetMin(std::optional<int64_t> minutes);
  void setDurationMs(std::optional<int64_t> ms);
  bool operator==(const SizedItem&) const = default;

 private:
  enum Has : uint8_t { hasName = 1, hasCapture = 2, hasOffset = 4, hasDuration = 8 };
  // The small fields first, beside the public kind and mark, where they fill no padding.
  int16_t tzOffsetMin_ = 0;
  uint8_t has_ = 0;
  std::string fileName_;
  int64_t captureMs_ = 0;
  int64_t durationMs_ = 0;
};

std::vector<CollectionRow> fileFolders(LibraryDb& db);
std::vector<QueuedPlainFiles> queuedPlainFiles(LibraryDb& db);
// The same, on the database thread.
std::vector<CollectionRow> fileFoldersIn(LibraryDb& db, DbContext& context);
std::vector<QueuedPlainFiles> queuedPlainFilesIn(DbContext& context);
inline const TableSet kQueuedPlainFilesTables{"upload_queue", "upload_operations"};
std::vector<UploadQueueRow> queueRowsByIds(LibraryDb& db, const std::vector<int64_t>& ids);
std::set<std::string> folderIdsOfFiles(LibraryDb& db, const std::vector<std::string>& fileIds);
StorageUsage storageUsage(LibraryDb& db);
std::optional<CaptureEdge> edge(LibraryDb& db, SortOrder order);
std::optional<CaptureEdge> edgeIn(DbContext& context, SortOrder order);
// The largest live, untrashed, unarchived, unhidden media files with metadata, largest first, ties by id.
std::vector<LargeFile> largestFiles(LibraryDb& db, int64_t limit = 20);
std::vector<LargeFile> largestFilesIn(LibraryDb& db, DbContext& context, int64_t limit = 20);
// The library's figures by kind, by capture year, its largest files and its capture edges.
StorageStats storageStats(LibraryDb& db);
StorageStats storageStatsIn(LibraryDb& db, DbContext& context);
inline const TableSet kStorageStatsTables{"files"};
// The library's figures by import source.
StorageBreakdown storageBreakdown(LibraryDb& db);
StorageBreakdown storageBreakdownIn(LibraryDb& db, DbContext& context);
inline const TableSet kStorageBreakdownTables{"files", "file_collections", "collections"};
// The bytes of the files below `folderPath` that are backed up with the same content and not yet freed.
int64_t freeableBytes(LibraryDb& db, const std::string& folderPath);
int64_t freeableBytesIn(DbContext& context, const std::string& folderPath);
// The library files of which a device copy with the same content is still here.
std::unordered_set<std::string> localCopyIds(LibraryDb& db);
std::unordered_set<std::string> localCopyIdsIn(DbContext& context);
// Every live stored original of the main views or of a plain file, largest first, ties by id; `onThisMac`
// marks the files of localCopyIds, read in the same snapshot.
std::vector<SizedItem> sizedItems(LibraryDb& db);
std::vector<SizedItem> sizedItemsIn(DbContext& context);
inline const TableSet kSizedItemsTables{"files", "source_items", "kv"};
// What deleting the collections in `collectionIds` would take with it.
AlbumContents albumContents(LibraryDb& db, const std::set<std::string>& collectionIds);

}  // namespace ombrel::sync::db
