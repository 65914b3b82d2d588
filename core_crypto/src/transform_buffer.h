#pragma once

#include <algorithm>
#include <cstring>

#include "core_base/src/bytes.h"

namespace ombrel::crypto {

// Grows a transform buffer to hold `needed` bytes, at most doubling at a time, so a short or hostile input
// never makes a decryptor reserve a whole chunk up front.
inline void ensureSize(Bytes& buffer, size_t needed, size_t most) {
  if (buffer.size() >= needed) return;
  size_t target = std::max(needed, std::min(buffer.size() * 2, most));
  buffer.reserve(target);  // exactly: resize alone may round the capacity up
  buffer.resize(target);
}

// memcpy that accepts the empty views of an empty input piece.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 0) std::memcpy(to, from, n);
}

}  // namespace ombrel::crypto
