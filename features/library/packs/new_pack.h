#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/library/packs/thumb_pack_map.h"
#include "features/library/packs/thumb_pack_planning.h"

namespace ombrel::library {

// Small thumbnails fetched at once while a new pack is gathered, and the pause after each batch.
inline constexpr size_t kPackFetchBatch = 4;
inline constexpr int64_t kPackFetchPauseMs = 100;

// Live, shown, unpaired photos and videos with a thumbnail in no pack.
std::vector<PackCandidate> packCandidates(sync::db::LibraryDb& db);

// Packs the last group of files in no pack: fetches their small thumbnails four at a time (those missing
// or of an impossible size join `unfetchable` and are left out for as long as the caller keeps the set)
// and writes a pack of them when at least 100 arrived. True when a group was worked through, whether a
// pack came of it or not; false when there was none or `canContinue` said stop.
bool writeNewPack(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                  ThumbPackMap& map, std::set<std::string>& unfetchable,
                  const std::function<bool()>& canContinue, Clock& clock = SystemClock::instance());

}  // namespace ombrel::library
