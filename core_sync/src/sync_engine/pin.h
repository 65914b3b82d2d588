#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::sync {

// A device's signing key as the index has pinned it in the devices table.
struct Pin {
  Bytes key;
  std::optional<int64_t> signedFromSeq;
  std::optional<std::string> signedSince;
};

}  // namespace ombrel::sync
