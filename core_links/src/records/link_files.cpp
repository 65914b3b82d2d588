#include "core_links/src/records/link_files.h"

namespace ombrel::links {

sync::db::Condition elsewhereExpression(const std::optional<std::string>& linkStoreId,
                                        const std::optional<std::string>& homeStoreId) {
  if (linkStoreId && linkStoreId != homeStoreId)
    return {
        "(NOT EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.store_id = ? AND s.present = "
        "1))",
        {sync::db::DbValue(*linkStoreId)}};
  return {
      "(EXISTS (SELECT 1 FROM file_stores s WHERE s.file_id = f.id AND s.present = 0 AND s.store_id = "
      "(SELECT value FROM kv WHERE key = 'libraryId')))",
      {}};
}

}  // namespace ombrel::links
