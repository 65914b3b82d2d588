/*
 * Works out which files have copies to add or remove, checks copies by reading them back, and
 * records the results through the op writer. Listing the items also fills a cache of originals
 * that the checks use before they ask the index. New copies collect in memory and are written in
 * batches, while removals and waits are written at once, after the pending batch. The write mutex
 * keeps that order and is taken before the other mutex, which guards the cache and the batch and
 * isn't held during a write.
 */
#include "features/stores/move/move_ledger.h"

#include <set>
#include <stdexcept>

#include "core_sync/src/db/table.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/check/original_read_back.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {

using sync::db::DbValue;

std::shared_ptr<sync::OpWriter> AppMoveLedger::writer() const {
  auto writer = parts_.writer ? parts_.writer() : nullptr;
  if (!writer) throw std::logic_error("no op writer for the move ledger");
  return writer;
}

std::vector<storage::MoveItem> AppMoveLedger::items() {
  // Copies still held in memory must reach the index first, or the load below would list them as
  // missing.
  flush();
  const auto plan = storePlanOf(parts_.stores);
  // A store marked as leaving is open but not staying. Copies there don't count as present for
  // live files, yet those of deleted files are still listed for removal.
  std::set<std::string> open, staying;
  for (const auto* entry : parts_.stores.openEntries()) {
    open.insert(entry->id);
    if (!entry->leaving) staying.insert(entry->id);
  }
  const std::string& home = plan.homeId();
  const std::string& origin = plan.originId();
  const bool originToo = home != origin && open.count(origin);

  sync::PlacedFileLoad options;
  options.originTombstonesAfter = parts_.stores.movedHomeFloor();
  std::map<std::string, StoredOriginal> originals;
  std::vector<storage::MoveItem> out;
  for (const auto& file : sync::PlacedFile::load(*parts_.db, origin, options)) {
    storage::MoveItem item;
    item.fileId = file.id;
    if (!file.deleted) {
      // Without a hash and size a copy could not be checked, so such a file is left alone.
      if (!file.contentHash || !file.sizeBytes) continue;
      auto placement = filePlacementOf(file, plan, origin);
      for (const auto& id : placement.present)
        if (staying.count(id)) item.present.insert(id);
      item.targets = placement.targets;
      for (const auto& [id, since] : file.leaving)
        if (item.present.count(id)) item.leaving[id] = since;
      // Holds only stores with a row that says the copy is not there; a store without a row is not
      // listed.
      for (const auto& [id, present] : file.present)
        if (!present) item.absent.insert(id);
      if (item.settled()) continue;
      item.bytes = file.originalBytes;
      originals.emplace(file.id, StoredOriginal{file.id, file.originalBytes, *file.sizeBytes,
                                                *file.contentHash, file.fileEncVersion});
    } else {
      item.gone = true;
      // A deleted file's copy in the home is not listed here. With home "st_1", origin "lib" and
      // rows true for "st_1" and "st_2", the item gets "st_2", and also "lib" through the check
      // below, all being open.
      for (const auto& [id, present] : file.present)
        if (present && id != home && id != origin && open.count(id)) item.present.insert(id);
      auto atOrigin = file.present.find(origin);
      // No row for the origin means the original is presumed to be there; only a row that says
      // false rules it out.
      if (originToo && (atOrigin == file.present.end() || atOrigin->second)) item.present.insert(origin);
      if (item.present.empty()) continue;
    }
    out.push_back(std::move(item));
  }
  std::lock_guard lock(mutex_);
  originals_ = std::move(originals);
  return out;
}

