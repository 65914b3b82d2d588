/*
 * Turns a grid's base into FROM and WHERE text, where a collection wins over a range.
 */
#include "features/search/filters/grid_base.h"

#include "features/search/filters/capture_range.h"

namespace ombrel {

std::pair<std::string, std::string> GridBase::fromWhere(std::vector<sync::db::DbValue>& values) const {
  // The collection row decides where there is one, whatever the range.
  if (collectionId) {
    values.emplace_back(*collectionId);
    return {"file_collections m JOIN files f ON f.id = m.file_id",
            std::string("m.collection_id = ? AND m.removed = 0 AND ") + kGridBaseCondition};
  }
  if (startMs)
    return {"files f INDEXED BY files_filters",
            std::string(kGridBaseCondition) + " AND " + captureRangeWhere(startMs, endMs, values)};
  // INDEXED BY makes SQLite reject the statement if files_filters cannot serve it, so the
  // condition must keep implying that index's terms.
  return {"files f INDEXED BY files_filters", kGridBaseCondition};
}

}  // namespace ombrel
