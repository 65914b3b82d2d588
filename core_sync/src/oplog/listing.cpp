#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {

std::vector<storage::ObjectInfo> listAllObjects(storage::ObjectStore& store, const std::string& prefix,
                                                const std::optional<std::string>& startAfter) {
  std::vector<storage::ObjectInfo> all;
  std::optional<std::string> marker = startAfter;
  while (true) {
    storage::ListPage page = store.list(prefix, storage::ListOptions{marker});
    for (auto& object : page.objects)
      all.push_back(object);
    if (!page.truncated || page.objects.empty()) return all;
    std::string next = page.objects.back().key;
    if (marker && storage::compareObjectKeys(next, *marker) <= 0)
      throw storage::StoreException("listing truncated without a way forward");
    marker = next;
  }
}

}  // namespace ombrel::sync
