#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/grid_position.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// The next level from `current` in the step's direction (+1 larger photos, -1 smaller) whose column count
// differs from the current one; none at the ends or when the rest of the way changes nothing.
std::optional<int> steppedGridLevel(int current, int step, const std::function<int(int level)>& columnsAt);

// What the grid menu's size entry is given.
struct GridSizeControl {
  std::function<int(int level)> columnsAt;
  int level = 2;
  bool canStep(int step) const { return steppedGridLevel(level, step, columnsAt).has_value(); }
  // "6 per row".
  std::string perRowText() const { return std::to_string(columnsAt(level)) + " per row"; }
};

// The grid menu's entries, in order.
enum class GridMenuEntry { select, selectAll, jumpToDate, extra, stackBursts, size };

// `touchLayout`: the layout of touch platforms ("Select" there, "Select all" on desktops). Outside the
// Photos timeline only the screen's own entries stay while the grid has no photos.
std::vector<GridMenuEntry> gridMenuEntries(const TimelineScope& scope, bool hasPhotos, bool touchLayout,
                                           int extraEntries);

// A screen's filters: the filter row, and the place kept from before the first filter, which comes back
// when the filters are cleared.
class GridFilterState {
 public:
  const SearchFilters& filters() const { return filters_; }
  bool inUse() const { return !filters_.isEmpty(); }
  bool rowOpen() const { return rowOpen_; }
  bool openedByKey() const { return openedByKey_; }
  const std::optional<GridPosition>& savedPosition() const { return saved_; }

  // Opens or closes the row; true when it closed (the grid takes the focus back).
  bool toggleRow(bool byKey);

  struct Change {
    bool changed = false;
    // The place to restore once the new layout is made: the one from before filtering, when the filters
    // were cleared.
    std::optional<GridPosition> restore;
  };
  // `capture` gives the grid's current place; it is read only when filtering starts.
  Change set(const SearchFilters& filters, const std::function<std::optional<GridPosition>()>& capture);
  Change clear(const std::function<std::optional<GridPosition>()>& capture) {
    return set(SearchFilters{}, capture);
  }

 private:
  SearchFilters filters_;
  bool rowOpen_ = false;
  bool openedByKey_ = false;
  std::optional<GridPosition> saved_;
};

// Whether a grid offers filters: a scope that filters can narrow (the Photos timeline, an album, a day or
// date range) whose unfiltered grid has photos, or whose filters are in use.
bool gridOffersFilters(const TimelineScope& scope, bool unfilteredHasPhotos, bool filtersInUse);

}  // namespace ombrel
