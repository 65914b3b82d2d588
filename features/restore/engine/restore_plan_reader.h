#pragma once

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/restore_plan.h"

namespace ombrel::restore {

// The plan for these options from the index: the live collections (with their live parents), the live
// files and the memberships, read once, then planned in memory. Blocking: run it off the UI thread.
sync::RestorePlan loadRestorePlan(sync::db::LibraryDb& db, const sync::RestoreOptions& options);

}  // namespace ombrel::restore
