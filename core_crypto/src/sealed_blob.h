#pragma once

#include <string_view>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

inline constexpr uint8_t kSealedBlobVersion = 1;
// Version byte, 24-byte nonce and the 16-byte tag of an empty plain text.
inline constexpr size_t kSealedBlobMinLength = 41;

// Small data encrypted in one piece, bound to `context` (usually the object key it is stored under).
Bytes sealBlob(ByteView plain, const GuardedKey& key, std::string_view context);
Bytes openBlob(ByteView blob, const GuardedKey& key, std::string_view context);
// The same with key bytes the caller keeps in guarded memory of its own (a KeyScratch).
Bytes openBlob(ByteView blob, ByteView key, std::string_view context);
// Opens into `out` after its first `offset` bytes, which stay as they are; `out` then ends where the plain
// text does. For a reader that wants the plain text behind a header of its own without copying it.
void openBlobInto(ByteView blob, const GuardedKey& key, std::string_view context, Bytes& out, size_t offset);

}  // namespace ombrel::crypto
