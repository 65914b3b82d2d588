#pragma once

// Small queries of the near-duplicate and burst screens. Blocking: call through the index's thread.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/duplicates/match/near_groups.h"

namespace ombrel::duplicates {

// The pair of every live merged photo with each frame of its mark (trashed merged photos included): a
// merged picture is never grouped with what it was made from.
PairKeys mergedPairKeys(sync::db::LibraryDb& db);
PairKeys mergedPairKeysIn(sync::db::DbContext& context);

std::unordered_map<std::string, sync::db::FileRow> filesById(sync::db::LibraryDb& db,
                                                             const std::vector<std::string>& ids);

}  // namespace ombrel::duplicates
