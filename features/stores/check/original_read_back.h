#pragma once

// Whether a store's copy of an original is whole: the object has the recorded stored size, and read
// back and decrypted it gives the recorded plain size and content hash. The store check, the move
// ledger and the space freeing ask it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::stores {

struct StoredOriginal {
  std::string id;
  int64_t originalBytes = 0;  // as stored, encrypted
  int64_t sizeBytes = 0;      // plain
  std::string contentHash;
  int fileEncVersion = 0;
};

// What a read-back found: `noKey` when the file's key cannot be unwrapped here (nothing was read; the
// copy may well be good), `undecryptable` when its bytes did not decrypt.
enum class ReadBackVerdict { whole, missing, wrongSize, noKey, undecryptable, differs };

struct ReadBackHooks {
  // Runs before each chunk; may throw to stop the read (the throw passes on).
  std::function<void()> beforeChunk = nullptr;
  // Hears the plain bytes as they are read, as increases.
  std::function<void(int64_t)> onPlainBytes = nullptr;
  // The stored size is counted off the read instead of asked of the store first: one request fewer for
  // a caller that reads the whole copy anyway. A copy of another size is then `wrongSize` once more
  // bytes than recorded arrive or the read ends short, unless it failed to decrypt before.
  bool sizeFromRead = false;
};

// Store errors are thrown. `head`: the object's information when the caller asked for it already.
ReadBackVerdict readBackStored(storage::ObjectStore& store, sync::db::LibraryDb& db,
                               const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                               const ReadBackHooks& hooks = {},
                               const std::optional<storage::ObjectInfo>& head = std::nullopt);

// True when whole; false when missing, of another size or content, or undecryptable; none when the
// file's key cannot be unwrapped (nothing was read). Store errors are thrown.
std::optional<bool> readsBackWhole(storage::ObjectStore& store, sync::db::LibraryDb& db,
                                   const sync::SodiumSyncCrypto& crypto, const StoredOriginal& file,
                                   const ReadBackHooks& hooks = {});

}  // namespace ombrel::stores