// Returns a copy, so the lock isn't held while the caller reads from a store. Files missing from
// the last items are looked up in the index.
std::optional<StoredOriginal> AppMoveLedger::originalOf(const std::string& fileId) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = originals_.find(fileId); it != originals_.end()) return it->second;
  }
  auto rows = parts_.db->call([&](sync::db::DbContext& context) {
    return context.select(
        "SELECT original_bytes, size_bytes, content_hash, file_enc_version FROM files WHERE id = ?",
        {DbValue(fileId)});
  });
  if (rows.empty() || sync::db::isNull(rows[0]["size_bytes"]) || sync::db::isNull(rows[0]["content_hash"]))
    return std::nullopt;
  return StoredOriginal{
      fileId, sync::db::convertInteger(rows[0]["original_bytes"], "original_bytes"),
      sync::db::convertInteger(rows[0]["size_bytes"], "size_bytes"),
      sync::db::convertText(rows[0]["content_hash"]),
      static_cast<int>(sync::db::convertInteger(rows[0]["file_enc_version"], "file_enc_version"))};
}

bool AppMoveLedger::verify(const std::string& fileId, storage::ObjectStore& store) {
  auto file = originalOf(fileId);
  if (!file) return false;
  // The whole copy is read anyway: its size comes with it.
  return readsBackWhole(store, *parts_.db, *parts_.crypto, *file,
                        {.onPlainBytes = parts_.onBytes, .sizeFromRead = true})
      .value_or(false);
}

void AppMoveLedger::stored(const std::string& fileId, const std::string& storeId, bool present) {
  if (!present) {
    std::lock_guard writing(writeMutex_);
    // Pending new copies go first, so a removal is never recorded ahead of a copy reported before
    // it. If that write throws, the removal isn't recorded either.
    flushHeld();
    writer()->fileStored(fileId, storeId, false);
    return;
  }
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    newCopies_.emplace_back(fileId, storeId);
    full = newCopies_.size() >= kNewCopiesAtOnce;
  }
  // Called after the lock is released, because flushHeld locks mutex_ again. The 32nd copy
  // triggers the write; a 33rd stays in memory until the next one.
  if (full) flush();
}

void AppMoveLedger::leaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs) {
  std::lock_guard writing(writeMutex_);
  flushHeld();
  writer()->fileLeaving(fileId, storeId, sinceMs);
}

void AppMoveLedger::flush() {
  std::lock_guard writing(writeMutex_);
  flushHeld();
}

void AppMoveLedger::flushHeld() {
  std::vector<std::pair<std::string, std::string>> copies;
  {
    std::lock_guard lock(mutex_);
    // Swapping the list out lets other workers add copies while the writer is busy.
    copies.swap(newCopies_);
  }
  if (copies.empty()) return;
  try {
    writer()->filesStored(copies, true);
  } catch (...) {
    // Kept for the next write, ahead of what came meanwhile.
    std::lock_guard lock(mutex_);
    newCopies_.insert(newCopies_.begin(), copies.begin(), copies.end());
    throw;
  }
}

int AppMoveLedger::endWaits() {
  flush();
  auto rows = parts_.db->call([](sync::db::DbContext& context) {
    // A wait counts only if it is newer than the file's row for that store, or there is no such
    // row; a later stored record outdates it.
    return context.select(
        "SELECT DISTINCT l.file_id AS id FROM leaving_copies l LEFT JOIN file_stores s ON s.file_id = "
        "l.file_id "
        "AND s.store_id = l.store_id WHERE l.since_ms IS NOT NULL AND (s.hlc IS NULL OR l.hlc > s.hlc)");
  });
  if (rows.empty()) return 0;
  sync::PlacedFileLoad options;
  options.ids.emplace();
  for (auto& row : rows)
    options.ids->push_back(sync::db::convertText(row["id"]));
  const auto plan = storePlanOf(parts_.stores);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& file : sync::PlacedFile::load(*parts_.db, plan.originId(), options)) {
    if (file.deleted || file.leaving.empty()) continue;
    const auto targets = filePlacementOf(file, plan, plan.originId()).targets;
    // Waits in stores that are not targets go on. For a file waiting in "lib" and "st_1" with only
    // "st_1" as target, just the wait in "st_1" ends.
    for (const auto& [store, since] : file.leaving)
      if (targets.count(store)) pairs.emplace_back(file.id, store);
  }
  if (!pairs.empty()) writer()->filesLeaving(pairs);
  return static_cast<int>(pairs.size());
}

}  // namespace ombrel::stores
