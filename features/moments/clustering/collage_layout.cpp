/*
 * Turns a picture count and an area into tile rectangles, one fixed layout for each count, with no
 * state between calls. Negative sizes are raised to 0 first, and the half sizes are worked out
 * once for the layouts that split the area.
 */
#include "features/moments/clustering/collage_layout.h"

#include <algorithm>

namespace ombrel {

namespace {

constexpr double kCollageGap = 2;

}  // namespace

std::vector<CollageTile> collageTiles(int count, double width, double height) {
  width = std::max(0.0, width);
  height = std::max(0.0, height);
  // A tile never goes below nothing when the area is narrower than its gaps.
  const double halfW = std::max(0.0, (width - kCollageGap) / 2);
  const double halfH = std::max(0.0, (height - kCollageGap) / 2);
  switch (std::min(count, 4)) {
    case 1:
      return {{0, 0, width, height}};
    case 2:
      return {{0, 0, halfW, height}, {halfW + kCollageGap, 0, halfW, height}};
    case 3: {
      // At width 302 the gap leaves 300, so left is 200 and right is 100, starting at x 202.
      const double left = std::max(0.0, (width - kCollageGap) * 2 / 3);
      const double right = std::max(0.0, width - kCollageGap - left);
      const double x = left + kCollageGap;
      return {{0, 0, left, height}, {x, 0, right, halfH}, {x, halfH + kCollageGap, right, halfH}};
    }
    case 4:
      return {{0, 0, halfW, halfH},
              {halfW + kCollageGap, 0, halfW, halfH},
              {0, halfH + kCollageGap, halfW, halfH},
              {halfW + kCollageGap, halfH + kCollageGap, halfW, halfH}};
    default:
      return {};
  }
}

}  // namespace ombrel
