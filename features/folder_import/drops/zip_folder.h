#pragma once

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "features/folder_import/drops/drop_import.h"
#include "features/folder_import/drops/zip_writer.h"

namespace ombrel::folder_import {

// Writes one archive on a thread of its own: a cancel flag the writer checks per MiB, and the thread is
// always finished before the slot goes.
class ZipJob {
 public:
  using Work = std::function<ZipResult(
      const std::string& folderName, const std::function<void(int64_t, int64_t)>& progress,
      const std::vector<ZipSource>& sources, const std::string& tempPath, const std::function<bool()>& stop)>;

  // Makes the slot, starts the writer into `<slot>/zip.part` and renames it to `<slot>/<zipName>` once it
  // holds at least one entry. `onProgress` runs on the UI thread.
  static std::shared_ptr<ZipJob> start(const std::string& zipName, const std::string& folderName,
                                       std::function<void(int64_t, int64_t)> onProgress,
                                       const std::filesystem::path& slot, std::vector<ZipSource> sources,
                                       Work work = {});
  ~ZipJob();
  ZipJob(const ZipJob&) = delete;
  ZipJob& operator=(const ZipJob&) = delete;

  // The writer's result; none when it ended without one.
  QCoro::Task<std::optional<ZipResult>> result();
  // Stops the writer once, waits for its thread and deletes the slot.
  void cancel();
  bool cancelled() const { return cancelled_; }
  const std::filesystem::path& slot() const { return slot_; }

 private:
  ZipJob() = default;
  std::filesystem::path slot_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QFuture<std::optional<ZipResult>> future_;
  bool cancelled_ = false;
};

inline constexpr const char* kZipUnreadableEntry = "This could not be read, so the zip leaves it out.";
inline constexpr const char* kZipUnreadableFile = "This file could not be read, so the zip leaves it out.";
inline constexpr const char* kZipDiskFull =
    "The disk filled up while zipping. Nothing was uploaded and the unfinished zip is gone.";
inline constexpr const char* kZipNothingRead = "No file in the folder could be read, so there is no zip.";
inline constexpr const char* kZipNotWritten =
    "The zip could not be written. Nothing was uploaded and the unfinished zip is gone.";

// The zip stopped because the library locked.
class ZipLocked : public std::runtime_error {
 public:
  ZipLocked() : std::runtime_error("locked") {}
};

struct ZipFolderRun {
  std::shared_ptr<DropLibrary> library;
  std::filesystem::path supportDir;
  PlainFileQueue* files = nullptr;
  const Clock* clock = nullptr;
  std::function<bool()> libraryLocked;
  std::function<void()> startUploads;
  // The activity line of the zip's key; none clears it.
  std::function<void(const std::string& key, std::optional<std::string> line)> activity;
  // Told the job while it runs, and none when it is over, so that a cancel or a lock can stop it.
  std::function<void(const std::string& key, std::shared_ptr<ZipJob> job)> running;
  ZipJob::Work work;
};

// True when a folder on the relative path is a generated one (build output, dependency caches).
bool inGeneratedFolder(const std::string& relativeDir);

// Packs a dropped folder into one archive in a new inbox slot and queues it as one plain file of the Files
// area, appending what it could not take to `problems`. Throws ZipLocked when a lock stopped it.
QCoro::Task<> zipFolder(DroppedFolder folder, ZipFolderRun run, std::optional<std::string> intoFolderId,
                        std::vector<ImportProblem>* problems, bool skipGenerated);

}  // namespace ombrel::folder_import
