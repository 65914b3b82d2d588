#pragma once

#include <cstdint>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::fuzz {

// The fixed key the seed corpora were made with, so seeds authenticate and reach the deeper paths.
inline const crypto::GuardedKey& fuzzKey() {
  static const crypto::GuardedKey key = [] {
    Bytes bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i);
    return crypto::GuardedKey::fromBytes(bytes);
  }();
  return key;
}

}  // namespace ombrel::fuzz
