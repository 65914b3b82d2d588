/*
 * Checks the layout numbers with worked sizes, and the navigation with small indexes that have
 * gaps between their months. Most expected values lie right at a threshold or a rounding step, so
 * a small change to a constant in the layout shows up here.
 */
#include "features/calendar/index/calendar_layout.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/src/scoped_time_zone.h"

namespace ombrel::calendar_test {

// An index with photos at noon UTC on the 15th of the given (year, month) pairs, newest first.
CalendarIndex indexOf(const std::vector<std::pair<int, int>>& months) {
  std::vector<CaptureStamp> list;
  for (const auto& [y, m] : months) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = 15;
    t.tm_hour = 12;
    // timegm reads the fields as UTC and the stamp carries offset 0, so the photo falls on the
    // 15th in any device zone.
    const int64_t ms = static_cast<int64_t>(timegm(&t)) * 1000;
    const int64_t key = int64_t{y} * 10000 + m * 100 + 15;
    list.push_back({std::to_string(key), ms, 0});
  }
  return CalendarIndex::fromStamps(std::make_shared<const std::vector<CaptureStamp>>(std::move(list)));
}

TEST(YearListLayout, ColumnsTilesAndOffsets) {
  const auto oneYear = indexOf({{2024, 5}, {2024, 3}});
  // One year shows no bar, so 700 - 32 = 668 is left; three columns with two gaps of 8 give
  // floor(652 / 3) = 217, doubled for the pixel ratio.
  const auto narrow = yearListLayout(700, 1, 2, oneYear);
  EXPECT_FALSE(narrow.showBar);
  EXPECT_EQ(narrow.columns, 3);
  EXPECT_EQ(narrow.content, 668);
  EXPECT_EQ(narrow.tile, 217);
  EXPECT_EQ(narrow.decodeSize, 434);

  const auto fourYears = indexOf({{2024, 1}, {2023, 1}, {2022, 1}, {2021, 1}});
  const auto wide = yearListLayout(1200, 1, 1, fourYears);
  EXPECT_TRUE(wide.showBar);
  EXPECT_EQ(wide.usable, 1160);
  EXPECT_EQ(wide.content, 1100);
  EXPECT_EQ(wide.inset, 30);
  EXPECT_EQ(wide.columns, 6);
  EXPECT_EQ(wide.tile, 176);
  EXPECT_EQ(wide.headerHeight, 53);
  EXPECT_EQ(wide.labelHeight, 31);
  // One row of tiles, the empty-month row, its gap and the margin.
  EXPECT_EQ(wide.bodyHeights[0], 176 + 31 + 8 + 20);
  // Each year takes a header of 53 and a body of 235, so the headers are 288 apart.
  EXPECT_EQ(wide.yearOffsets, (std::vector<double>{0, 288, 576, 864}));
  EXPECT_FALSE(yearListLayout(1200, 1, 1, indexOf({{2024, 1}, {2023, 1}, {2022, 1}})).showBar);

  std::vector<std::pair<int, int>> all;
  for (int m = 12; m >= 1; --m)
    all.push_back({2020, m});
  const auto full = yearListLayout(1200, 1, 1, indexOf(all));
  // Twelve months in six columns make two rows with one gap of 8 and the margin of 20, and no row
  // for empty months.
  EXPECT_EQ(full.bodyHeights[0], 2 * full.tile + 8 + 20);
}

TEST(YearListLayout, CurrentYearAndJumpBar) {
  const std::vector<double> offsets{0, 288, 576, 864};
  EXPECT_EQ(currentYearIndex(offsets, 0), 0);
  // A header counts as reached one pixel early: 287 + 1 meets 288, while 286 + 1 doesn't.
  EXPECT_EQ(currentYearIndex(offsets, 287), 1);
  EXPECT_EQ(currentYearIndex(offsets, 286), 0);
  EXPECT_EQ(currentYearIndex(offsets, 5000), 3);
  EXPECT_EQ(currentYearIndex({}, 10), 0);

  // 20.0 px a label: 40 years in a 400 px bar take two years a label.
  EXPECT_EQ(jumpBarStep(40, 400, 1), 2);
  // Ten labels need about 200 of the 400 px, and the step never falls below one year.
  EXPECT_EQ(jumpBarStep(10, 400, 1), 1);
  EXPECT_EQ(jumpBarStep(10, 0, 1), 10);
  EXPECT_EQ(jumpBarIndexAt(0, 400, 10), 0);
  EXPECT_EQ(jumpBarIndexAt(399.9, 400, 10), 9);
  EXPECT_EQ(jumpBarIndexAt(-5, 400, 10), 0);
  EXPECT_EQ(jumpBarIndexAt(900, 400, 10), 9);
}

