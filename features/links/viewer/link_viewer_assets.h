#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core_base/src/bytes.h"

namespace ombrel {

// The visitors' page ("viewer.html") and its worker ("viewer-sw.js") as this build made them.
std::pair<Bytes, Bytes> linkViewerAssets();
// The lower-case hex SHA-256 of this build's copy of a viewer object; none for other keys.
std::optional<std::string> linkViewerDigest(const std::string& objectKey);

}  // namespace ombrel
