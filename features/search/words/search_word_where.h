#pragma once

#include <string>
#include <vector>

#include "core_sync/src/db/db_value.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel {

// The condition one search word puts on a file row aliased f: the word in any of the file's names,
// captions, camera and chat fields, tags or the names of its albums, in either encoding of its accented
// letters; or the file in one of the word's places; or, with `includeText`, in its recognised text.
// Values are appended to `variables` in placeholder order; no typed text enters the SQL.
std::string searchWordWhere(const std::string& word, std::vector<sync::db::DbValue>& variables,
                            bool includeText, const std::vector<sync::db::PlaceBox>& places);

}  // namespace ombrel
