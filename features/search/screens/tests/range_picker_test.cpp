/*
 * Checks the date logic of the range picker on plain civil dates, without a window. A cursor moves
 * by days, a first Enter or pick sets the start and a second the end, and the two months shown
 * follow along. Each test carries one picker through, so a step depends on the state the steps
 * before it left.
 */
#include "features/search/screens/range_picker.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(RangePicker, ArrowsMoveTheDayAndEnterSetsStartThenEnd) {
  // The arguments are the first and last selectable day, the current range, and the day the cursor
  // starts on when there is no range.
  RangePicker picker({2024, 1, 1}, {2025, 1, 1}, std::nullopt, {2024, 3, 30});
  EXPECT_EQ(picker.shownMonth(), (CivilDate{2024, 3, 1}));
  picker.moveDays(1);
  picker.moveDays(1);
  EXPECT_EQ(picker.cursor(), (CivilDate{2024, 4, 1}));
  EXPECT_EQ(picker.shownMonth(), (CivilDate{2024, 3, 1})) << "April is the second month shown";
  picker.enter();
  EXPECT_EQ(picker.start(), (CivilDate{2024, 4, 1}));
  EXPECT_FALSE(picker.range());
  picker.moveDays(7);
  picker.enter();
  EXPECT_EQ(picker.range(), (std::pair{CivilDate{2024, 4, 1}, CivilDate{2024, 4, 8}}));
  // A third Enter starts again; a day before the start does too.
  picker.moveDays(-14);
  // The cursor stood on 8 April, and 14 days back is 25 March.
  picker.enter();
  EXPECT_EQ(picker.start(), (CivilDate{2024, 3, 25}));
  EXPECT_EQ(picker.end(), std::nullopt);
  picker.pick({2024, 3, 20});
  EXPECT_EQ(picker.start(), (CivilDate{2024, 3, 20}));

  // The first and last selectable days hold.
  picker.moveDays(-400);
  EXPECT_EQ(picker.cursor(), (CivilDate{2024, 1, 1}));
  picker.moveDays(4000);
  EXPECT_EQ(picker.cursor(), (CivilDate{2025, 1, 1}));
  // The first shown month stops one short of the last selectable one, so that January 2025 fills
  // the second place.
  EXPECT_EQ(picker.shownMonth(), (CivilDate{2024, 12, 1})) << "the last month shows second";
  picker.pick({2025, 1, 2});
  EXPECT_EQ(picker.start(), (CivilDate{2024, 3, 20})) << "outside the days: nothing";
}

TEST(RangePicker, TypedDaysAndTheInitialRange) {
  RangePicker picker({1970, 1, 1}, {2027, 1, 1}, std::pair{CivilDate{2024, 3, 1}, CivilDate{2024, 3, 31}},
                     {2026, 6, 1});
  EXPECT_EQ(picker.cursor(), (CivilDate{2024, 3, 1}));
  EXPECT_EQ(picker.range(), (std::pair{CivilDate{2024, 3, 1}, CivilDate{2024, 3, 31}}));
  EXPECT_FALSE(picker.setTyped(CivilDate{2024, 5, 2}, CivilDate{2024, 5, 1})) << "the end before the start";
  EXPECT_FALSE(picker.setTyped(CivilDate{1969, 5, 2}, CivilDate{2024, 5, 1}));
  EXPECT_FALSE(picker.setTyped(std::nullopt, CivilDate{2024, 5, 1}));
  // A range of a single day is valid, and 29 February is accepted in a leap year.
  EXPECT_TRUE(picker.setTyped(CivilDate{2020, 2, 29}, CivilDate{2020, 2, 29}));
  EXPECT_EQ(picker.shownMonth(), (CivilDate{2020, 2, 1}));
  picker.showMonths(-1);
  EXPECT_EQ(picker.shownMonth(), (CivilDate{2020, 1, 1}));

  EXPECT_EQ(monthTitle(2024, 2), "February 2024");
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(2023, 2), 28);
  EXPECT_EQ(weekdayOf({2024, 4, 1}), 0) << "a Monday";
  // The day before the epoch is day -1, so the weekday has to wrap correctly for negative numbers:
  // a Wednesday, 2 counted from Monday as 0.
  EXPECT_EQ(weekdayOf({1969, 12, 31}), 2);
  // 1900 was no leap year, so this date follows 28 February directly.
  EXPECT_EQ(civilFromDays(daysOf({1900, 3, 1})), (CivilDate{1900, 3, 1}));
}

}  // namespace
}  // namespace ombrel
