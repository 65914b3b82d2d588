#pragma once

#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::sync::db {

// The file key that one membership wraps under its collection's key; the caller disposes it. Fails with
// CryptoFailure ("file key not available", or the failure of the collection key or of the unwrap), after
// which the caller tries the file's next membership.
crypto::GuardedKey fileKeyVia(const crypto::SodiumSyncCrypto& crypto, const FileCollectionRow& membership,
                              const CollectionRow& collection);

}  // namespace ombrel::sync::db
