#pragma once

// Whether a store's copy of an original is whole: the object has the recorded stored size, and read
// back and decrypted it gives the recorded plain size and content hash. The store check and the move
// ledger both ask it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::stores {

struct StoredOriginal {
  std::string id;
  int64_t originalBytes = 0;  // as stored, encrypted
  int64_t sizeBytes = 0;      // plain
  std::string contentHash;
  int fileEncVersion = 0;
};

// True when whole; false when missing, of another size or content, or undecryptable; none when the
// file's key cannot be unwrapped (nothing was read). Store errors are thrown. `onPlainBytes` hears
// the plain bytes as they are read, as increases.
std::optional<bool> readsBackWhole(storage::ObjectStore& store, sync::db::LibraryDb& db,
                                   const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                                   const std::function<void(int64_t)>& onPlainBytes = nullptr);

}  // namespace ombrel::stores
