#pragma once

// A set of local originals that a cleanup review surveys, and the folder access it holds. Folders here
// need no bookmark to be read, so access is only kept as a record: which folders the set opened, under ids
// of the set's purpose, until the review lets go of the set.

#include <string>
#include <utility>
#include <vector>

#include "features/library/cleanup/folder_files.h"

namespace ombrel::library {

// A watched folder as the set sees it; only permanent photo folders hold originals a review may take.
struct OriginalsFolder {
  std::string id;
  std::string path;
  bool eligible = true;  // false for a Files-area folder or a one-time folder
};

class MacOriginals {
 public:
  // `purpose` names what made the set, such as "cleanup", "cleanup-delete" or "cleanup-count".
  explicit MacOriginals(std::string purpose) : purpose_(std::move(purpose)) {}

  const std::string& purpose() const { return purpose_; }
  // The id a watched folder's access is kept under: the purpose, ":" and the folder's id.
  std::string bookmarkId(const std::string& folderId) const { return purpose_ + ":" + folderId; }

  // The first need of a folder records its access; later needs keep the first answer.
  bool need(const std::string& folderId);
  // Bookmark id to whether it gave access, in the order the folders were first needed.
  const std::vector<std::pair<std::string, bool>>& access() const { return access_; }

  // Gives back the access of every folder the set opened; a later need opens it again.
  void release();

  // The items whose original is still here: a regular file in an eligible folder that covers it, copied
  // with its size on disk and that folder as its root; one outside every such folder stays with
  // noFolderAccess; a missing one, or one that is not a regular file, is dropped. Links are not followed.
  // Access opened by the check itself is given back before it returns, also when it fails.
  std::vector<FreeItem> check(std::vector<FreeItem> items, const std::vector<OriginalsFolder>& folders);
  // Keeps the access the items' folders need until release.
  void hold(const std::vector<FreeItem>& items, const std::vector<OriginalsFolder>& folders);

 private:
  std::string purpose_;
  std::vector<std::pair<std::string, bool>> access_;
};

}  // namespace ombrel::library
