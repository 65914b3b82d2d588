#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// The ETag S3 gives an object assembled from these parts (unquoted), or nothing when the part
// ETags are not MD5 digests.
std::optional<std::string> multipartEtag(std::vector<PartEtag> parts);

}  // namespace ombrel::storage
