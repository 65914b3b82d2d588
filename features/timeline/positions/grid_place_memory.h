#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/positions/grid_positions.h"

namespace ombrel {

// What the place memory sees of its grid: the layout (none before the first one), the scroll offset and
// the viewport's height.
struct GridViewport {
  const GridGeometry* layout = nullptr;
  double offset = 0;
  double height = 0;
};

// One grid's side of the remembered places: saves the place at the end of each scroll and when the screen
// goes, and brings it back when the grid opens, also when the stored place arrives after the first layout
// as long as the user has not scrolled. Scopes without a position key remember nothing.
class GridPlaceMemory {
 public:
  GridPlaceMemory(std::shared_ptr<GridPositions> positions, TimelineScope scope,
                  std::function<GridViewport()> view, std::function<void(double offset)> jumpTo);

  // When the screen starts: a cached place becomes the target at once, else it is read.
  void start();
  // At the end of a scroll; nothing while filters are in use.
  void save(bool filtersInUse);
  // When the screen goes: written at once, not after the usual delay, since a lock that took the screen
  // away closes the library right after.
  void saveLeaving(bool filtersInUse);
  // The place to bring back with the next first layout (the one from before filtering, when filters are
  // cleared).
  void setTarget(std::optional<GridPosition> place) { target_ = std::move(place); }
  // Called when a first layout is made: the offset to start at, when a place waits.
  std::optional<double> takeFirstOffset();

 private:
  void restoreLate(std::optional<GridPosition> place);

  std::shared_ptr<GridPositions> positions_;
  TimelineScope scope_;
  std::function<GridViewport()> view_;
  std::function<void(double)> jumpTo_;
  std::optional<GridPosition> target_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
