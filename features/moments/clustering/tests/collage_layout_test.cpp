/*
 * Checks the rectangles collageTiles returns, first against exact values for one card size, then
 * by bounds and covered area over several widths.
 */
#include "features/moments/clustering/collage_layout.h"

#include <gtest/gtest.h>

namespace ombrel::collage_layout_test {

struct CollageCase {
  int count;
  std::vector<CollageTile> tiles;
};

TEST(CollageLayout, EachCountOnA302By170Card) {
  // Tiles stand 2 apart: two columns share 302 - 2 = 300 as 150 each, two rows share 170 - 2 = 168
  // as 84 each, and three tiles split the 300 into 200 and 100.
  const std::vector<CollageCase> cases = {
      {0, {}},
      {1, {{0, 0, 302, 170}}},
      {2, {{0, 0, 150, 170}, {152, 0, 150, 170}}},
      {3, {{0, 0, 200, 170}, {202, 0, 100, 84}, {202, 86, 100, 84}}},
      {4, {{0, 0, 150, 84}, {152, 0, 150, 84}, {0, 86, 150, 84}, {152, 86, 150, 84}}},
      // More than four ids never come from the moments; the first four are laid out.
      {6, {{0, 0, 150, 84}, {152, 0, 150, 84}, {0, 86, 150, 84}, {152, 86, 150, 84}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(collageTiles(c.count, 302, 170), c.tiles) << c.count;
}

TEST(CollageLayout, TilesFillTheAreaAndStayInsideIt) {
  for (int count = 1; count <= 4; ++count) {
    for (double width : {0.0, 1.0, 97.0, 360.5}) {
      double area = 0;
      for (const auto& tile : collageTiles(count, width, 170)) {
        EXPECT_GE(tile.width, 0) << count << " " << width;
        EXPECT_GE(tile.height, 0) << count << " " << width;
        // On a card narrower than the gap of 2, a second column may start at x = 2 with no width.
        EXPECT_LE(tile.x + tile.width, std::max(width, 2.0) + 1e-9) << count << " " << width;
        EXPECT_LE(tile.y + tile.height, 170 + 1e-9) << count << " " << width;
        area += tile.width * tile.height;
      }
      if (width >= 97) EXPECT_GT(area, 0.9 * width * 170) << count << " " << width;
    }
  }
}

}  // namespace ombrel::collage_layout_test
