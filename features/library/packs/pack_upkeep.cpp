/*
 * Keeps existing packs few and free of deleted files. Both passes read whole packs from the store,
 * cut the wanted slots out of them, write a new pack through `writeThumbPack` and then delete the
 * old objects. `mergeSmallPacks` follows the plans made from `packedThumbs`, while
 * `rewriteGarbagePacks` looks for packs with deleted files by itself. The bytes are copied as they
 * are, without being opened.
 */
#include "features/library/packs/pack_upkeep.h"

#include <map>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_writer.h"

namespace ombrel::library {

namespace {

using sync::db::DbValue;

std::optional<int64_t> intOf(const DbValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  return std::nullopt;
}

std::optional<Bytes> wholePack(storage::ObjectStore& store, const std::string& packId) {
  try {
    return store.get(thumbPackKey(packId));
  } catch (const storage::ObjectNotFound&) {
    return std::nullopt;
  }
}

// Appends the slot's bytes when they lie within the object.
void cutOut(const Bytes& pack, const std::string& fileId, int64_t offset, int64_t length,
            std::vector<PackThumb>& into) {
  // The length is compared with what is left after the offset, since adding the two could
  // overflow. In a pack of 30 bytes, offset 25 leaves 5, so a length of 10 is refused.
  if (offset < 0 || length <= 0 || offset > static_cast<int64_t>(pack.size()) ||
      length > static_cast<int64_t>(pack.size()) - offset) {
    return;
  }
  into.push_back({fileId, Bytes(pack.begin() + offset, pack.begin() + offset + length)});
}

// Carries out one planned merge. False means that nothing was deleted and that the caller ends its
// pass.
bool merge(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
           ThumbPackMap& map, const ThumbMerge& planned, const std::function<bool()>& canContinue,
           const std::function<void()>& packMissing) {
  std::map<std::string, PackThumb> cut;
  for (const auto& packId : planned.replaces) {
    if (!canContinue()) return false;
    auto pack = wholePack(store, packId);
    if (!pack) {
      packMissing();
      return false;
    }
    std::vector<PackThumb> found;
    for (const auto& thumb : planned.thumbs) {
      if (thumb.packId == packId) cutOut(*pack, thumb.fileId, thumb.byteOffset, thumb.byteLength, found);
    }
    // When two replaced packs hold the same file, the copy from the pack read first stays.
    for (auto& thumb : found)
      cut.emplace(thumb.fileId, std::move(thumb));
  }
  // Slots outside their object were skipped, so the count may now be lower than planned.
  if (cut.size() < kPackMinFiles) return false;
  std::vector<PackThumb> ordered;
  // The map is sorted by file id; this brings back the order of the plan.
  for (const auto& thumb : planned.thumbs) {
    if (auto found = cut.find(thumb.fileId); found != cut.end()) ordered.push_back(std::move(found->second));
  }
  if (!writeThumbPack(db, store, crypto, map, ordered, planned.replaces, true)) return false;
  for (const auto& packId : planned.replaces)
    deletePackObjects(store, packId);
  return true;
}

}  // namespace

// A file without a row passes through the left join with no capture time. Trashed files are
// included here, though `packCandidates` leaves them out.
std::vector<PackedThumb> packedThumbs(sync::db::LibraryDb& db) {
  auto rows = db.call([](sync::db::DbContext& context) {
    return context.select(
        "SELECT e.pack_id, e.file_id, e.byte_offset, e.byte_length, f.capture_ms, f.tz_offset_min "
        "FROM thumb_pack_entries e LEFT JOIN files f ON f.id = e.file_id "
        "WHERE f.id IS NULL OR (f.deleted_hlc IS NULL AND COALESCE(f.hidden, 0) = 0 AND f.pair_role IS "
        "NULL)");
  });
  std::vector<PackedThumb> thumbs;
  for (const auto& row : rows) {
    const auto* pack = std::get_if<std::string>(&row.at(0));
    const auto* file = std::get_if<std::string>(&row.at(1));
    auto offset = intOf(row.at(2));
    auto length = intOf(row.at(3));
    if (!pack || !file || !offset || !length) continue;
    auto tz = intOf(row.at(5));
    thumbs.push_back({*pack, *file, *offset, *length, intOf(row.at(4)),
                      tz ? std::optional<int>(static_cast<int>(*tz)) : std::nullopt});
  }
  return thumbs;
}

void mergeSmallPacks(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                     ThumbPackMap& map, const std::function<bool()>& canContinue,
                     const std::function<void()>& packMissing) {
  // A plan larger than the remaining budget is skipped, but a later, smaller one may still run.
  // With 96 MiB and plans of 60, 50 and 30, the first and third are merged and 6 MiB remain.
  int64_t budget = kPackMaxBytes;
  for (const auto& planned : planMerges(packedThumbs(db))) {
    int64_t size = 0;
    for (const auto& thumb : planned.thumbs)
      size += thumb.byteLength;
    if (size > budget) continue;
    if (!merge(db, store, crypto, map, planned, canContinue, packMissing)) return;
    budget -= size;
  }
}

void rewriteGarbagePacks(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                         ThumbPackMap& map, const std::function<bool()>& canContinue) {
  auto garbage = db.call([](sync::db::DbContext& context) {
    return context.select(
        "SELECT DISTINCT e.pack_id FROM thumb_pack_entries e JOIN files f ON f.id = e.file_id "
        "WHERE f.deleted_hlc IS NOT NULL");
  });
  for (const auto& row : garbage) {
    const auto* packId = std::get_if<std::string>(&row.at(0));
    if (!packId) continue;
    // Asked only between packs, so a rewrite that has begun is carried through.
    if (!canContinue()) return;
    // Slots of files without a row count as live, because the left join gives them a null
    // `deleted_hlc`. Hidden files count as live too.
    auto live = db.call([&](sync::db::DbContext& context) {
      return context.select(
          "SELECT e.file_id, e.byte_offset, e.byte_length FROM thumb_pack_entries e "
          "LEFT JOIN files f ON f.id = e.file_id WHERE e.pack_id = ? AND f.deleted_hlc IS NULL "
          "ORDER BY e.byte_offset",
          {DbValue(*packId)});
    });
    if (live.size() >= kPackMinFiles) {
      auto pack = wholePack(store, *packId);
      if (!pack) {
        // With the object gone there is nothing to copy, so the entries are given up.
        map.dropPack(*packId);
        continue;
      }
      std::vector<PackThumb> kept;
      for (const auto& slot : live) {
        const auto* file = std::get_if<std::string>(&slot.at(0));
        auto offset = intOf(slot.at(1));
        auto length = intOf(slot.at(2));
        if (file && offset && length) cutOut(*pack, *file, *offset, *length, kept);
      }
      // Naming the old pack as replaced moves its files to the new one.
      writeThumbPack(db, store, crypto, map, kept, {*packId});
    } else {
      map.dropPack(*packId);
    }
    deletePackObjects(store, *packId);
  }
}

}  // namespace ombrel::library
