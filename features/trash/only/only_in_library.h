#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::trash {

// How many of some files exist only in this library (their copy on this device was freed), and how long
// the trash keeps them; both 0 when none is.
struct OnlyInLibraryCount {
  int64_t count = 0;
  int64_t days = 0;
  bool operator==(const OnlyInLibraryCount&) const = default;
};

// The given files that came from this device, whose every local source was freed, and that no other
// device's source holds. One statement for any number of ids. Blocking.
std::set<std::string> onlyInLibraryIds(sync::db::LibraryDb& db, const std::vector<std::string>& ids,
                                       const std::string& deviceId);
// The answer for these files: the count with the trash period, or (0, 0).
OnlyInLibraryCount countOnlyInLibrary(sync::db::LibraryDb& db, const std::vector<std::string>& ids,
                                      const std::string& deviceId);
// The trash period from the library setting: 7, 14, 30, 60 or 90 days, 30 for anything else.
int trashRetentionDays(sync::db::LibraryDb& db);

// The warning for moving `total` files to the trash, `count` of them only here; none when count < 1.
std::optional<std::string> onlyInLibraryNote(int64_t count, int64_t total, int64_t days);
// The warning for deleting `total` files for good, `count` of them only here; none when count < 1.
std::optional<std::string> onlyInLibraryDeleteNote(int64_t count, int64_t total);

}  // namespace ombrel::trash
