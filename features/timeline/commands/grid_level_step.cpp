#include "features/timeline/commands/grid_level_step.h"

#include "features/timeline/grid/grid_zoom.h"

namespace ombrel {

bool stepGridLevel(GridLevelNotifier& level, int step, const std::function<int(int level)>& columnsAt) {
  auto next = steppedGridLevel(static_cast<int>(level.state()), step, columnsAt);
  if (!next) return false;
  // The selection click of touch platforms has no counterpart on a Linux desktop.
  level.set(*next);
  return true;
}

}  // namespace ombrel
