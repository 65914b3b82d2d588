/*
 * Seals and opens messages under a derived index key, and finds the key of a file by walking its
 * memberships in the database. A file key is reached in steps: the master key unwraps a collection
 * key, which unwraps the file key, which opens the blob. The search by file id enters the database
 * thread, reads the file row and hands it to the variant for callers already there.
 */
#include "core_sync/src/oplog/sodium_sync_crypto.h"

#include <algorithm>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_keys.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync {

crypto::GuardedKey SodiumSyncCrypto::indexKey() const {
  // The id and the context are fixed, so the same master key gives the same index key each time
  // and none has to be stored. Changing either would leave messages sealed earlier unreadable.
  return crypto::deriveSubkey(keys().masterKey(), crypto::indexKeySubkeyId, crypto::kIndexKeyContext);
}

Bytes SodiumSyncCrypto::sealMessage(ByteView plain, std::string_view context) const {
  return withIndexKey([&](const crypto::GuardedKey& key) { return crypto::sealBlob(plain, key, context); });
}

Bytes SodiumSyncCrypto::openMessage(ByteView sealed, std::string_view context) const {
  return withIndexKey([&](const crypto::GuardedKey& key) { return crypto::openBlob(sealed, key, context); });
}

void SodiumSyncCrypto::whileOpLogKeyReadable(const std::function<void()>& work) const {
  // The scope is a local declared before the work runs, so it ends after the work, also when that
  // throws.
  crypto::GuardedKey::ReadScope readable(keys().opLogKey());
  work();
}

Json SodiumSyncCrypto::wrapJson(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) const {
  return crypto::wrapKey(key, wrappingKey).toJson();
}

crypto::GuardedKey SodiumSyncCrypto::fileKeyVia(const db::FileCollectionRow& membership,
                                                const db::CollectionRow& collection) const {
  return db::fileKeyVia(*this, membership, collection);
}

crypto::GuardedKey SodiumSyncCrypto::fileKey(db::LibraryDb& db, const std::string& fileId) const {
  return db.call([&](db::DbContext& context) {
    auto file = db::fileByIdIn(db, context, fileId);
    if (!file) throw crypto::CryptoFailure("unknown file");
    return fileKeyIn(db, context, *file);
  });
}

crypto::GuardedKey SodiumSyncCrypto::fileKeyIn(db::LibraryDb& db, db::DbContext& context,
                                               const db::FileRow& file) const {
  // Removed memberships count too: their wrapped key still opens the file.
  std::vector<db::FileCollectionRow> rows;
  for (const auto& row : context.select(
           "SELECT * FROM file_collections WHERE file_id = ? AND file_key_wrapped_json IS NOT NULL",
           {db::DbValue(file.id())}))
    rows.push_back(db.fileCollections().map(row));
  // Brings the primary collection's membership to the front and keeps the query order of the
  // others. Without a primary collection nothing moves.
  std::stable_partition(rows.begin(), rows.end(), [&](const db::FileCollectionRow& row) {
    return file.primaryCollectionId() && row.collectionId() == *file.primaryCollectionId();
  });
  for (const auto& row : rows) {
    auto collection = db::collectionByIdIn(db, context, row.collectionId());
    // A membership may name a collection that has no row yet, or one whose key has not arrived;
    // neither can unwrap anything.
    if (!collection || collection->keyWrappedJson().empty()) continue;
    // Only a CryptoFailure leads on to the next membership. A wider catch would report a database
    // error as a missing key.
    try {
      return fileKeyVia(row, *collection);
    } catch (const crypto::CryptoFailure&) {
      // An unreadable membership: another album may still wrap the key.
    }
  }
  throw crypto::CryptoFailure("no usable file key");
}

Bytes SodiumSyncCrypto::openUnderCollectionKey(ByteView sealed, std::string_view context,
                                               const Json& collectionKeyWrapped) const {
  crypto::GuardedKey key = unwrapWithMasterKey(collectionKeyWrapped);
  return crypto::openBlob(sealed, key, context);
}

Bytes SodiumSyncCrypto::openUnderFileKey(ByteView sealed, std::string_view context,
                                         const Json& fileKeyWrapped, const Json& collectionKeyWrapped) const {
  // The collection key has to come first, as it is what the file key is wrapped under. Both are
  // locals, released on return.
  crypto::GuardedKey collectionKey = unwrapWithMasterKey(collectionKeyWrapped);
  crypto::GuardedKey fileKey = unwrapWith(fileKeyWrapped, collectionKey);
  return crypto::openBlob(sealed, fileKey, context);
}

}  // namespace ombrel::sync
