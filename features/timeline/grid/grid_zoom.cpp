/*
 * Holds the grid's decisions about zoom steps, menu entries and filters, apart from any widget.
 * GridFilterState also keeps the scroll place from before filtering and hands it back once the
 * filters are cleared.
 */
#include "features/timeline/grid/grid_zoom.h"

#include "features/timeline/grid/grid_geometry.h"

namespace ombrel {

std::optional<int> steppedGridLevel(int current, int step, const std::function<int(int level)>& columnsAt) {
  if (step == 0 || !columnsAt) return std::nullopt;
  const int columns = columnsAt(current);
  // Skips levels that would look the same: if levels 1 and 2 both give 2 columns and level 3 gives
  // 1, stepping up from 1 returns 3.
  for (int level = current + step; level >= kMinGridLevel && level <= kMaxGridLevel; level += step) {
    if (columnsAt(level) != columns) return level;
  }
  return std::nullopt;
}

std::vector<GridMenuEntry> gridMenuEntries(const TimelineScope& scope, bool hasPhotos, bool touchLayout,
                                           int extraEntries) {
  const bool photos = scope == TimelineScope::timeline();
  // The main timeline keeps its full menu even when it has no photos.
  const bool full = photos || hasPhotos;
  std::vector<GridMenuEntry> entries;
  if (full) entries.push_back(touchLayout ? GridMenuEntry::select : GridMenuEntry::selectAll);
  if (full && photos) entries.push_back(GridMenuEntry::jumpToDate);
  for (int i = 0; i < extraEntries; ++i)
    entries.push_back(GridMenuEntry::extra);
  if (full && photos) entries.push_back(GridMenuEntry::stackBursts);
  if (full) entries.push_back(GridMenuEntry::size);
  return entries;
}

bool GridFilterState::toggleRow(bool byKey) {
  rowOpen_ = !rowOpen_;
  openedByKey_ = byKey;
  // True means this call closed the row.
  return !rowOpen_;
}

GridFilterState::Change GridFilterState::set(const SearchFilters& filters,
                                             const std::function<std::optional<GridPosition>()>& capture) {
  if (filters == filters_) return {};
  Change change;
  change.changed = true;
  // Must run before filters_ is replaced. Going from one filter to another keeps the first saved
  // place.
  if (filters_.isEmpty() && capture) saved_ = capture();
  if (filters.isEmpty()) {
    change.restore = std::move(saved_);
    saved_.reset();
  }
  filters_ = filters;
  return change;
}

bool gridOffersFilters(const TimelineScope& scope, bool unfilteredHasPhotos, bool filtersInUse) {
  const auto kind = scope.kind();
  const bool hasBase = kind == TimelineScopeKind::timeline || kind == TimelineScopeKind::collection ||
                       kind == TimelineScopeKind::dateRange;
  // Filters in use keep the offer open even when the unfiltered scope has no photos.
  return hasBase && (unfilteredHasPhotos || filtersInUse);
}

}  // namespace ombrel
