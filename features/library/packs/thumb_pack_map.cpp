/*
 * Answers which byte range of a pack to fetch for a wanted thumbnail, from two views of the same
 * shared slots: one by file, one by pack in byte order. The views are built from the table outside
 * the lock and swapped in together. Planning reads them and remembers the last range per pack,
 * while removals change memory first and the table afterwards. Callers load the map before
 * planning, since an unloaded map has no slot to offer.
 */
#include "features/library/packs/thumb_pack_map.h"

#include <algorithm>
#include <typeinfo>

#include "core_base/src/log.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/thumb_pack_queries.h"

namespace ombrel::library {

using sync::db::DbContext;
using sync::db::DbValue;

ThumbPackMap::ThumbPackMap(sync::db::LibraryDb& db, Clock& clock) : db_(db), clock_(clock) {}

void ThumbPackMap::ensureLoaded() {
  // One load at a time; callers that waited find it done.
  std::lock_guard load(loadMutex_);
  {
    // This lock ends with the inner block because reload() takes the same non-recursive mutex. If
    // reload() throws, `loaded_` stays false and the next caller tries again.
    std::lock_guard lock(mutex_);
    if (loaded_) return;
  }
  reload();
}

void ThumbPackMap::reload() {
  auto rows = db_.call([](DbContext& context) {
    return context.select("SELECT file_id, pack_id, byte_offset, byte_length FROM thumb_pack_entries");
  });
  std::unordered_map<std::string, SlotPtr> byFile;
  std::unordered_map<std::string, std::vector<SlotPtr>> byPack;
  for (const auto& row : rows) {
    const auto* file = std::get_if<std::string>(&row.at(0));
    const auto* pack = std::get_if<std::string>(&row.at(1));
    const auto* offset = std::get_if<int64_t>(&row.at(2));
    const auto* length = std::get_if<int64_t>(&row.at(3));
    if (!file || !pack || !offset || !length) continue;
    auto slot = std::make_shared<const ThumbPackSlot>(ThumbPackSlot{*file, *pack, *offset, *length});
    // When two packs hold the same file, the later row wins here, while both packs keep their slot
    // in `byPack`.
    byFile[*file] = slot;
    byPack[*pack].push_back(slot);
  }
  // slotIndex() searches by halving, so the slots must be in byte order before they are published.
  for (auto& [pack, slots] : byPack) {
    std::stable_sort(slots.begin(), slots.end(),
                     [](const SlotPtr& a, const SlotPtr& b) { return a->byteOffset < b->byteOffset; });
  }
  std::lock_guard lock(mutex_);
  byFile_ = std::move(byFile);
  byPack_ = std::move(byPack);
  loaded_ = true;
}

std::optional<size_t> ThumbPackMap::slotIndex(const std::vector<SlotPtr>& slots, int64_t byteOffset) {
  auto found =
      std::lower_bound(slots.begin(), slots.end(), byteOffset,
                       [](const SlotPtr& slot, int64_t offset) { return slot->byteOffset < offset; });
  if (found == slots.end() || (*found)->byteOffset != byteOffset) return std::nullopt;
  return static_cast<size_t>(found - slots.begin());
}

// Reads `lastRead_`, so the caller must hold `mutex_`. Near means that the slot begins less than
// 256 KiB past the last range or ends less than 256 KiB before it, within 10 seconds of that read.
bool ThumbPackMap::readRecentlyNear(const ThumbPackSlot& slot) const {
  auto found = lastRead_.find(slot.packId);
  if (found == lastRead_.end()) return false;
  const auto& last = found->second;
  return clock_.nowMs() - last.atMs <= kRecentPackReadMs && slot.byteOffset < last.end + kLonePackReadBytes &&
         last.start - kLonePackReadBytes < slot.end();
}

// Starts from the wanted slot, stretches over waiting neighbours, fills the byte budget with
// adjacent slots and finally trims held ones off both ends. `isHeld` runs under `mutex_`, so it
// must not call back into this map.
std::optional<std::vector<ThumbPackSlot>> ThumbPackMap::planRead(
    const std::string& fileId, const std::function<bool(const std::string&)>& isHeld,
    const std::vector<std::string>& waiting) {
  std::vector<ThumbPackSlot> planned;
  {
    std::lock_guard lock(mutex_);
    auto wantedEntry = byFile_.find(fileId);
    if (wantedEntry == byFile_.end()) return std::nullopt;
    SlotPtr wanted = wantedEntry->second;
    auto packEntry = byPack_.find(wanted->packId);
    if (packEntry == byPack_.end()) return std::nullopt;
    const auto& slots = packEntry->second;
    auto position = slotIndex(slots, wanted->byteOffset);
    if (!position) return std::nullopt;
    size_t low = *position;
    size_t high = *position;

    std::vector<SlotPtr> neighbours;
    for (const auto& id : waiting) {
      if (id == fileId) continue;
      auto other = byFile_.find(id);
      if (other != byFile_.end() && other->second->packId == wanted->packId)
        neighbours.push_back(other->second);
    }
    auto distance = [&](const SlotPtr& slot) {
      auto d = slot->byteOffset - wanted->byteOffset;
      return d < 0 ? -d : d;
    };
    // Nearest first, so a distant neighbour cannot use up the wide budget before closer ones are
    // covered.
    std::stable_sort(neighbours.begin(), neighbours.end(),
                     [&](const SlotPtr& a, const SlotPtr& b) { return distance(a) < distance(b); });
    bool widened = false;
    for (const auto& neighbour : neighbours) {
      auto at = slotIndex(slots, neighbour->byteOffset);
      if (!at) continue;
      size_t newLow = std::min(low, *at);
      size_t newHigh = std::max(high, *at);
      // Measures the whole stretch including the gap between, since one range fetches that too. A
      // neighbour that does not fit is skipped, and one on the other side may still fit.
      if (slots[newHigh]->end() - slots[newLow]->byteOffset <= kWidePackReadBytes) {
        low = newLow;
        high = newHigh;
        widened = true;
      }
    }
    int64_t budget = widened || readRecentlyNear(*wanted) ? kWidePackReadBytes : kLonePackReadBytes;

    int64_t span = slots[high]->end() - slots[low]->byteOffset;
    // About a quarter of the spare budget goes before the range. For a lone 20,480-byte slot at
    // offset 1,000,000 the spare is 241,664 bytes, so slots starting from 939,584 on are taken. A
    // slot longer than the budget leaves nothing spare and does not grow.
    int64_t limit = slots[low]->byteOffset - (budget - span) / 4;
    while (low > 0 && slots[low - 1]->byteOffset >= limit)
      --low;
    while (high + 1 < slots.size() && slots[high + 1]->end() - slots[low]->byteOffset <= budget)
      ++high;
    // Near the end of a pack the forward step runs out of slots, and the bytes left over are spent
    // backwards.
    while (low > 0 && slots[high]->end() - slots[low - 1]->byteOffset <= budget)
      --low;
    // Trimming stops at the wanted slot, so it stays in the plan even if `isHeld` would accept it.
    // Held slots between two missing ones stay as well, because the range must be unbroken.
    while (low < *position && isHeld(slots[low]->fileId))
      ++low;
    while (high > *position && isHeld(slots[high]->fileId))
      --high;

    lastRead_[wanted->packId] = LastRead{clock_.nowMs(), slots[low]->byteOffset, slots[high]->end()};
    for (size_t i = low; i <= high; ++i)
      planned.push_back(*slots[i]);
  }
  return planned;
}

// Called after `mutex_` is released, so readers do not wait for the database. If the change fails,
// the rows that remain come back with the next reload().
void ThumbPackMap::updateTable(const std::function<void()>& change) {
  try {
    change();
  } catch (const std::exception& error) {
    logMessage(LogLevel::info, "media",
               std::string("thumbnail pack table not updated: ") + typeid(error).name());
  }
}

void ThumbPackMap::dropPack(const std::string& packId) {
  size_t removed = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto pack = byPack_.find(packId); pack != byPack_.end()) {
      removed = pack->second.size();
      for (const auto& slot : pack->second) {
        auto entry = byFile_.find(slot->fileId);
        // Compares pointers: the file may by now be mapped to a slot in another pack, and that
        // entry must survive.
        if (entry != byFile_.end() && entry->second == slot) byFile_.erase(entry);
      }
      byPack_.erase(pack);
    }
    lastRead_.erase(packId);
  }
  logMessage(LogLevel::info, "media",
             "thumbnail pack dropped, " + std::to_string(removed) + " files read singly");
  updateTable([&] { sync::db::dropPackEntries(db_, packId); });
}

void ThumbPackMap::forgetSlot(const ThumbPackSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    auto entry = byFile_.find(slot.fileId);
    // Compares by value because the caller passes a copy. If the file has since been given a
    // different slot, its entry stays.
    if (entry != byFile_.end() && *entry->second == slot) byFile_.erase(entry);
    if (auto pack = byPack_.find(slot.packId); pack != byPack_.end()) {
      std::erase_if(pack->second, [&](const SlotPtr& held) { return *held == slot; });
    }
  }
  updateTable([&] { sync::db::deletePackEntry(db_, slot.fileId, slot.packId); });
}

size_t ThumbPackMap::fileCount() const {
  std::lock_guard lock(mutex_);
  return byFile_.size();
}

size_t ThumbPackMap::packCount() const {
  std::lock_guard lock(mutex_);
  return byPack_.size();
}

}  // namespace ombrel::library
