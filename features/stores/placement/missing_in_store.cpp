#include "features/stores/placement/missing_in_store.h"

namespace ombrel::stores {

std::string missingInStoreClause(bool originStore) {
  return originStore ? "NOT EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? "
                       "AND s.present = 0)"
                     : "EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? AND "
                       "s.present = 1)";
}

}  // namespace ombrel::stores
