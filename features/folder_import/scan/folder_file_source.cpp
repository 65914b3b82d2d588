#include "features/folder_import/scan/folder_file_source.h"

#include <sys/stat.h>

#include "core_base/src/base64.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/folder_import/scan/folder_walk.h"
#include "features/folder_import/scan/live_pairing.h"

namespace ombrel::folder_import {

std::optional<WatchedFolder> folderFor(const std::vector<WatchedFolder>& folders, const std::string& path) {
  const WatchedFolder* best = nullptr;
  for (const auto& folder : folders)
    if (isAtOrInside(path, folder.path) && (!best || folder.path.size() > best->path.size())) best = &folder;
  return best ? std::optional<WatchedFolder>(*best) : std::nullopt;
}

namespace {

std::string previewScopeId(const std::string& folderId) {
  return "preview:" + folderId;
}

}  // namespace

// The folders opened for previews, one shared opening each. Previews are read on the preparer's threads and
// closed wherever their reader ends, so every count is kept under one lock.
struct FolderFileSource::Scopes {
  struct Scope {
    // Held while the bookmark resolves: previews that arrive meanwhile wait for that one answer.
    std::mutex opening;
    std::optional<std::string> path;
    bool holding = false;
    // Under Scopes::mutex: the previews reading now, and which linger a release started last.
    int users = 0;
    uint64_t lingers = 0;
  };

  using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  Scopes(FolderAccess& access, Later later) : access(access), later(std::move(later)) {}

  FolderAccess& access;
  Later later;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Scope>> byFolder;

  std::shared_ptr<Scope> enter(const std::string& folderId) {
    std::lock_guard lock(mutex);
    auto& slot = byFolder[folderId];
    if (!slot) slot = std::make_shared<Scope>();
    ++slot->users;
    // A linger still running finds the count it started with changed and leaves the scope open.
    ++slot->lingers;
    return slot;
  }

  // A resolution that failed: the scope keeps no user and no answer, so the next preview tries again.
  void leaveFailed(const std::string& folderId, const std::shared_ptr<Scope>& scope) {
    std::lock_guard lock(mutex);
    if (--scope->users > 0) return;
    auto found = byFolder.find(folderId);
    if (found != byFolder.end() && found->second == scope) byFolder.erase(found);
  }

  static void leave(const std::shared_ptr<Scopes>& self, const std::string& folderId,
                    const std::shared_ptr<Scope>& scope) {
    uint64_t linger = 0;
    {
      std::lock_guard lock(self->mutex);
      if (--scope->users > 0) return;
      linger = ++scope->lingers;
    }
    if (!self->later) {
      self->close(folderId, scope, linger);
      return;
    }
    std::weak_ptr<Scopes> weak = self;
    std::weak_ptr<Scope> which = scope;
    self->later(kPreviewLinger, [weak, which, folderId, linger] {
      auto scopes = weak.lock();
      auto each = which.lock();
      if (scopes && each) scopes->close(folderId, each, linger);
    });
  }

  void close(const std::string& folderId, const std::shared_ptr<Scope>& scope, uint64_t linger) {
    {
      std::lock_guard lock(mutex);
      auto found = byFolder.find(folderId);
      if (found == byFolder.end() || found->second != scope || scope->users > 0 || scope->lingers != linger)
        return;
      byFolder.erase(found);
    }
    std::lock_guard opened(scope->opening);
    if (scope->holding) access.release(previewScopeId(folderId));
    scope->holding = false;
    scope->path.reset();
  }

