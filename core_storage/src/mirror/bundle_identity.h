#pragma once

// Just enough of a key bundle object ("keys/bundle.v1") to tell which library it belongs to and how new
// it is, without its keys.

#include <cstdint>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::storage {

struct BundleIdentity {
  std::string libraryId;   // never empty
  int64_t generation = 0;  // 0 when the bundle names none or names it other than as an integer

  bool operator==(const BundleIdentity&) const = default;
  // Throws FormatError "key bundle" for anything but a JSON object with a non-empty text "libraryId".
  static BundleIdentity parse(ByteView bytes);
};

}  // namespace ombrel::storage
