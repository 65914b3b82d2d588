#pragma once

#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel {

// The albums that standing watched photo folders fill, their sub-folders' albums included. Without such
// a folder the index is not read. A row naming an album the index does not hold is
// left out.
std::set<std::string> watchedAlbumIdsFor(sync::db::LibraryDb& db,
                                         const std::vector<folder_import::WatchedFolder>& folders);
// The same, inside a read already under way.
std::set<std::string> watchedAlbumIdsIn(sync::db::DbContext& context,
                                        const std::vector<folder_import::WatchedFolder>& folders);

}  // namespace ombrel
