/*
 * Remembers a scroll place as a file id and capture time instead of pixels, so it can be found
 * again after the layout or the list has changed. capturePosition and restoreOffset apply the same
 * day header offset in opposite directions.
 */
#include "features/timeline/grid/grid_place.h"

#include <algorithm>

namespace ombrel {

std::optional<GridPosition> capturePosition(const GridGeometry& geometry, double offset) {
  const auto& cells = *geometry.snapshot();
  // The negated test also turns a NaN offset into no place.
  if (!(offset > 0) || cells.isEmpty()) return std::nullopt;
  const int cell = geometry.cellIndexAt(0, offset + geometry.dayHeaderHeight());
  if (cell < 0) return std::nullopt;
  const auto& entry = cells.entries()[static_cast<size_t>(cell)];
  return GridPosition{entry.id, entry.captureMs};
}

int cellForPosition(const TimelineSnapshot& cells, const GridPosition& position) {
  if (cells.isEmpty()) return -1;
  const int own = cells.cellIndexOf(position.id);
  if (own >= 0) return own;
  const auto& entries = cells.entries();
  // Newest first: the first entry at or before the time.
  auto at = std::partition_point(entries.begin(), entries.end(),
                                 [&](const TimelineEntry& e) { return e.captureMs > position.ms; });
  // Every entry is newer than the remembered time, so the oldest one is closest.
  if (at == entries.end()) return cells.size() - 1;
  return static_cast<int>(at - entries.begin());
}

double restoreOffset(const GridGeometry& geometry, const GridPosition& position, double viewportHeight) {
  const int cell = cellForPosition(*geometry.snapshot(), position);
  if (cell < 0) return 0;
  const double limit = std::max(0.0, geometry.totalHeight() + 24 - viewportHeight);
  // A cell top of 255 under a 36 header restores to 219; capturing at 219 probes 255 and finds
  // that row again.
  return std::clamp(geometry.cellRect(cell).top - geometry.dayHeaderHeight(), 0.0, limit);
}

}  // namespace ombrel
