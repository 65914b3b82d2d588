#pragma once

#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// The files a tag edit rewrites: trashed, archived, hidden and paired files too. Over files aliased f.
inline constexpr const char* kTagEditTarget =
    "f.deleted_hlc IS NULL AND f.meta_json IS NOT NULL AND (f.kind IS NULL OR f.kind IN ('image', 'video', "
    "'raw'))";

// The ids of the files `filter` admits whose tags hold the tag in any of its spellings, newest capture
// first, ties by id. Metadata that is not JSON and entries that are not text hold no tag.
std::vector<std::string> fileIdsWithTagIn(sync::db::DbContext& context, const TagCount& tag,
                                          const std::string& filter);
std::vector<std::string> fileIdsWithTag(sync::db::LibraryDb& db, const TagCount& tag,
                                        const std::string& filter);
std::vector<std::string> tagEditTargets(sync::db::LibraryDb& db, const TagCount& tag);

}  // namespace ombrel
