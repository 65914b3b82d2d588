#include "features/library/cleanup/mac_originals.h"

#include <algorithm>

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

}  // namespace ombrel::library