  void closeAll() {
    std::map<std::string, std::shared_ptr<Scope>> open;
    {
      std::lock_guard lock(mutex);
      open.swap(byFolder);
    }
    for (auto& [folderId, scope] : open) {
      std::lock_guard opened(scope->opening);
      if (scope->holding) access.release(previewScopeId(folderId));
      scope->holding = false;
    }
  }
};

FolderFileSource::FolderFileSource(std::string kind, FolderList folders, FolderAccess& access,
                                   FolderSourceHooks hooks)
    : kind_(std::move(kind)),
      folders_(std::move(folders)),
      access_(access),
      hooks_(std::move(hooks)),
      scopes_(std::make_shared<Scopes>(access, hooks_.later)) {}

FolderFileSource::~FolderFileSource() {
  scopes_->closeAll();
}

std::string FolderFileSource::resolveFolder(const WatchedFolder& folder, const std::string& scopeId) {
  auto bytes = base64Decode(*folder.bookmark);
  FolderResolution resolution;
  try {
    if (!bytes) throw UnresolvableBookmark("posix", EINVAL);
    resolution = access_.resolve(*bytes, scopeId);
  } catch (const UnresolvableBookmark& error) {
    logMessage(LogLevel::warning, kScanLogScope, error.what());
    throw SourceUnavailable(kFolderNotReachable, false);
  }
  if (resolution.refreshedBookmark && hooks_.storeBookmark) {
    // Only the next opening gains by it: a folder list that cannot be written fails no read.
    try {
      hooks_.storeBookmark(folder.id, base64Encode(*resolution.refreshedBookmark));
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kScanLogScope, "keeping a refreshed bookmark failed", error.what());
    }
  }
  return resolution.path;
}

OpenedSource FolderFileSource::openedAt(const UploadQueueRow& row, const WatchedFolder& folder,
                                        const std::string& root, std::function<void()> close) {
  std::string path;
  try {
    path = rebasePath(row.sourceId(), folder.path, root);
  } catch (...) {
    close();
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
  opened.close = std::move(close);
  return opened;
}

OpenedSource FolderFileSource::open(const UploadQueueRow& row) {
  auto folder = folderFor(folders_(), row.sourceId());
  if (!folder) throw SourceUnavailable(kNoLongerWatched, false);
  std::string root = folder->path;
  std::function<void()> release = [] {};
  if (folder->bookmark) {
    // Each upload holds the folder under its own id, so uploads of one folder hold it independently.
    std::string scopeId = "upload:" + folder->id + ":" + std::to_string(row.id());
    root = resolveFolder(*folder, scopeId);
    release = [this, scopeId] { access_.release(scopeId); };
  }
  auto opened = openedAt(row, *folder, root, std::move(release));
  ++opened_;
  return opened;
}

std::string FolderFileSource::acquirePreview(const WatchedFolder& folder, std::function<void()>& release) {
  auto scope = scopes_->enter(folder.id);
  try {
    std::lock_guard opening(scope->opening);
    if (!scope->path) {
      if (folder.bookmark) {
        scope->path = resolveFolder(folder, previewScopeId(folder.id));
        scope->holding = true;
      } else {
        scope->path = folder.path;
      }
    }
    release = [scopes = scopes_, id = folder.id, scope] { Scopes::leave(scopes, id, scope); };
    return *scope->path;
  } catch (...) {
    scopes_->leaveFailed(folder.id, scope);
    throw;
  }
}

OpenedSource FolderFileSource::openForPreview(const UploadQueueRow& row) {
  if (kind_ != source_kind::macosFile) return open(row);
  auto folder = folderFor(folders_(), row.sourceId());
  if (!folder) throw SourceUnavailable(kNoLongerWatched, false);
  std::function<void()> release;
  std::string root = acquirePreview(*folder, release);
  return openedAt(row, *folder, root, std::move(release));
}

bool FolderFileSource::withLocalFile(const std::string& path,
                                     const std::function<void(const std::string&)>& action) {
  auto folder = folderFor(folders_(), path);
  if (!folder) return false;
  struct Leave {
    std::function<void()> run;
    ~Leave() {
      if (run) run();
    }
  } leave;
  std::string root = acquirePreview(*folder, leave.run);
  auto current = fileInsideFolder(path, folder->path, root);
  if (!current) return false;
  action(*current);
  return true;
}

void FolderFileSource::afterStored(const UploadQueueRow& row, const FinishedUpload& finished) {
  if (kind_ != source_kind::macosFile || !finished.db || !finished.metadata) return;
  std::lock_guard lock(pairing_);
  FolderLivePairing(*finished.db, *finished.metadata).pair(row.sourceId());
}

}  // namespace ombrel::folder_import
