#pragma once

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"

// The index reads and writes of the pending items: which files already landed, and a fresh try for rows
// whose file could not be read.
namespace ombrel::sync::db {

// The given ids that have a files row, asked in slices of 500.
std::set<std::string> filesPresent(LibraryDb& db, const std::vector<std::string>& ids);

// Marks rows whose file could not be read as not prepared, unless they already finished.
void resetUnreadPrepared(LibraryDb& db);

// The queue snapshot the pending store reads: one JSON array of the shown rows.
std::string pendingQueueSnapshot(DbContext& context);

}  // namespace ombrel::sync::db
