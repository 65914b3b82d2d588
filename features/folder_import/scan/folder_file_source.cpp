#include "features/folder_import/scan/folder_file_source.h"

#include <sys/stat.h>

#include "core_base/src/base64.h"
#include "core_base/src/log.h"
#include "features/folder_import/scan/folder_walk.h"
#include "features/folder_import/scan/live_pairing.h"

namespace ombrel::folder_import {

std::optional<WatchedFolder> folderFor(const std::vector<WatchedFolder>& folders, const std::string& path) {
  const WatchedFolder* best = nullptr;
  for (const auto& folder : folders)
    if (isAtOrInside(path, folder.path) && (!best || folder.path.size() > best->path.size())) best = &folder;
  return best ? std::optional<WatchedFolder>(*best) : std::nullopt;
}

FolderFileSource::FolderFileSource(std::string kind, FolderList folders, FolderAccess& access)
    : kind_(std::move(kind)), folders_(std::move(folders)), access_(access) {}

OpenedSource FolderFileSource::open(const UploadQueueRow& row) {
  const std::string& stored = row.sourceId();
  auto folder = folderFor(folders_(), stored);
  if (!folder) throw SourceUnavailable(kNoLongerWatched, false);

  std::string root = folder->path;
  std::string scopeId = "upload:" + folder->id + ":" + std::to_string(row.id());
  bool holding = false;
  if (folder->bookmark) {
    auto bytes = base64Decode(*folder->bookmark);
    try {
      if (!bytes) throw UnresolvableBookmark("posix", EINVAL);
      root = access_.resolve(*bytes, scopeId).path;
      holding = true;
    } catch (const UnresolvableBookmark& error) {
      logMessage(LogLevel::warning, kScanLogScope, error.what());
      throw SourceUnavailable(kFolderNotReachable, false);
    }
  }
  auto release = [this, scopeId, holding] {
    if (holding) access_.release(scopeId);
  };
  std::string path;
  try {
    path = rebasePath(stored, folder->path, root);
  } catch (const std::invalid_argument&) {
    release();
    throw SourceUnavailable(kFolderNotReachable, false);
  }

  OpenedSource opened;
  opened.path = path;
  auto slash = path.rfind('/');
  opened.name = !row.displayName().empty() ? row.displayName()
                                           : path.substr(slash == std::string::npos ? 0 : slash + 1);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0)
    opened.modifiedMs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  opened.close = release;
  ++opened_;
  return opened;
}

void FolderFileSource::afterStored(const UploadQueueRow& row, const FinishedUpload& finished) {
  if (kind_ != source_kind::macosFile || !finished.db || !finished.metadata) return;
  std::lock_guard lock(pairing_);
  FolderLivePairing(*finished.db, *finished.metadata).pair(row.sourceId());
}

}  // namespace ombrel::folder_import
