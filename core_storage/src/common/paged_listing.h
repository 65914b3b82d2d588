#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// Every object under `prefix`, page by page in the store's key order. A truncated page whose last key
// does not move past the marker ends in a StoreException instead of looping.
std::vector<ObjectInfo> listAllObjects(ObjectStore& store, const std::string& prefix,
                                       const std::optional<std::string>& startAfter = std::nullopt);

// Every common prefix under `prefix` with "/" as delimiter. A truncated page that names no new marker ends
// in a StoreException instead of looping.
std::vector<std::string> listAllPrefixes(ObjectStore& store, const std::string& prefix);

}  // namespace ombrel::storage
