#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/library/packs/thumb_pack_map.h"

namespace ombrel::library {

// Packs longer than this go up in parts of this size where the store takes multipart uploads.
inline constexpr int64_t kPackPartBytes = 8'388'608;

// One stored small thumbnail, exactly as it lies at `files/<id>/thumb_s`.
struct PackThumb {
  std::string fileId;
  Bytes sealed;
};

// Writes a new pack of `thumbs` in their order, then its sealed index, records it (taking over
// `replaces`) and reloads the map. With `readBack` (merges), the written objects must read back exactly
// first, or both are deleted again and nothing is recorded. The new pack's id, or none when the read-back
// failed. Store errors pass through; a failed write may leave objects for the sweep.
std::optional<std::string> writeThumbPack(sync::db::LibraryDb& db, storage::ObjectStore& store,
                                          const sync::SyncCrypto& crypto, ThumbPackMap& map,
                                          const std::vector<PackThumb>& thumbs,
                                          const std::vector<std::string>& replaces, bool readBack = false);

// One put, or a multipart upload of 8 MiB parts for a long pack on a store that takes them; a failed
// multipart upload is aborted.
void putPack(storage::ObjectStore& store, const std::string& key, const Bytes& bytes);
// The index goes first, so no device takes in an index whose pack is gone.
void deletePackObjects(storage::ObjectStore& store, const std::string& packId);

}  // namespace ombrel::library
