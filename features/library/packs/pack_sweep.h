#pragma once

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/packs/thumb_pack_map.h"

namespace ombrel::library {

// A pack object without an index is an unfinished write for this long before it is deleted.
inline constexpr int64_t kPackLeftoverMs = 24LL * 3600 * 1000;

// Tidies packs across devices: entries of packs whose object is missing or shorter than they need are
// deleted (and the map reloaded); packs whose known, usable index has no entries left are deleted from
// the store; pack objects without an index, and unfinished multipart writes of packs, older than a day
// are deleted.
void sweepThumbPacks(sync::db::LibraryDb& db, storage::ObjectStore& store, ThumbPackMap& map,
                     Clock& clock = SystemClock::instance());

}  // namespace ombrel::library
