/*
 * Derives subkeys with libsodium's KDF, reading the parent inside withBytes and writing the result
 * straight into the new key's memory.
 */
#include "core_crypto/src/subkeys.h"

#include <sodium.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

// The array type takes a context of 8 characters plus its terminator; a literal of another length
// does not compile.
GuardedKey deriveSubkey(const GuardedKey& parent, uint64_t subkeyId, const char (&context)[9]) {
  ensureSodium();
  if (parent.length() != crypto_kdf_KEYBYTES)
    throw CryptoFailure("subkey derivation received a malformed key");
  return GuardedKey::filledBy(32, [&](uint8_t* out) {
    int rc = parent.withBytes(
        [&](ByteView key) { return crypto_kdf_derive_from_key(out, 32, subkeyId, context, key.data()); });
    if (rc != 0) throw CryptoFailure("subkey derivation failed");
  });
}

}  // namespace ombrel::crypto
