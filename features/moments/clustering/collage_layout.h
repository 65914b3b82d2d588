#pragma once

#include <vector>

namespace ombrel {

struct CollageTile {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CollageTile&) const = default;
};

// Where a moment's first `count` collage pictures go in a width × height area, 2 pixels apart: one fills
// it, two side by side, three as a large one on the left (two thirds) and two stacked on the right, four
// in a 2 × 2 grid. None (or a count past four) leaves the area to its plain colour or to the first four.
std::vector<CollageTile> collageTiles(int count, double width, double height);

}  // namespace ombrel
