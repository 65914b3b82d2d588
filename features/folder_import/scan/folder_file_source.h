#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/upload_pipeline.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::folder_import {

inline constexpr const char* kNoLongerWatched = "The folder this file came from is no longer watched.";
inline constexpr const char* kFolderNotReachable = "The folder this file came from is not reachable.";

// The watched folder that holds `path`: the deepest of those that are it or contain it.
std::optional<WatchedFolder> folderFor(const std::vector<WatchedFolder>& folders, const std::string& path);

// Reads queued files where they lie in their watched folder, without copying them first: finds the file's
// folder, opens it through its bookmark under a scope of the row's own, follows a folder that moved and
// releases the scope once the reader is done. Once a photo or clip is recorded it tries to pair it with its
// other half, through the pipeline's library and writer.
class FolderFileSource : public UploadSource, public FollowUpSource {
 public:
  using FolderList = std::function<std::vector<WatchedFolder>()>;
  FolderFileSource(std::string kind, FolderList folders, FolderAccess& access);

  std::string kind() const override { return kind_; }
  OpenedSource open(const UploadQueueRow& row) override;
  void followUp(const UploadQueueRow&, const FinishedUpload&) override {}
  void afterStored(const UploadQueueRow& row, const FinishedUpload& finished) override;

  // How many files this source opened for reading.
  int64_t opened() const { return opened_.load(); }

 private:
  std::string kind_;
  FolderList folders_;
  FolderAccess& access_;
  std::atomic<int64_t> opened_{0};
  // The still and the clip of one photo may finish on two threads at once; one pairing at a time keeps them
  // from choosing two pair ids.
  std::mutex pairing_;
};

// The same for plain files of a Files folder, which the pipeline treats as plain files.
class FolderPlainFileSource final : public FolderFileSource, public PlainFileSource {
 public:
  using FolderFileSource::FolderFileSource;
};

}  // namespace ombrel::folder_import
