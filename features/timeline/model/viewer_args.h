#pragma once

#include <functional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What a grid opens the viewer with: the ids in grid order, where to start, the scope they come from, and
// the grid's callback, told every id that becomes current (may be empty).
struct ViewerArgs {
  std::function<void(const std::string& id)> onMoved{};
  std::vector<std::string> ids{};
  int index = 0;
  TimelineScope scope = TimelineScope::timeline();
};

}  // namespace ombrel
