#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// A file that counts for the tag list: live, opened, shown media, not trashed, archived, hidden or
// the companion half of a pair. Over files aliased f.
inline constexpr const char* kVisibleTagFile =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', "
    "'video', 'raw'))";

// The library's tags: spellings that differ only in case are one tag, shown in its most used spelling.
// Most files first, equal counts by the lower-case tag.
std::vector<TagCount> loadTagCounts(sync::db::LibraryDb& db);
std::vector<TagCount> loadTagCountsIn(sync::db::DbContext& context);

// The grouping step on (spelling, files) pairs as the query gives them.
std::vector<TagCount> foldTagCounts(const std::vector<std::pair<std::string, int64_t>>& spellings);

// Lower-case as the tag list folds it (full Unicode lower-casing).
std::string lowerTag(const std::string& tag);

}  // namespace ombrel
