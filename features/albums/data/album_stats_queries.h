#pragma once

#include <map>
#include <string>

#include "core_sync/src/db/library_db.h"
#include "features/albums/data/album_stats.h"

namespace ombrel {

// What the statistics and summaries read; they re-run when these change.
inline const sync::db::TableSet kAlbumStatsTables{"files", "file_collections"};

// One entry per collection with at least one visible member: a live membership of a live, opened,
// shown media file (not in the trash, archived, hidden or the companion half of a pair).
std::map<std::string, CollectionStats> collectionStats(sync::db::LibraryDb& db);
std::map<std::string, CollectionStats> collectionStatsIn(sync::db::DbContext& context,
                                                         sync::db::LibraryDb& db);
// The count and a newest visible member of each collection.
std::map<std::string, AlbumSummary> collectionSummaries(sync::db::LibraryDb& db);
std::map<std::string, AlbumSummary> collectionSummariesIn(sync::db::DbContext& context,
                                                          sync::db::LibraryDb& db);

// The condition on a membership aliased fc joined to its file aliased f.
std::string visibleMemberCondition(sync::db::LibraryDb& db);

}  // namespace ombrel
