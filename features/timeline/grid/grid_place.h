#pragma once

#include <optional>

#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/model/grid_position.h"

namespace ombrel {

// The grid's place at a scroll offset: the cell at the top of the view (under the day header) and its time;
// none at the very top or without cells.
std::optional<GridPosition> capturePosition(const GridGeometry& geometry, double offset);

// The cell of a remembered place: the one holding its file, else the first at or before its time, else
// the last; -1 without cells.
int cellForPosition(const TimelineSnapshot& cells, const GridPosition& position);

// The scroll offset that brings a remembered place back to the top of the view.
double restoreOffset(const GridGeometry& geometry, const GridPosition& position, double viewportHeight);

}  // namespace ombrel
