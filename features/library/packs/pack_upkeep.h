#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/library/packs/thumb_pack_map.h"
#include "features/library/packs/thumb_pack_planning.h"

namespace ombrel::library {

// Slots of live, shown, unpaired files (and of files this device does not know yet), with capture times.
std::vector<PackedThumb> packedThumbs(sync::db::LibraryDb& db);

// Merges small packs as planned, at most 96 MiB a pass. A replaced pack that is gone calls
// `packMissing` (the caller refreshes the indexes) and ends the pass, as does a merge that does not read
// back. Replaced packs are deleted from the store only after the merged one is recorded.
void mergeSmallPacks(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                     ThumbPackMap& map, const std::function<bool()>& canContinue,
                     const std::function<void()>& packMissing);

// Packs holding thumbnails of deleted files are rewritten with their live slots, or dropped when fewer
// than 100 are left (those files become candidates again); the old pack is then deleted.
void rewriteGarbagePacks(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                         ThumbPackMap& map, const std::function<bool()>& canContinue);

}  // namespace ombrel::library
