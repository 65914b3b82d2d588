/*
 * Sorts local originals by whether a review can still reach them, and records which folders were
 * opened to find out. A path is matched to an eligible folder, that folder is needed once, and
 * then the file is looked at on disk. What check opens it also forgets, while folders opened
 * through hold stay recorded until release.
 */
#include "features/library/cleanup/mac_originals.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace ombrel::library {

bool MacOriginals::need(const std::string& folderId) {
  const std::string id = bookmarkId(folderId);
  auto it =
      std::find_if(access_.begin(), access_.end(), [&id](const auto& entry) { return entry.first == id; });
  if (it != access_.end()) return it->second;
  access_.emplace_back(id, true);
  return true;
}

void MacOriginals::release() {
  // Nothing holds a folder open here, so giving access back is forgetting it.
  access_.clear();
}

namespace {

// The first eligible folder in list order wins, also when folders nest. Paths are compared as
// text, so a folder's path must come without a trailing slash.
const OriginalsFolder* folderOf(const std::string& path, const std::vector<OriginalsFolder>& folders) {
  for (const auto& folder : folders) {
    if (!folder.eligible) continue;
    // The slash test keeps "/Photos" from covering "/Photosx/a.jpg".
    if (path == folder.path ||
        (path.size() > folder.path.size() && path.compare(0, folder.path.size(), folder.path) == 0 &&
         path[folder.path.size()] == '/'))
      return &folder;
  }
  return nullptr;
}

}  // namespace

std::vector<FreeItem> MacOriginals::check(std::vector<FreeItem> items,
                                          const std::vector<OriginalsFolder>& folders) {
  std::set<std::string> heldBefore;
  for (const auto& [id, given] : access_)
    heldBefore.insert(id);
  // Runs on return and on a throw alike, and spares what was held before the call. It refers to
  // heldBefore, so it must be declared after it to be destroyed first.
  struct GiveBack {
    MacOriginals& set;
    const std::set<std::string>& keep;
    ~GiveBack() {
      std::erase_if(set.access_, [this](const auto& entry) { return !keep.count(entry.first); });
    }
  } giveBack{*this, heldBefore};
  // Each folder's access is asked once: a need names its folder by a text of its own.
  std::vector<signed char> given(folders.size(), -1);
  std::vector<FreeItem> here;
  here.reserve(items.size());
  for (auto& item : items) {
    const OriginalsFolder* folder = folderOf(item.path, folders);
    if (folder) {
      // -1 is not asked yet, 0 is refused, 1 is given.
      signed char& open = given[static_cast<size_t>(folder - folders.data())];
      if (open < 0) open = need(folder->id) ? 1 : 0;
      if (open == 0) folder = nullptr;
    }
    if (!folder) {
      item.reason = FreeReason::noFolderAccess;
      here.push_back(std::move(item));
      continue;
    }
    struct stat st {};
    if (::lstat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    item.size = static_cast<int64_t>(st.st_size);
    item.root = folder->path;
    here.push_back(std::move(item));
  }
  return here;
}

void MacOriginals::hold(const std::vector<FreeItem>& items, const std::vector<OriginalsFolder>& folders) {
  std::vector<bool> needed(folders.size(), false);
  for (const auto& item : items)
    if (const OriginalsFolder* folder = folderOf(item.path, folders)) {
      const auto at = static_cast<size_t>(folder - folders.data());
      if (needed[at]) continue;
      needed[at] = true;
      need(folder->id);
    }
}

}  // namespace ombrel::library
