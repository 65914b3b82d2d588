#pragma once

#include <string>

namespace ombrel::stores {

// The condition that the file aliased "f" is in the store whose id the caller binds: for the origin
// store no row saying it is gone, for any other store a row saying it is there. The store screens and
// the grid filters share it, so a store's counts and its filter select the same files.
std::string missingInStoreClause(bool originStore);

// The same rule read from the file's row of file_stores for that store, joined as `alias` by
// `joinedStoreRow` (the caller binds the store id there): one lookup per file however often a query reads
// the condition, where the clause above looks the row up again at every use.
std::string joinedStoreRow(const std::string& alias);
std::string heldInJoinedStore(const std::string& alias, bool originStore);

}  // namespace ombrel::stores
