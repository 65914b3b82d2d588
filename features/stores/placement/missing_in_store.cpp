/*
 * Builds the SQL text of one rule, that the origin holds a file until a row says it left and
 * another store only once a row says it is there, as a subquery or as a join with a condition.
 */
#include "features/stores/placement/missing_in_store.h"

namespace ombrel::stores {

std::string missingInStoreClause(bool originStore) {
  return originStore ? "NOT EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? "
                       "AND s.present = 0)"
                     : "EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? AND "
                       "s.present = 1)";
}

// A left join keeps a file without a row in the result, with a NULL present that heldInJoinedStore
// resolves.
std::string joinedStoreRow(const std::string& alias) {
  return " LEFT JOIN file_stores " + alias + " ON " + alias + ".file_id = f.id AND " + alias +
         ".store_id = ?";
}

std::string heldInJoinedStore(const std::string& alias, bool originStore) {
  // No row: the origin still holds the file, another store never had it.
  return "COALESCE(" + alias + ".present, " + (originStore ? "1" : "0") + ") = 1";
}

}  // namespace ombrel::stores
