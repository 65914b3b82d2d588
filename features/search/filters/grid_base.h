#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/db_value.h"

namespace ombrel {

class TimelineScope;

// What every grid of the library shows at most; its terms are those of the partial index files_filters,
// so a grid query may name that index.
inline constexpr const char* kGridBaseCondition =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc != '' AND "
    "f.hidden = 0 AND f.archived = 0 AND f.pair_role IS NULL AND (f.kind IS NULL OR f.kind IN ('image', "
    "'video', 'raw'))";

// A camera's make and model as the filters and the facets compare them: text whatever the metadata stored
// (a make written as a number reads as its digits), "" where it has none.
inline constexpr const char* kCameraMakeText =
    "CAST(COALESCE(json_extract(f.meta_json, '$.cameraMake'), '') AS TEXT)";
inline constexpr const char* kCameraModelText =
    "CAST(COALESCE(json_extract(f.meta_json, '$.cameraModel'), '') AS TEXT)";

// The unfiltered rows of a grid: the whole library, one collection, or a capture range.
struct GridBase {
  std::optional<std::string> collectionId;
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
  bool operator==(const GridBase&) const = default;

  // The Photos timeline, an album, a date range; none for grids that offer no filters.
  static std::optional<GridBase> forScope(const TimelineScope& scope);

  // The FROM and WHERE clauses of the base's rows (files under the alias f); the WHERE clause's values are
  // appended to `values`.
  std::pair<std::string, std::string> fromWhere(std::vector<sync::db::DbValue>& values) const;
};

}  // namespace ombrel
