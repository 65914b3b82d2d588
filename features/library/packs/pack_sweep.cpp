/*
 * Brings the pack entries in the database and the pack objects in the store back in line.
 * `sweepThumbPacks` lists the store, drops entries that their object cannot serve, then deletes
 * packs without entries, and last removes old unfinished writes. The entry step comes first
 * because it decides which packs the deleting step finds empty.
 */
#include "features/library/packs/pack_sweep.h"

#include <map>
#include <set>

#include "core_base/src/log.h"
#include "core_storage/src/common/public_access.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "features/library/packs/thumb_index_refresh.h"
#include "features/library/packs/thumb_pack_writer.h"

namespace ombrel::library {

namespace {

// The least size each pack object must have. Slots at 0 with 10 bytes and at 10 with 20 bytes give
// 30.
std::map<std::string, int64_t> packEnds(sync::db::LibraryDb& db) {
  auto rows = db.call([](sync::db::DbContext& context) {
    return context.select(
        "SELECT pack_id, MAX(byte_offset + byte_length) AS pack_end FROM thumb_pack_entries GROUP BY "
        "pack_id");
  });
  std::map<std::string, int64_t> ends;
  for (const auto& row : rows) {
    const auto* id = std::get_if<std::string>(&row.at(0));
    const auto* end = std::get_if<int64_t>(&row.at(1));
    if (id && end) ends[*id] = *end;
  }
  return ends;
}

// Unfinished multipart writes of packs are listed only by the stores that keep them (S3, memory).
void sweepPackUploads(storage::ObjectStore& store, int64_t cutoff) {
  auto* lister = storage::publicAccessOf(store);
  if (!lister) return;
  try {
    for (const auto& upload : lister->listMultipartUploads("")) {
      // An upload without a start time is left alone, as its age cannot be told.
      if (!upload.key.starts_with(kPackPrefix) || !upload.initiatedMs || *upload.initiatedMs >= cutoff)
        continue;
      store.abortMultipartUpload(upload.key, upload.uploadId);
    }
  } catch (const storage::StoreException& error) {
    logMessage(LogLevel::info, "packs",
               std::string("thumbnail pack uploads not swept: ") + error.className());
  }
}

}  // namespace

void sweepThumbPacks(sync::db::LibraryDb& db, storage::ObjectStore& store, ThumbPackMap& map, Clock& clock) {
  auto packs = listPackIds(store, kPackPrefix);
  auto indexes = listPackIds(store, kIndexPrefix);
  auto known = knownThumbIndexes(db);
  auto ends = packEnds(db);

  bool dropped = false;
  for (const auto& [id, end] : ends) {
    auto listed = packs.find(id);
    if (listed == packs.end() || listed->second.size < end) {
      sync::db::dropPackEntries(db, id);
      dropped = true;
    }
  }
  if (dropped) {
    // Read again so that packs dropped just above count as empty and are deleted in this same
    // sweep.
    ends = packEnds(db);
    map.reload();
  }

  for (const auto& [id, object] : indexes) {
    auto usable = known.find(id);
    // For an unknown or unusable index, having no entries here does not show that the pack is
    // unused, so it stays.
    if (usable != known.end() && usable->second && !ends.contains(id)) deletePackObjects(store, id);
  }

  int64_t cutoff = clock.nowMs() - kPackLeftoverMs;
  for (const auto& [id, object] : packs) {
    // A pack object without a modification time is kept.
    if (!indexes.contains(id) && object.modifiedMs && *object.modifiedMs < cutoff) {
      store.deleteObject(object.key);
    }
  }
  sweepPackUploads(store, cutoff);
}

}  // namespace ombrel::library
