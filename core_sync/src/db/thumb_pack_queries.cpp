/*
 * Records which pack holds each file's thumbnail and which pack indexes have been taken in, in two
 * tables. applyPackIndex and forgetPacks change both tables in one transaction, so entries and
 * index records move together. The other writers touch one table: marking an index unusable leaves
 * its entries, and dropping entries leaves the index record.
 */
#include "core_sync/src/db/thumb_pack_queries.h"

#include <limits>

#include "core_sync/src/db/queries.h"

namespace ombrel::sync::db {
namespace {

// The strict comparison makes the result independent of arrival order: a file held by b moves to a
// when a arrives later, and stays with a when b does. An equal pack id leaves the row unchanged.
constexpr const char* kEntrySql =
    "INSERT INTO thumb_pack_entries (file_id, pack_id, byte_offset, byte_length) VALUES (?, ?, ?, ?) ON "
    "CONFLICT(file_id) DO UPDATE SET pack_id = excluded.pack_id, byte_offset = excluded.byte_offset, "
    "byte_length = "
    "excluded.byte_length WHERE excluded.pack_id < thumb_pack_entries.pack_id";

}  // namespace

bool isReadableSlot(const PackSlotRow& slot) {
  // The length is tested first, so the subtraction cannot overflow, while adding offset and length
  // could. An offset at the maximum with length 1 is refused; one below it passes.
  return slot.byteOffset >= 0 && slot.byteLength > 0 &&
         slot.byteOffset <= std::numeric_limits<int64_t>::max() - slot.byteLength;
}

void applyPackIndex(LibraryDb& db, const std::string& packId, const std::vector<std::string>& replaces,
                    const std::vector<PackSlotRow>& entries) {
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& replaced : replaces) {
        // Replaced packs must be cleared before the inserts: if b replaces a, an entry left under
        // a would win the comparison and keep the file there.
        context.execute("DELETE FROM thumb_pack_entries WHERE pack_id = ?", {DbValue(replaced)});
        // IGNORE keeps an existing record of the replaced pack, even one marked unusable.
        context.execute("INSERT OR IGNORE INTO thumb_pack_indexes (id, usable) VALUES (?, 1)",
                        {DbValue(replaced)});
      }
      // REPLACE makes a pack marked unusable earlier usable again.
      context.execute("INSERT OR REPLACE INTO thumb_pack_indexes (id, usable) VALUES (?, 1)",
                      {DbValue(packId)});
      for (const auto& entry : entries) {
        if (!isReadableSlot(entry)) continue;
        // Readers of the entries re-run after this commit too, not only when a replaced pack was cleared.
        context.execute(
            kEntrySql,
            {DbValue(entry.fileId), DbValue(packId), DbValue(entry.byteOffset), DbValue(entry.byteLength)},
            {"thumb_pack_entries"});
      }
    });
  });
}

void forgetPacks(LibraryDb& db, const std::vector<std::string>& packIds) {
  if (packIds.empty()) return;
  db.call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& chunk : chunksOf(packIds)) {
        std::vector<DbValue> args(chunk.begin(), chunk.end());
        context.execute(
            "DELETE FROM thumb_pack_entries WHERE pack_id IN (" + placeholders(chunk.size()) + ")", args);
        context.execute("DELETE FROM thumb_pack_indexes WHERE id IN (" + placeholders(chunk.size()) + ")",
                        args);
      }
    });
  });
}

void markPackIndexUnusable(LibraryDb& db, const std::string& packId) {
  db.call([&](DbContext& context) {
    context.execute("INSERT OR REPLACE INTO thumb_pack_indexes (id, usable) VALUES (?, 0)",
                    {DbValue(packId)});
  });
}

int64_t dropPackEntries(LibraryDb& db, const std::string& packId) {
  return db.call([&](DbContext& context) {
    return context.execute("DELETE FROM thumb_pack_entries WHERE pack_id = ?", {DbValue(packId)});
  });
}

// Naming the pack as well spares an entry that has meanwhile moved to another pack.
int64_t deletePackEntry(LibraryDb& db, const std::string& fileId, const std::string& packId) {
  return db.call([&](DbContext& context) {
    return context.execute("DELETE FROM thumb_pack_entries WHERE file_id = ? AND pack_id = ?",
                           {DbValue(fileId), DbValue(packId)});
  });
}

}  // namespace ombrel::sync::db
