#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/files/index/files_index.h"

namespace ombrel::files {

// The tables the plain-file list and the folder rows come from.
inline const sync::db::TableSet kFilesIndexTables{"files", "file_collections", "collections"};
inline constexpr int64_t kWaitingRowsLimit = 50;

// Every plain file as one JSON text: a list of [id, file_name, size_bytes, capture_ms, trashed,
// [collection ids]], so that one call crosses to the database thread however many files there are.
std::string loadPlainFiles(sync::db::LibraryDb& db);
std::string loadPlainFilesIn(sync::db::DbContext& context);
// The statement above, for peers that run it themselves.
const std::string& plainFilesSql();

// The key of the waiting files of some collections: their ids as a JSON list, so that an id holding a comma
// (ids come from other devices) stays one id; "" for none.
std::string filesWaitingKey(const std::vector<std::string>& collectionIds);
// The ids of such a key; throws std::invalid_argument for a key that is not a JSON list of texts.
std::vector<std::string> waitingIdsOf(std::string_view key);

// The queued plain files of those collections, lowest row ids first, at most 50; no query for none.
std::vector<WaitingPlainFile> loadWaitingPlainFiles(sync::db::LibraryDb& db,
                                                    const std::vector<std::string>& collectionIds);
std::vector<WaitingPlainFile> loadWaitingPlainFilesIn(sync::db::DbContext& context,
                                                      const std::vector<std::string>& collectionIds);

// Every unfinished queue row of those collections outside cancelled operations, lowest ids first, with no
// limit; no query for none.
std::vector<int64_t> loadQueuedIds(sync::db::LibraryDb& db, const std::vector<std::string>& collectionIds);

// The plain files and folder rows read in one visit, built inline (or on a worker for a large text) and
// merged with the queued groups.
FilesIndexPtr loadFilesIndex(sync::db::LibraryDb& db, const FilesBuildRunner& runner = threadBuildRunner());

}  // namespace ombrel::files
