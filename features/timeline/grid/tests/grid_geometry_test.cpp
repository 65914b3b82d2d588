/*
 * Pins down the grid's layout arithmetic on a small fixture of two days with 7 and 3 cells in 4
 * columns. The tests go from section and cell rectangles to the way back, from a point to a cell
 * or section, and then to empty, zero-sized and extreme input. The point tests build on the
 * numbers of the first one, so a change to the fixture or its sizes shifts both.
 */
#include "features/timeline/grid/grid_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Day A: 7 cells and the month title; day B, same month: 3 cells.
TimelineSnapshot::Ptr twoDays() {
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 7; ++i)
    entries.push_back(entry("a" + std::to_string(i), utcMs(2024, 3, 6, 20 - i)));
  for (int i = 0; i < 3; ++i)
    entries.push_back(entry("b" + std::to_string(i), utcMs(2024, 3, 5, 20 - i)));
  return TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts());
}

// 4 columns of 100 with gaps of 2; headers 36, month titles 52.
GridGeometry geometryOf(TimelineSnapshot::Ptr snapshot) {
  // 406 is the full width of a row: 4 cells of 100 and 3 gaps of 2.
  return GridGeometry(4, std::move(snapshot), 2, 100, 36, 52, 406);
}

// Day A opens a month, so its header is 52 + 36 = 88; its 7 cells fill two rows, 2 * 100 + 2 =
// 202, and day B starts right there at 290. Day B adds 36 + 100, which gives 426. Cell indexes run
// on across days, and one outside 0..9 is clamped to the nearest.
TEST(GridGeometry, LaysOutSectionsWithoutExtraSpace) {
  auto geometry = geometryOf(twoDays());
  EXPECT_EQ(geometry.rows(0), 2);
  EXPECT_DOUBLE_EQ(geometry.bodyHeight(0), 202);
  EXPECT_DOUBLE_EQ(geometry.headerHeight(0), 88);
  EXPECT_DOUBLE_EQ(geometry.headerHeight(1), 36);
  EXPECT_EQ(geometry.sectionTops(), (std::vector<double>{0, 290}));
  EXPECT_DOUBLE_EQ(geometry.totalHeight(), 426);
  EXPECT_EQ(geometry.cellRect(0), (GridRect{0, 88, 100, 188}));
  EXPECT_EQ(geometry.cellRect(6), (GridRect{204, 190, 304, 290}));
  EXPECT_EQ(geometry.cellRect(7), (GridRect{0, 326, 100, 426}));
  EXPECT_EQ(geometry.cellRect(99), geometry.cellRect(9));
  EXPECT_EQ(geometry.cellRect(-3), geometry.cellRect(0));
}

// A cell owns its left and top edges but not its right one, so x = 100 is already blank. At (350,
// 200) the fourth column of day A's second row would be index 7, which belongs to day B, so the
// sweep answer stops at 6.
TEST(GridGeometry, PointsFindTheirCellAndOnlyCellsAreHit) {
  auto geometry = geometryOf(twoDays());
  // `at`: the cell a sweep takes the point for; `on`: the cell a click there opens, -1 for blank space.
  struct Case {
    const char* name;
    double x;
    double y;
    int at;
    int on;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"month title", 10, 10, 0, -1},
      {"day header", 150, 60, 1, -1},
      {"first cell's corner", 0, 88, 0, 0},
      {"first cell's last pixel", 99.9, 187.9, 0, 0},
      {"first cell's right edge", 100, 100, 0, -1},
      {"gap below a row", 10, 189, 0, -1},
      {"gap right of a column", 101, 100, 0, -1},
      {"second row", 110, 200, 5, 5},
      {"right of a short last row", 350, 200, 6, -1},
      {"far right", 1e9, 100, 3, -1},
      {"next day's header", 10, 300, 7, -1},
      {"next day's cell", 210, 330, 9, 9},
      {"right of the last day's short row", 320, 330, 9, -1},
      {"above the grid", 10, -50, 0, -1},
      {"left of the grid", -5, 100, 0, -1},
      {"below the grid", 10, 1e6, 7, -1},
      {"not a number", std::nan(""), std::nan(""), 0, -1},
      {"infinities", inf, -inf, 3, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(geometry.cellIndexAt(c.x, c.y), c.at) << c.name;
    EXPECT_EQ(geometry.cellIndexOn(c.x, c.y), c.on) << c.name;
  }
  EXPECT_EQ(geometryOf(TimelineSnapshot::empty()).cellIndexOn(5, 5), -1);

  EXPECT_EQ(geometry.sectionIndexAt(289.9), 0);
  EXPECT_EQ(geometry.sectionIndexAt(290), 1);
  EXPECT_EQ(geometry.sectionAt(-1)->dayKey, 20240306);
  // The second number is one past the last section, so 100 to 200 gives just section 0.
  EXPECT_EQ(geometry.sectionsBetween(100, 200), (std::pair<int, int>{0, 1}));
  EXPECT_EQ(geometry.sectionsBetween(0, 300), (std::pair<int, int>{0, 2}));
}

