#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_crypto/src/subkeys.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::sync {

// The sync crypto of an unlocked library: the encryption layer's keyed helpers (op-log sealing, key
// unwrapping) plus the index-key uses and the search for a file's key. It never owns the keys.
class SodiumSyncCrypto final : public SyncCrypto, public crypto::SodiumSyncCrypto {
 public:
  using crypto::SodiumSyncCrypto::SodiumSyncCrypto;

  Bytes sealMessage(ByteView plain, std::string_view context) const override;
  // Runs `work` (a run of op-log seals) with the op-log key kept readable once instead of once per seal.
  void whileOpLogKeyReadable(const std::function<void()>& work) const;
  Bytes openMessage(ByteView sealed, std::string_view context) const override;

  // Runs `action` with a freshly derived index key, freed afterwards whatever happens.
  template <class F>
  auto withIndexKey(F&& action) const -> std::invoke_result_t<F, const crypto::GuardedKey&> {
    crypto::GuardedKey key = indexKey();
    return action(static_cast<const crypto::GuardedKey&>(key));
  }

  // The {"n", "c"} map of `key` wrapped under `wrappingKey`.
  Json wrapJson(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) const;
  crypto::GuardedKey fileKeyVia(const db::FileCollectionRow& membership,
                                const db::CollectionRow& collection) const;
  // The key of a file through any of its memberships, the primary collection's first. CryptoFailure
  // ("unknown file", "no usable file key"); other errors end the search.
  // One visit to the database thread: the reads and the unwrap run there.
  crypto::GuardedKey fileKey(db::LibraryDb& db, const std::string& fileId) const;
  // The same for a file row already read, inside work on the database thread.
  crypto::GuardedKey fileKeyIn(db::LibraryDb& db, db::DbContext& context, const db::FileRow& file) const;

  Bytes openUnderCollectionKey(ByteView sealed, std::string_view context,
                               const Json& collectionKeyWrapped) const;
  Bytes openUnderFileKey(ByteView sealed, std::string_view context, const Json& fileKeyWrapped,
                         const Json& collectionKeyWrapped) const;

 private:
  crypto::GuardedKey indexKey() const;
};

}  // namespace ombrel::sync
