#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/moments/clustering/album_coverage.h"
#include "features/moments/clustering/moment_clusterer.h"

namespace ombrel {

// One stamp per visible photo or video, capture time then id ascending.
std::vector<Stamp> loadStamps(sync::db::DbContext& context);
extern const char* const kMomentStampsSql;

// Every album and source membership, straight from its rows; rows of other types are skipped.
AlbumCoverage loadAlbumCoverage(sync::db::DbContext& context);
extern const char* const kAlbumCoverageSql;

// The dismissed moments' keys, oldest first (none when the entry is absent or not a list of texts).
std::vector<std::string> loadDismissedKeys(sync::db::DbContext& context);
// Read, change and write back in one transaction each; nothing is written when nothing changes. They
// return whether they wrote.
bool dismissMoment(sync::db::DbContext& context, const std::string& key);
bool undismissMoment(sync::db::DbContext& context, const std::string& key);

}  // namespace ombrel
