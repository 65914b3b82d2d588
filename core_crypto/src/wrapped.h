#pragma once

#include <optional>
#include <string_view>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// A key encrypted under another key with secretbox: `n` the nonce, `c` the tag followed by the key bytes.
struct Wrapped {
  Bytes n;
  Bytes c;

  // {"n", "c"} in standard padded base64; the reader checks no lengths.
  static Wrapped fromJson(const Json& object);
  // The stored text form: nothing when the text is no JSON object, otherwise as fromJson. The compact form
  // toJson writes is read without building a JSON tree.
  static std::optional<Wrapped> fromText(std::string_view text);
  Json toJson() const;
  bool operator==(const Wrapped&) const = default;
};

// Wraps `key` under the 32-byte `wrappingKey` with a fresh nonce; neither key is disposed.
Wrapped wrapKey(const GuardedKey& key, const GuardedKey& wrappingKey);
// The same for key bytes already in guarded memory (a KeyScratch).
Wrapped wrapKeyBytes(ByteView key, const GuardedKey& wrappingKey);

// A new key the caller owns; no plain key bytes are left behind on any path.
GuardedKey unwrapKey(const Wrapped& wrapped, const GuardedKey& wrappingKey);

// Unwraps into `out`, which holds `capacity` bytes, and answers the key's length; fails as unwrapKey does,
// and with "wrapped key is too long" when the key does not fit. The caller wipes `out`.
size_t unwrapKeyInto(const Wrapped& wrapped, const GuardedKey& wrappingKey, uint8_t* out, size_t capacity);

}  // namespace ombrel::crypto
