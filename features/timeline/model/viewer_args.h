#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// A rectangle in the window's logical pixels.
struct ViewerRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const ViewerRect&) const = default;
};

// What a grid opens the viewer with: the ids in grid order, where to start, the scope they come from, the
// grid's callback, told every id that becomes current (may be empty), the opened cell's rectangle, which
// the picture flies from (none: no flight), and whether the info panel opens with it.
struct ViewerArgs {
  std::function<void(const std::string& id)> onMoved{};
  std::vector<std::string> ids{};
  int index = 0;
  TimelineScope scope = TimelineScope::timeline();
  std::optional<ViewerRect> from{};
  // Where the grid shows an id's cell in the window now, none when the cell is not wholly in view: the
  // picture flies back there when the viewer closes.
  std::function<std::optional<ViewerRect>(const std::string& id)> cellOf{};
  // The grid leaves the id's cell empty while the picture flies over it; an empty id shows every cell.
  std::function<void(const std::string& id)> onFlight{};
  // Open with the info panel: the inspector beside the pages on a wide window, the sheet on a narrow one.
  bool withInfo = false;
};

}  // namespace ombrel