TEST(MonthGrid, WeekStartsAndGrids) {
  // BU and DD are withdrawn codes and follow MM (Sunday) and DE (Monday); ZZ is in neither table
  // and gets Monday.
  struct Region {
    const char* code;
    int first;
  } regions[] = {{"US", 7}, {"DE", 1}, {"", 1}, {"BU", 7}, {"DD", 1}, {"ZZ", 1}, {"JP", 7}};
  for (const auto& r : regions)
    EXPECT_EQ(firstWeekdayForRegion(r.code), r.first) << r.code;

  // 1 March 2026 is a Sunday: six empty cells and six rows when weeks start on Monday, none and
  // five when they start on Sunday. February 2021 starts on a Monday and fills exactly four rows.
  struct Grid {
    int year, month, first, lead, rows;
  } grids[] = {{2026, 3, 1, 6, 6}, {2026, 3, 7, 0, 5}, {2021, 2, 1, 0, 4}, {2024, 2, 1, 3, 5}};
  for (const auto& g : grids) {
    const MonthGrid grid = monthGrid(g.year, g.month, g.first);
    EXPECT_EQ(grid.lead, g.lead) << g.year << "-" << g.month;
    EXPECT_EQ(grid.rows, g.rows) << g.year << "-" << g.month;
  }
  EXPECT_EQ(monthGrid(2024, 2, 1).days, 29);
  // 1900 is divisible by 100 but not by 400, so it is no leap year.
  EXPECT_EQ(monthGrid(1900, 2, 1).days, 28);
  EXPECT_EQ(weekdayLetters(7), (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
  EXPECT_EQ(weekdayLetters(1), (std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"}));

  // The grid widths are built backwards from the cell: 24 + 7 * 44 gives cells of exactly 44, the
  // smallest that show a count at scale 1.
  EXPECT_TRUE(dayCellShowsCount(24 + 7 * 44, 1));
  EXPECT_FALSE(dayCellShowsCount(24 + 7 * 43, 1));
  EXPECT_FALSE(dayCellShowsCount(24 + 7 * 44, 1.2));
}

TEST(MonthGrid, StepsSkipEmptyMonthsAndStopAtTheEnds) {
  testing::ScopedTimeZone zone("UTC");
  const auto index = indexOf({{2024, 1}, {2023, 11}, {2023, 3}});
  // Passes the empty December and carries into the next year.
  EXPECT_EQ(monthStep(index, {2023, 11}, +1), (std::pair{2024, 1}));
  EXPECT_EQ(monthStep(index, {2023, 11}, -1), (std::pair{2023, 3}));
  EXPECT_FALSE(monthStep(index, {2023, 3}, -1));
  EXPECT_FALSE(canMonthStep(index, {2023, 3}, -1));
  EXPECT_TRUE(canMonthStep(index, {2023, 3}, +1));
  // From the current month past the newest photos, straight back to them.
  EXPECT_EQ(monthStep(index, {2024, 5}, -1), (std::pair{2024, 1}));
  // At the newest month the first step already lies beyond the bound, so there is no result; an
  // empty index has no bounds at all.
  EXPECT_FALSE(monthStep(index, {2024, 1}, +1));
  EXPECT_FALSE(monthStep(CalendarIndex::empty(), {2024, 1}, -1));
  EXPECT_FALSE(canMonthStep(CalendarIndex::empty(), {2024, 1}, +1));
}

// A screen of 400 would allow 368 and is capped at 360; the tiles are then floor(236 / 3) = 78.
TEST(JumpDialogSize, WidthTilesAndShortWindows) {
  const auto wide = jumpDialogSize(400, 900, 2);
  EXPECT_EQ(wide.width, 360);
  EXPECT_EQ(wide.tile, 78);
  EXPECT_EQ(wide.height, 4 * 78 + 48);
  EXPECT_EQ(wide.decodeSize, 156);
  EXPECT_EQ(jumpDialogSize(400, 250, 1).height, 218);
  // 20 - 32 is negative, and the width stops at 0.
  EXPECT_EQ(jumpDialogSize(20, 100, 1).width, 0);
}

}  // namespace ombrel::calendar_test
