#pragma once

#include <string>

namespace ombrel::stores {

// The condition that the file aliased "f" is in the store whose id the caller binds: for the origin
// store no row saying it is gone, for any other store a row saying it is there. The store screens and
// the grid filters share it, so a store's counts and its filter select the same files.
std::string missingInStoreClause(bool originStore);

}  // namespace ombrel::stores
