#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::folder_import {

// A folder's bookmark holds its path, device and inode, so a folder renamed in place can still be found.
Bytes mintFolderBookmark(const std::string& path);

struct FolderResolution {
  std::string path;
  std::optional<Bytes> refreshedBookmark;  // present exactly when the bookmark was stale
  bool stale = false;
  bool startedAccess = true;
};

// The bookmark names no folder any more; `code` is the errno of the last look.
class UnresolvableBookmark : public std::runtime_error {
 public:
  UnresolvableBookmark(std::string domain, int code)
      : std::runtime_error("bookmark unresolvable (" + domain + " " + std::to_string(code) + ")"),
        domain_(std::move(domain)),
        code_(code) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

 private:
  std::string domain_;
  int code_;
};

// Opens folders through their bookmarks under scope ids ("scan:<id>", "upload:<id>:<row>", ...). Linux needs
// no grant to read a folder, so access is bookkeeping only: each holder releases the id it resolved under.
class FolderAccess {
 public:
  FolderResolution resolve(const Bytes& bookmark, const std::string& scopeId);
  void release(const std::string& scopeId);
  int held(const std::string& scopeId) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> held_;
};

// The current path of a file stored under `storedPath` when its folder, recorded at `recordedRoot`, now lies
// at `currentRoot`. A stored path that would leave the folder through ".." is refused (invalid_argument).
std::string rebasePath(const std::string& storedPath, const std::string& recordedRoot,
                       const std::string& currentRoot);

// The file stored under `storedPath` where its folder lies now, only when it is a file there that stays
// inside the folder's current location once every symbolic link is followed: none for a path outside the
// recorded folder, one that climbs out through "..", a link that leads out, or nothing there.
std::optional<std::string> fileInsideFolder(const std::string& storedPath, const std::string& recordedRoot,
                                            const std::string& currentRoot);

}  // namespace ombrel::folder_import
