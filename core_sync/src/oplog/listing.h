#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::sync {

// Every object under `prefix`, page by page in the store's key order. A truncated page whose last key
// does not move past the marker ends in a StoreException instead of looping.
std::vector<storage::ObjectInfo> listAllObjects(storage::ObjectStore& store, const std::string& prefix,
                                                const std::optional<std::string>& startAfter = std::nullopt);

// Every common prefix under `prefix` with "/" as delimiter. A truncated page that names no new marker ends
// in a StoreException instead of looping.
std::vector<std::string> listAllPrefixes(storage::ObjectStore& store, const std::string& prefix);

// The "cursors" member of a snapshot manifest: device id -> batch sequence, keeping only entries whose
// value is an op key of that very device.
std::map<std::string, int64_t> cursorsFromJson(const Json& manifest);

}  // namespace ombrel::sync
