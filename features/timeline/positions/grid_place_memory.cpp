/*
 * Links one grid to the shared GridPositions: it turns the scroll offset into a place when saving,
 * and a place back into an offset when opening. A place to restore waits in target_ until a layout
 * exists and is then used once. It reaches target_ directly from the cache, or through restoreLate
 * after a read.
 */
#include "features/timeline/positions/grid_place_memory.h"

#include "features/timeline/grid/grid_place.h"

namespace ombrel {

namespace {

// Takes its arguments by value so that they live in the coroutine, which keeps GridPositions alive
// until the read ends even if the grid has gone.
QCoro::Task<> readThenRestore(std::shared_ptr<GridPositions> positions, std::string key,
                              std::function<void(std::optional<GridPosition>)> restore) {
  auto loading = positions->load(key);
  std::optional<GridPosition> place = co_await std::move(loading);
  restore(place);
}

}  // namespace

GridPlaceMemory::GridPlaceMemory(std::shared_ptr<GridPositions> positions, TimelineScope scope,
                                 std::function<GridViewport()> view,
                                 std::function<void(double offset)> jumpTo)
    : positions_(std::move(positions)),
      scope_(std::move(scope)),
      view_(std::move(view)),
      jumpTo_(std::move(jumpTo)) {}

void GridPlaceMemory::start() {
  auto key = scope_.positionKey();
  if (!key || !positions_) return;
  if (positions_->knows(*key)) {
    // A key known to have no place leaves the target empty, which spares another read.
    target_ = positions_->positionOf(*key);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  readThenRestore(positions_, *key, [this, alive](std::optional<GridPosition> place) {
    // The grid may have closed during the read, so this check must come before any use of the
    // object.
    if (!alive.expired()) restoreLate(std::move(place));
  });
}

void GridPlaceMemory::save(bool filtersInUse) {
  auto key = scope_.positionKey();
  if (filtersInUse || !key || !positions_) return;
  const GridViewport view = view_();
  if (!view.layout) return;
  positions_->remember(*key, capturePosition(*view.layout, view.offset));
}

void GridPlaceMemory::saveLeaving(bool filtersInUse) {
  save(filtersInUse);
  if (positions_) positions_->flush();
}

std::optional<double> GridPlaceMemory::takeFirstOffset() {
  if (!target_) return std::nullopt;
  const GridViewport view = view_();
  // Without a layout the target stays in place for a later call.
  if (!view.layout) return std::nullopt;
  auto place = std::move(*target_);
  target_.reset();
  return restoreOffset(*view.layout, place, view.height);
}

void GridPlaceMemory::restoreLate(std::optional<GridPosition> place) {
  if (!place) return;
  const GridViewport view = view_();
  if (!view.layout) {
    target_ = std::move(place);
    return;
  }
  // Only while the user has not scrolled.
  if (view.offset != 0) return;
  target_ = std::move(place);
  // The layout is already there, so nobody else will ask for a first offset; the grid is moved
  // from here.
  if (auto offset = takeFirstOffset()) jumpTo_(*offset);
}

}  // namespace ombrel
