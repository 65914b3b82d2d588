#pragma once

#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// What an in-app drag of photos carries: the selected ids in selection order, as they stood when the drag
// began, and the scope of the grid it began in.
struct PhotoDragData {
  std::vector<std::string> ids;
  TimelineScope scope;
};

}  // namespace ombrel
