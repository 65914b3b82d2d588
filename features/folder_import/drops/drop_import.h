#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "features/folder_import/drops/dropped_folder.h"
#include "features/folder_import/drops/large_files_drop.h"
#include "features/folder_import/drops/zip_writer.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/drop_inbox.h"

namespace ombrel::folder_import {

// What a drop shows when it is over: one line, an error when `failed`; an empty text shows nothing.
struct DropResult {
  bool failed = false;
  std::string text;
  bool operator==(const DropResult&) const = default;
};

inline constexpr const char* kLockedDuringDrop =
    "The library locked during the import. Drop the rest again after unlocking.";
inline constexpr const char* kDropFailed = "The drop failed. The log has why.";
inline constexpr const char* kNothingToImport = "Nothing to import in that drop.";
inline constexpr const char* kFolderAccessLost =
    "The app could not keep access to this folder, so it was not imported.";
inline constexpr const char* kAlbumNotAvailable = "That album is not available.";
inline constexpr const char* kDropMarkerPrefix = "dropUnderWay:";

inline constexpr int64_t kLargeDropFiles = 200;
inline constexpr int64_t kLargeDropBytes = 1'073'741'824;

// What a drop writes with, kept alive for as long as the drop runs.
struct DropLibrary {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<sync::OpWriter> writer;
  std::shared_ptr<const crypto::LibraryKeys> keys;
  std::string deviceId;
};

// The album a drop lands on.
struct DropAlbum {
  std::string id;
  std::string name;
};

// What the drops need of the running app.
class DropServices {
 public:
  virtual ~DropServices() = default;
  // The unlocked library; ScanFailure with the person's sentence when there is none.
  virtual QCoro::Task<std::shared_ptr<DropLibrary>> library() = 0;
  virtual bool libraryLocked() const = 0;
  // The app's support folder: the drop inbox's home, and never imported itself.
  virtual std::filesystem::path supportDir() const = 0;
  // Wakes the upload worker and sweeps the drop inbox after it; returns at once.
  virtual void startUploads() = 0;
  // Lasting (not one-time) photo folders that already feed the library.
  virtual std::vector<WatchedFolder> lastingPhotoFolders() { return {}; }
  // One-time folders, with the album each was imported under.
  virtual std::vector<WatchedFolder> oneTimeFolders() { return {}; }
  // Lasting (not one-time) folders that already feed Files.
  virtual std::vector<WatchedFolder> lastingFilesFolders() { return {}; }
  // Free space of the disk that holds `path` (or would, once made); none when it cannot be read.
  virtual std::optional<int64_t> freeBytes(const std::filesystem::path& path) {
    std::error_code error;
    auto existing = path;
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path())
      existing = existing.parent_path();
    auto space = std::filesystem::space(existing, error);
    if (error) return std::nullopt;
    return static_cast<int64_t>(space.available);
  }
};

// The folder import's own work on dropped folders: one-time imports and rescans of watched folders. Without
// one, a dropped folder's photos are staged like loose files, in albums named after their folders.
class DropFolderImports {
 public:
  virtual ~DropFolderImports() = default;
  // `intoAlbum`: the collection the folder's album goes under; none puts it at the top.
  virtual QCoro::Task<bool> importFolderOnce(std::string path, int64_t expected,
                                             std::optional<std::string> intoAlbum) = 0;
  virtual QCoro::Task<std::optional<ScanResult>> rescanPath(std::string path) = 0;
  virtual QCoro::Task<std::optional<ScanResult>> scanFolder(std::string folderId,
                                                            std::set<std::string> files) = 0;
  // The same for Files: every file of the folder into the Files folder `intoFolder` (none: Files' own).
  virtual QCoro::Task<bool> importFilesFolderOnce(std::string path, int64_t expected,
                                                  std::optional<std::string> intoFolder,
                                                  bool skipGenerated) = 0;
  virtual QCoro::Task<std::optional<ScanResult>> rescanFilesPath(std::string path) = 0;
};

// Queues plain files of the Files area: owned by the Files side; blocking.
class PlainFileQueue {
 public:
  virtual ~PlainFileQueue() = default;
  virtual int64_t importCandidates(const std::vector<SourceCandidate>& candidates,
                                   const std::optional<std::string>& intoFolderId, int64_t operationId) = 0;
};

// A drop onto the Files area: the folder open there (none for Files' own) and the question before a large
// drop, which answers none when the files are left out.
struct FilesDrop {
  std::optional<std::string> folder;
  std::function<QCoro::Task<std::optional<LargeFilesAnswer>>(LargeFilesDrop drop)> ask;
};
inline constexpr int64_t kZipOfferFiles = 2000;

using ConfirmLargeDrop = std::function<QCoro::Task<bool>(int64_t count, int64_t bytes)>;

// Stages loose files grouped by their parent folder (groups in order of first appearance), each group into
// the album of its folder, and queues them under `operationId`; the number queued. Blocks on the disk and
// the index.
int64_t importDroppedFiles(const std::vector<std::string>& paths, DropLibrary& library,
                           const DropInbox& inbox, int64_t operationId, std::vector<ImportProblem>& problems,
                           const Clock& clock,
                           const std::function<void(int64_t done, int64_t total)>& progress = {});

