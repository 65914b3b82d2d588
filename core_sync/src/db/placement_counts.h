#pragma once

// What each store and each collection holds, kept in the index as running sums: triggers on files,
// file_stores and file_collections add and take away each row's share in the same statement that writes
// it, so every writer (a local change, a peer's op, an undo, a snapshot) keeps them right without knowing
// of them, and a store page reads a few hundred rows instead of every placement row.
//
//   store_counts (store_id, present, ...): live files with a file_stores row of that store and present
//     value; the row ('', 2) counts every live file.
//   collection_counts (collection_id, store_id, present, ...): the same for the live files of each
//     collection (memberships not removed); (id, '', 2) is the collection's whole.
//   shared_members (file_id): files with more than one membership not removed, live or not.
//
// Each count row holds photos, videos, files and bytes as the store screens count them.

#include <string>
#include <vector>

#include "core_sync/src/db/database.h"

namespace ombrel::sync::db {

// The conditions the counts use, on a files row named by `alias` ("f", "new", "old").
std::string liveFileSql(const std::string& alias);
std::string isPhotoSql(const std::string& alias);
std::string isCountedVideoSql(const std::string& alias);
std::string isFileKindSql(const std::string& alias);

// The tables and their triggers, for a new index and for the upgrade.
std::vector<std::string> placementCountStatements();

// Sums every count again from the placement rows: once for an index written before the counts existed,
// and in tests against a full census.
void rebuildPlacementCounts(DbContext& context);

// A snapshot load writes every row of a library: its triggers would cost more than the rows themselves,
// so the load drops them and sums the counts once at its end. An index that opens with them missing (a
// load cut short) gets them back and summed as it opens; a load that goes on drops them again.
void pausePlacementCounts(DbContext& context);
void resumePlacementCounts(DbContext& context);
bool placementCountsPaused(DbContext& context);

}  // namespace ombrel::sync::db
