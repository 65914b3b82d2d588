#include "core_sync/src/db/file_keys.h"

#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"

namespace ombrel::sync::db {

crypto::GuardedKey fileKeyVia(const crypto::SodiumSyncCrypto& crypto, const FileCollectionRow& membership,
                              const CollectionRow& collection) {
  auto wrapped = parseJson(membership.fileKeyWrappedJson().value_or(""));
  if (!wrapped || !wrapped->is_object()) throw crypto::CryptoFailure("file key not available");
  // The collection key is disposed when it leaves scope, whether the unwrap succeeds or fails.
  crypto::GuardedKey collectionKey = crypto.collectionKey(collection.keyWrappedJson());
  return crypto.unwrapWith(*wrapped, collectionKey);
}

}  // namespace ombrel::sync::db