// The name of a drop's upload operation: its single file's, or "<count> files".
std::string importOperationName(const std::vector<std::string>& paths);
// The upload operation of a drop, named so.
int64_t startImportOperation(sync::db::LibraryDb& db, const std::string& kind,
                             const std::vector<std::string>& paths, int64_t nowMs);

// The tallies of a drop into the library and the line they make.
struct LibraryDropTally {
  int64_t queued = 0;
  int64_t restored = 0;
  int64_t already = 0;
  int64_t others = 0;
  bool importedOnce = false;
};
std::string libraryDropText(const LibraryDropTally& tally, size_t problems);

// The tallies of a drop onto an album and the line they make.
struct AlbumDropTally {
  int64_t added = 0;
  int64_t restored = 0;
  int64_t already = 0;
  int64_t queued = 0;
  int64_t others = 0;
  int64_t subAlbums = 0;
};
std::string albumDropText(const AlbumDropTally& tally, size_t problems, const std::string& album);

// The tallies of a drop onto Files and the line they make.
struct FilesDropTally {
  int64_t restored = 0;
  int64_t already = 0;
  int64_t handedOver = 0;
  int64_t queued = 0;
};
std::string filesDropText(const FilesDropTally& tally, size_t problems);

class ZipJob;

// Runs drops one at a time in arrival order, each with its activity line and its marker in the index that
// outlives an app stopped half way, and publishes their lines and the last drop's problems.
class DropImportController {
 public:
  DropImportController(DropServices& services, const Clock& clock);
  ~DropImportController();
  DropImportController(const DropImportController&) = delete;
  DropImportController& operator=(const DropImportController&) = delete;

  void setFolderImports(DropFolderImports* imports) { folders_ = imports; }
  void setPlainFiles(PlainFileQueue* files) { plainFiles_ = files; }

  QCoro::Task<DropResult> readDropped(std::vector<std::string> paths, ConfirmLargeDrop confirm,
                                      std::optional<DropAlbum> intoAlbum = std::nullopt,
                                      std::optional<FilesDrop> toFiles = std::nullopt);

  // Stops every zip being built: the library locked.
  void cancelZips();
  // The upload canceller finished a cancelled operation: a zip still being built for it stops.
  void onOperationFinished(const std::string& bookmarkId);
  // The archive writer of zipped folders; the built-in one when empty.
  std::function<ZipResult(const std::string&, const std::function<void(int64_t, int64_t)>&,
                          const std::vector<ZipSource>&, const std::string&, const std::function<bool()>&)>
      zipWork;

  // Reports and removes the markers that drops of an earlier run left; drops running now are left alone.
  QCoro::Task<> noticeStoppedDrops(std::function<void(const std::string& text)> toast);

  // True while a drop runs or waits, or stopped drops are being looked for.
  bool busy() const { return running_ || !waiting_.empty() || noticing_; }

  const std::map<std::string, std::string>& activity() const { return activity_; }
  const std::vector<ImportProblem>& problems() const { return problems_; }
  // Told on the UI thread whenever the activity lines or the problems change.
  std::function<void()> onChanged;
  // Told when the last running drop or look for stopped drops has ended.
  std::function<void()> onIdle;

  static constexpr int64_t kProgressGapMs = 200;

 private:
  struct Turn;
  QCoro::Task<DropResult> runDrop(std::vector<std::string> paths, std::string key, ConfirmLargeDrop confirm,
                                  std::optional<DropAlbum> intoAlbum, std::optional<FilesDrop> toFiles);
  QCoro::Task<DropResult> dropIntoFiles(std::vector<std::string> paths, FilesDrop toFiles, std::string key,
                                        std::vector<ImportProblem>& problems);
  QCoro::Task<DropResult> dropIntoLibrary(std::vector<std::string> paths, ConfirmLargeDrop confirm,
                                          std::string key, std::vector<ImportProblem>& problems);
  QCoro::Task<DropResult> dropIntoAlbum(std::vector<std::string> paths, DropAlbum album,
                                        ConfirmLargeDrop confirm, std::string key,
                                        std::vector<ImportProblem>& problems);
  // Reads each dropped folder off the UI thread, with its "Reading" line.
  QCoro::Task<std::vector<DroppedFolder>> readFolders(std::vector<std::string> folders, std::string key,
                                                      bool everything = false);
  void setActivity(const std::string& key, std::optional<std::string> text);
  void reportProgress(const std::string& key, const std::string& text);
  // The "Adding n of m" line's reporter for a copying worker.
  std::function<void(int64_t, int64_t)> addingProgress(const std::string& key);
  void publish();

  DropServices& services_;
  const Clock& clock_;
  DropFolderImports* folders_ = nullptr;
  PlainFileQueue* plainFiles_ = nullptr;
  std::map<std::string, std::shared_ptr<ZipJob>> zipJobs_;
  std::map<std::string, std::string> activity_;
  std::map<std::string, int64_t> progressMs_;
  std::vector<ImportProblem> problems_;
  // Every marker this controller wrote: a drop of this run that ends while its marker is being read was
  // not stopped by a quit.
  std::set<std::string> markersOfThisRun_;
  bool running_ = false;
  bool noticing_ = false;
  std::deque<std::coroutine_handle<>> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::folder_import
