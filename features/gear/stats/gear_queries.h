#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/database.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/gear/stats/gear_stats.h"

namespace ombrel::gear {

// The last count, kept while the index stays the same.
struct GearCache {
  std::optional<std::string> signature;
  std::optional<GearStats> stats;
};

// On the database thread: a cheap fingerprint of the counted files, and their grouped rows.
std::string gearSignature(sync::db::DbContext& context);
std::vector<GearRow> gearRows(sync::db::DbContext& context);

// Blocking (not on the database thread): the cached stats while the signature holds, else a new count.
// `rows` reads the groups; tests count its runs.
using GearRowsReader = std::function<std::vector<GearRow>(sync::db::DbContext&)>;
GearStats loadGear(GearCache& cache, sync::db::LibraryDb& db, const GearRowsReader& rows = gearRows);
// The same on the database thread.
GearStats loadGearIn(GearCache& cache, sync::db::DbContext& context, const GearRowsReader& rows = gearRows);

}  // namespace ombrel::gear
