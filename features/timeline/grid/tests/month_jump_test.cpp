#include "features/timeline/grid/month_jump.h"

#include <gtest/gtest.h>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Days, newest first: 2024-06-20, 2024-06-02, 2024-03-05, 2023-12-24, 2023-10-01.
TimelineSnapshot::Ptr days() {
  return TimelineSnapshot::fromEntries(
      listOf({entry("j20", utcMs(2024, 6, 20)), entry("j20b", utcMs(2024, 6, 20, 9)),
              entry("j02", utcMs(2024, 6, 2)), entry("m05", utcMs(2024, 3, 5)),
              entry("d24", utcMs(2023, 12, 24)), entry("o01", utcMs(2023, 10, 1))}),
      IsoDayTexts());
}

TEST(MonthJump, LandsOnTheNearestMonthWithPhotos) {
  ZoneScope zone("UTC");
  auto snapshot = days();
  struct Case {
    YearMonth picked;
    int section;
  };
  const Case cases[] = {
      {{2024, 6}, 0},   // the month's newest day
      {{2024, 3}, 2},   // exact
      {{2024, 5}, 0},   // June is one month away, March two
      {{2024, 4}, 2},   // March is nearer
      {{2025, 1}, 0},   // newer than everything
      {{2020, 1}, 4},   // older than everything
      {{2023, 11}, 4},  // December and October one away each: the older one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sectionForMonth(snapshot->sections(), c.picked), c.section)
        << c.picked.year << "-" << c.picked.month;
  }
  EXPECT_EQ(sectionForMonth({}, {2024, 1}), -1);
}

TEST(MonthJump, MonthsMapToTheirNewestPhoto) {
  ZoneScope zone("UTC");
  auto months = monthsWithPhotos(*days());
  EXPECT_EQ(months.at(2024).at(6), "j20");
  EXPECT_EQ(months.at(2024).at(3), "m05");
  EXPECT_EQ(months.at(2023).size(), 2u);
}

}  // namespace
}  // namespace ombrel
