/*
 * Gathers a paged listing into one vector by feeding a marker from each truncated page into the
 * next request, so callers see whole results or a StoreException.
 */
#include "core_storage/src/common/paged_listing.h"

namespace ombrel::storage {

std::vector<ObjectInfo> listAllObjects(ObjectStore& store, const std::string& prefix,
                                       const std::optional<std::string>& startAfter) {
  std::vector<ObjectInfo> all;
  std::optional<std::string> marker = startAfter;
  while (true) {
    ListPage page = store.list(prefix, ListOptions{marker});
    for (auto& object : page.objects)
      all.push_back(object);
    if (!page.truncated || page.objects.empty()) return all;
    std::string next = page.objects.back().key;
    // Without startAfter the first page has no marker to compare with. After marker "b", a
    // truncated page ending in "b" or "a" throws.
    if (marker && compareObjectKeys(next, *marker) <= 0)
      throw StoreException("listing truncated without a way forward");
    marker = next;
  }
}

std::vector<std::string> listAllPrefixes(ObjectStore& store, const std::string& prefix) {
  std::vector<std::string> all;
  std::optional<std::string> marker;
  while (true) {
    ListPage page = store.list(prefix, ListOptions{marker, 1000, std::string("/")});
    all.insert(all.end(), page.commonPrefixes.begin(), page.commonPrefixes.end());
    if (!page.truncated || !page.nextStartAfter) return all;
    // Only equality is tested, so nothing here relies on the order of the store's markers.
    if (marker && *page.nextStartAfter == *marker)
      throw StoreException("listing truncated without a way forward");
    marker = page.nextStartAfter;
  }
}

}  // namespace ombrel::storage
