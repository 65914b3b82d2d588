#pragma once

#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

// Where each file's thumbnail lies in the thumbnail packs, and which pack indexes were taken in.
namespace ombrel::sync::db {

struct PackSlotRow {
  std::string fileId;
  int64_t byteOffset = 0;
  int64_t byteLength = 0;
};

// A slot with a negative offset, a length below 1 or an end beyond the 64-bit range cannot be read.
bool isReadableSlot(const PackSlotRow& slot);

// Takes in a pack index; where two packs hold one file the pack whose id sorts first keeps it.
// Unreadable slots are left out.
void applyPackIndex(LibraryDb& db, const std::string& packId, const std::vector<std::string>& replaces,
                    const std::vector<PackSlotRow>& entries);
void forgetPacks(LibraryDb& db, const std::vector<std::string>& packIds);
void markPackIndexUnusable(LibraryDb& db, const std::string& packId);
int64_t dropPackEntries(LibraryDb& db, const std::string& packId);
int64_t deletePackEntry(LibraryDb& db, const std::string& fileId, const std::string& packId);

}  // namespace ombrel::sync::db
