#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/object_store.h"

namespace ombrel::sync {

// Every object under `prefix`, page by page in the store's key order. A truncated page whose last key
// does not move past the marker ends in a StoreException instead of looping.
std::vector<storage::ObjectInfo> listAllObjects(storage::ObjectStore& store, const std::string& prefix,
                                                const std::optional<std::string>& startAfter = std::nullopt);

}  // namespace ombrel::sync
