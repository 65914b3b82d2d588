#include "features/search/screens/library_filter_stores.h"

// Before Qt's headers: its keyword macros must not reach the index headers.
#include "features/stores/records/store_providers.h"

namespace ombrel {

FilterStores libraryFilterStores(ProviderContainer& container) {
  if (!container.read(stores::severalStoresProvider)) return {};
  const stores::LibraryStores list = container.read(stores::libraryStoresProvider);
  FilterStores out{.several = true, .homeId = list.homeId, .stores = {}};
  for (const auto& entry : list.entries)
    out.stores.push_back({entry.id, entry.name, entry.colour});
  return out;
}

}  // namespace ombrel
