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

const OriginalsFolder* folderOf(const std::string& path, const std::vector<OriginalsFolder>& folders) {
  for (const auto& folder : folders) {
    if (!folder.eligible) continue;
    if (path == folder.path ||
        (path.size() > folder.path.size() && path.compare(0, folder.path.size(), folder.path) == 0 &&
         path[folder.path.size()] == '/'))
      return &folder;
  }
  return nullptr;
}

}  // namespace

std::vector<FreeItem> MacOriginals::check(const std::vector<FreeItem>& items,
                                          const std::vector<OriginalsFolder>& folders) {
  std::set<std::string> heldBefore;
  for (const auto& [id, given] : access_)
    heldBefore.insert(id);
  struct GiveBack {
    MacOriginals& set;
    const std::set<std::string>& keep;
    ~GiveBack() {
      std::erase_if(set.access_, [this](const auto& entry) { return !keep.count(entry.first); });
    }
  } giveBack{*this, heldBefore};
  std::vector<FreeItem> here;
  for (const auto& item : items) {
    const OriginalsFolder* folder = folderOf(item.path, folders);
    if (!folder || !need(folder->id)) {
      FreeItem stays = item;
      stays.reason = FreeReason::noFolderAccess;
      here.push_back(std::move(stays));
      continue;
    }
    struct stat st {};
    if (::lstat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FreeItem found = item;
    found.size = static_cast<int64_t>(st.st_size);
    found.root = folder->path;
    here.push_back(std::move(found));
  }
  return here;
}

void MacOriginals::hold(const std::vector<FreeItem>& items, const std::vector<OriginalsFolder>& folders) {
  for (const auto& item : items)
    if (const OriginalsFolder* folder = folderOf(item.path, folders)) need(folder->id);
}

}  // namespace ombrel::library
