#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// A grid's remembered place: the file at the top of the view and its time, which survive new photos,
// another zoom level and another window width.
struct GridPosition {
  std::string id;
  int64_t ms = 0;
  bool operator==(const GridPosition&) const = default;

  // {"v":1,"id":...,"ms":...}
  std::string toText() const;
  // Any object with a text "id" and an integer "ms", whatever its "v"; anything else is no position.
  static std::optional<GridPosition> parse(std::string_view text);
};

// The kv key of a grid's place: "ui.gridPosition." and the scope's position key.
std::string gridPositionKvKey(const std::string& positionKey);

}  // namespace ombrel
