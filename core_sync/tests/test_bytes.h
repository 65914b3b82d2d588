#pragma once

#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::sync {

// The bytes of a text, as the sync tests write them into stores and ops.
inline Bytes bytesOf(std::string_view text) {
  return toBytes(text);
}

}  // namespace ombrel::sync
