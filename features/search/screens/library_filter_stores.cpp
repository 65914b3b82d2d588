/*
 * Turns the library's store list into the values a grid filter bar offers, and reports each change
 * or failure of that list so that the caller can read it again.
 */
#include "features/search/screens/library_filter_stores.h"

#include "features/stores/records/store_providers.h"

namespace ombrel {

FilterStores libraryFilterStores(ProviderContainer& container) {
  // The list itself is read only when there are several stores; otherwise the bar gets a default
  // FilterStores.
  if (!container.read(stores::severalStoresProvider)) return {};
  const stores::LibraryStores list = container.read(stores::libraryStoresProvider);
  FilterStores out{.several = true, .homeId = list.homeId, .stores = {}};
  for (const auto& entry : list.entries)
    out.stores.push_back({entry.id, entry.name, entry.colour});
  return out;
}

std::shared_ptr<void> followLibraryFilterStores(ProviderContainer& container,
                                                std::function<void()> onChange) {
  // A failure of the list is followed too: the next read tells the bar.
  return std::make_shared<Subscription>(container.listen(
      stores::libraryStoresProvider, [onChange](const stores::LibraryStores&) { onChange(); }, false,
      [onChange](std::exception_ptr) { onChange(); }));
}

}  // namespace ombrel
