/*
 * Puts the library's keys behind the calls the sync layer needs. A wrapped key goes from JSON
 * through Wrapped::fromJson to unwrapKey, and op-log bytes go through the sealed-blob functions
 * under the op-log key. Library keys are fetched from keys_ on each call and not cached here.
 */
#include "core_crypto/src/sodium_sync_crypto.h"

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/wrapped.h"

namespace ombrel::crypto {

SodiumSyncCrypto::SodiumSyncCrypto(const LibraryKeys& keys) : keys_(keys) {
  ensureSodium();
}

GuardedKey SodiumSyncCrypto::unwrapWithMasterKey(const Json& wrappedKey) const {
  return unwrapKey(Wrapped::fromJson(wrappedKey), keys_.masterKey());
}

GuardedKey SodiumSyncCrypto::unwrapWith(const Json& wrappedKey, const GuardedKey& key) const {
  return unwrapKey(Wrapped::fromJson(wrappedKey), key);
}

GuardedKey SodiumSyncCrypto::collectionKey(std::string_view keyWrappedJson) const {
  // Empty text, text that does not parse and JSON that is no object end in the same failure; an
  // object with bad fields fails later, in Wrapped::fromJson.
  std::optional<Json> json;
  if (!keyWrappedJson.empty()) json = parseJson(keyWrappedJson);
  if (!json || !json->is_object()) throw CryptoFailure("collection key not available");
  return unwrapWithMasterKey(*json);
}

Bytes SodiumSyncCrypto::sealOpLog(ByteView plain, std::string_view context) const {
  return sealBlob(plain, keys_.opLogKey(), context);
}

Bytes SodiumSyncCrypto::openOpLog(ByteView blob, std::string_view context) const {
  return openBlob(blob, keys_.opLogKey(), context);
}

void SodiumSyncCrypto::openOpLogInto(ByteView blob, std::string_view context, Bytes& out,
                                     size_t offset) const {
  openBlobInto(blob, keys_.opLogKey(), context, out, offset);
}

}  // namespace ombrel::crypto
