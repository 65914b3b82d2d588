#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/paged_listing.h"

namespace ombrel::sync {

// The pagers live with the stores.
using storage::listAllObjects;
using storage::listAllPrefixes;

// The "cursors" member of a snapshot manifest: device id -> batch sequence, keeping only entries whose
// value is an op key of that very device.
std::map<std::string, int64_t> cursorsFromJson(const Json& manifest);

}  // namespace ombrel::sync
