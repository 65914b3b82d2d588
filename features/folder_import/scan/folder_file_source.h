#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/upload_pipeline.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::folder_import {

inline constexpr const char* kNoLongerWatched = "The folder this file came from is no longer watched.";
inline constexpr const char* kFolderNotReachable = "The folder this file came from is not reachable.";

// The watched folder that holds `path`: the deepest of those that are it or contain it.
std::optional<WatchedFolder> folderFor(const std::vector<WatchedFolder>& folders, const std::string& path);

// How long a folder opened for previews stays open after its last preview closed.
inline constexpr std::chrono::seconds kPreviewLinger{20};

// What a folder file source needs of the app beyond the folder list.
struct FolderSourceHooks {
  // Calls `fire` once after `delay`, from any thread; none closes an unused preview folder at once.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)> later;
  // Keeps the refreshed bookmark (Base64) of a folder whose bookmark was stale.
  std::function<void(const std::string& folderId, const std::string& bookmark)> storeBookmark;
};

// Reads queued files where they lie in their watched folder, without copying them first: finds the file's
// folder, opens it through its bookmark under a scope of the row's own, follows a folder that moved and
// releases the scope once the reader is done. Previews share one opening of each folder, kept for a while
// after the last one closed, so a page of previews resolves the bookmark once. Once a photo or clip is
// recorded it tries to pair it with its other half, through the pipeline's library and writer.
class FolderFileSource : public UploadSource, public PreviewOpenSource, public FollowUpSource {
 public:
  using FolderList = std::function<std::vector<WatchedFolder>()>;
  FolderFileSource(std::string kind, FolderList folders, FolderAccess& access, FolderSourceHooks hooks = {});
  ~FolderFileSource() override;

  std::string kind() const override { return kind_; }
  OpenedSource open(const UploadQueueRow& row) override;
  // Rows of Files folders are read as for an upload.
  OpenedSource openForPreview(const UploadQueueRow& row) override;
  void followUp(const UploadQueueRow&, const FinishedUpload&) override {}
  void afterStored(const UploadQueueRow& row, const FinishedUpload& finished) override;

  // Runs `action` on the current path of the file stored as `path` while its folder is held open for
  // previews. False when no watched folder covers the path, the file is not there, or the path would lead
  // out of its folder.
  bool withLocalFile(const std::string& path, const std::function<void(const std::string&)>& action);

  // How many files this source opened for upload.
  int64_t opened() const { return opened_.load(); }

 private:
  struct Scopes;
  std::string resolveFolder(const WatchedFolder& folder, const std::string& scopeId);
  // The folder's current path, its scope held until `release` runs.
  std::string acquirePreview(const WatchedFolder& folder, std::function<void()>& release);
  OpenedSource openedAt(const UploadQueueRow& row, const WatchedFolder& folder, const std::string& root,
                        std::function<void()> close);

  std::string kind_;
  FolderList folders_;
  FolderAccess& access_;
  FolderSourceHooks hooks_;
  std::shared_ptr<Scopes> scopes_;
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
