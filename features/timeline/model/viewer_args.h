#pragma once

#include <functional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What a grid hands the viewer it opens ("/viewer"'s extra): the files to page through, where to start,
// the grid's scope, and a call for every page the viewer moves to.
struct ViewerArgs {
  std::vector<std::string> ids;
  int start = 0;
  TimelineScope scope;
  std::function<void(const std::string& id)> onMoved;
};

}  // namespace ombrel
