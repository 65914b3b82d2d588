#pragma once

// What the matching reads of the index: the printed files and the pairs remembered as different.

#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/duplicates/match/near_groups.h"

namespace ombrel::duplicates {

// The print version this release writes and reads; rows of other versions are ignored.
inline constexpr int kNearPrintVersion = 1;

// The files that take part in near-duplicates, as a condition over `files` aliased as f: live, shown,
// the first file of a pair, a picture.
extern const char* const kPrintableFilesWhere;

// The tables loadNearInputs reads, for watchers.
std::vector<std::string> nearInputTables();

// Every printable file with a print. Only a 256-byte grid is a print: other rows count as none. Blocking.
std::vector<NearInput> loadNearInputs(sync::db::LibraryDb& db);
std::vector<NearInput> loadNearInputsIn(sync::db::DbContext& context);
// The pair keys of every near_dismissals row. Blocking.
PairKeys dismissedPairKeys(sync::db::LibraryDb& db);
PairKeys dismissedPairKeysIn(sync::db::DbContext& context);

}  // namespace ombrel::duplicates
