#pragma once

// The timeline grid's query written out by hand, for benchmarks whose peer runs it raw.
namespace ombrel::bench {

inline constexpr const char* kRawTimelineGridSql =
    "SELECT f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, f.favorite, "
    "f.trashed_ms FROM files f WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT "
    "NULL AND f.created_hlc <> '' AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind "
    "IS NULL OR f.kind IN ('image', 'video', 'raw')) ORDER BY f.capture_ms DESC, f.id ASC";

}  // namespace ombrel::bench
