#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "core_base/src/clock.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_walk.h"
#include "features/folder_import/scan/scan_index_store.h"
#include "features/folder_import/scan/scan_rules.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::folder_import {

inline constexpr const char* kScanLogScope = "folder_import.scan";
inline constexpr const char* kNotReachable =
    "The folder is not reachable right now. Nothing in the library changed.";

// A folder the library fills from: a standing watched folder or a one-time import.
struct WatchedFolder {
  std::string id;
  std::string path;
  std::string displayName;
  FolderContent content = FolderContent::photos;
  bool oneTime = false;
  std::optional<int64_t> lastScanMs;
  std::optional<std::string> parentCollectionId;
  bool skipGenerated = false;
  // Base64 text of the folder's bookmark; without one the recorded path is read as it is.
  std::optional<std::string> bookmark;
  // The outcome of the last scan, as the list file keeps it.
  int64_t lastScanFound = 0;
  int64_t lastScanQueued = 0;
  int64_t lastScanRemoved = 0;
  std::optional<std::string> lastScanError;
  // A one-time folder whose scan ran to its end.
  bool scanFinished = false;
  bool watchAutomatically = true;

  // True when `other` is this folder's path or lies inside it, part by part.
  bool covers(const std::string& other) const;
  bool operator==(const WatchedFolder&) const = default;
};

// What a scan writes with.
struct ScanContext {
  sync::db::LibraryDb& db;
  sync::OpWriter& writer;
  const crypto::LibraryKeys& keys;
  std::string deviceId;
  const Clock& clock;
  // Where capture-time estimates are written after a full scan of a photo folder; none skips them.
  MetadataWriter* metadata = nullptr;
};

struct ScanResult {
  int64_t found = 0;
  int64_t queued = 0;
  int64_t stayedOut = 0;
  int64_t restored = 0;
  int64_t alreadyInLibrary = 0;
  int64_t repaired = 0;
  int64_t estimated = 0;
  std::string path;
  std::optional<std::string> refreshedBookmark;
  int64_t unreadable = 0;
  std::set<std::string> heldDirs;
};

// The scan could not look at the folder; the message is for the person.
class ScanFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The caller asked the scan to stop; what earlier batches queued stays queued.
class ScanCancelled : public std::runtime_error {
 public:
  ScanCancelled() : std::runtime_error("scan cancelled") {}
};

// The files a person asked to import again; no paths means the whole folder.
struct ReimportScope {
  std::optional<std::set<std::string>> paths;
  bool covers(const std::string& path) const;
};

struct ScanOptions {
  std::function<void()> breathe;
  std::function<void()> onBatch;
  std::function<void(int64_t found)> onProgress;
  std::optional<int64_t> operationId;
  // Whether a file has stopped changing, from its status alone; a file still being written is held back.
  std::function<bool(const struct stat&)> settled;
  // Only this part of the folder; none scans all of it.
  std::optional<ScanScope> scope;
  std::optional<ReimportScope> reimport;
};

// The upload operation of a one-time folder's import, found or made: every scan of it queues there.
int64_t oneTimeImportOperation(sync::db::LibraryDb& db, const WatchedFolder& folder, int64_t nowMs);

// Turns one folder into upload candidates: walks it, compares each file's signature with the folder's scan
// index and with what the library holds, queues new and changed files in batches with one collection per
// subfolder, and stores the new index. Unchanged files are recognised by size and time alone, never read.
class FolderScanner {
 public:
  explicit FolderScanner(const ScanIndexStore& index, FolderAccess* access = nullptr, size_t batchSize = 500)
      : index_(index), access_(access), batchSize_(batchSize) {}

  ScanResult scan(const WatchedFolder& folder, ScanContext& context, const std::function<bool()>& shouldStop,
                  const ScanOptions& options = {}) const;

 private:
  const ScanIndexStore& index_;
  FolderAccess* access_;
  size_t batchSize_;
};

}  // namespace ombrel::folder_import
