#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_map.h"

namespace ombrel::library {

// Sealed index objects longer than this are marked unusable without being read.
inline constexpr int64_t kMaxSealedIndexBytes = kMaxPackIndexBytes + 4096;

inline constexpr std::string_view kPackPrefix = "thumbs/packs/";
inline constexpr std::string_view kIndexPrefix = "thumbs/index/";

// Every pack id this device has dealt with, and whether its index was usable.
std::map<std::string, bool> knownThumbIndexes(sync::db::LibraryDb& db);
// The objects under a pack prefix by pack id; keys whose rest is no pack id are left out.
std::map<std::string, storage::ObjectInfo> listPackIds(storage::ObjectStore& store, std::string_view prefix);

// Takes in the pack indexes of every device: each listed index this device has not dealt with is opened,
// parsed and recorded (or marked unusable when it does not open or parse, or is too large); indexes that
// are no longer listed are forgotten. Indexes of an unknown version are skipped and remembered in
// `unknownVersions`. Reloads the map and answers true when the tables changed. Store errors pass through.
bool refreshThumbIndexes(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                         ThumbPackMap& map, std::set<std::string>& unknownVersions,
                         const std::atomic<bool>* stopped = nullptr);

}  // namespace ombrel::library