TEST(GridGeometry, EmptyAndDegenerateLayoutsAnswerEmptyValues) {
  auto empty = geometryOf(TimelineSnapshot::empty());
  EXPECT_TRUE(empty.sectionTops().empty());
  EXPECT_EQ(empty.totalHeight(), 0);
  EXPECT_EQ(empty.cellIndexAt(5, 5), -1);
  EXPECT_EQ(empty.sectionIndexAt(5), -1);
  EXPECT_EQ(empty.sectionAt(5), nullptr);
  EXPECT_EQ(empty.sectionsBetween(0, 100), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(empty.cellRect(0), GridRect{});
  EXPECT_EQ(GridGeometry(4, nullptr, 2, 100, 36, 52, 406).totalHeight(), 0);

  // Zero width and no gap: cells of side 0, every point still finds a cell.
  auto flat = GridGeometry::forLevel(twoDays(), 2, 0, 0);
  EXPECT_EQ(flat.columns(), 1);
  // With every size 0 both days start at 0, so y = 10 falls to the later day and its first cell,
  // 7; the requested 0 columns become 1.
  auto zero = GridGeometry(0, twoDays(), 0, 0, 0, 0, 0);
  EXPECT_EQ(zero.columns(), 1);
  EXPECT_EQ(zero.cellIndexAt(10, 10), 7);
  EXPECT_EQ(zero.totalHeight(), 0);
}

// Levels outside 0..5 answer as the nearest end does: 9 gives the 2 columns of level 5, -4 the 13
// of level 0. Zero, negative and NaN widths give the lower limit of 1, huge ones the upper limit
// of 1024.
TEST(GridGeometry, ColumnsForWidthsAndLevels) {
  struct Case {
    int level;
    bool wide;
    double width;
    int columns;
  };
  const Case cases[] = {
      {2, true, 1000, 6},
      {2, true, 10, 1},
      {2, true, 240, 2},
      {2, true, 239, 1},
      {0, true, 1000, 13},
      {5, true, 1000, 2},
      {0, false, 320, 5},
      {5, false, 320, 1},
      {2, false, 320, 3},
      {9, true, 1000, 2},
      {-4, true, 1000, 13},
      {0, true, 1e9, 1024},
      {2, true, 0, 1},
      {2, true, -50, 1},
      {2, true, std::nan(""), 1},
      {2, true, std::numeric_limits<double>::infinity(), 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(columnsFor(c.level, c.wide, c.width), c.columns) << c.level << " " << c.wide << " " << c.width;
  }
  EXPECT_TRUE(isWideWindow(720));
  EXPECT_FALSE(isWideWindow(719.5));
  EXPECT_DOUBLE_EQ(cellSideFor(1000, 6, 2), (1000 - 10) / 6.0);
  // Three gaps of 2 need more than the width of 3, so the side stops at 0 and doesn't turn
  // negative.
  EXPECT_DOUBLE_EQ(cellSideFor(3, 4, 2), 0);
  EXPECT_DOUBLE_EQ(dayHeaderHeightAt(1, 3), 56);
  EXPECT_DOUBLE_EQ(dayHeaderHeightAt(3, 0.5), 36);
  EXPECT_DOUBLE_EQ(monthTitleHeightAt(1.5), 78);
}

}  // namespace
}  // namespace ombrel
