#pragma once

#include <map>
#include <optional>
#include <string>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel {

// The name trimmed; a blank name, or one that did not open, reads "Device folder" for a source album
// and "Album" for any other kind.
std::string collectionTitle(const sync::db::CollectionRow& row);

// The titles of the album's ancestors joined with " / ": nothing for a top-level album or an id the tree
// does not know; ancestors that are not listed albums are left out.
std::optional<std::string> collectionPath(const sync::CollectionTree& tree,
                                          const std::map<std::string, sync::db::CollectionRow>& rowsById,
                                          const std::string& id);

}  // namespace ombrel
