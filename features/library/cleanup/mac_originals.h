#pragma once

// A set of local originals that a cleanup review surveys, and the folder access it holds. Folders here
// need no bookmark to be read, so access is only kept as a record: which folders the set opened, under ids
// of the set's purpose, until the review lets go of the set.

#include <string>
#include <utility>
#include <vector>

namespace ombrel::library {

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

 private:
  std::string purpose_;
  std::vector<std::pair<std::string, bool>> access_;
};

}  // namespace ombrel::library
