#include "core_sync/src/oplog/listing.h"

#include "core_sync/src/oplog/op_batch.h"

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

std::vector<std::string> listAllPrefixes(storage::ObjectStore& store, const std::string& prefix) {
  std::vector<std::string> all;
  std::optional<std::string> marker;
  while (true) {
    storage::ListPage page = store.list(prefix, storage::ListOptions{marker, 1000, std::string("/")});
    all.insert(all.end(), page.commonPrefixes.begin(), page.commonPrefixes.end());
    if (!page.truncated || !page.nextStartAfter) return all;
    if (marker && *page.nextStartAfter == *marker)
      throw storage::StoreException("listing truncated without a way forward");
    marker = page.nextStartAfter;
  }
}

std::map<std::string, int64_t> cursorsFromJson(const Json& manifest) {
  std::map<std::string, int64_t> cursors;
  if (!manifest.is_object()) return cursors;
  auto found = manifest.find("cursors");
  if (found == manifest.end() || !found->is_object()) return cursors;
  for (const auto& [device, value] : found->items()) {
    if (!value.is_string()) continue;
    auto parsed = parseOpKey(value.get<std::string>());
    if (parsed && parsed->first == device) cursors[device] = parsed->second;
  }
  return cursors;
}

}  // namespace ombrel::sync
