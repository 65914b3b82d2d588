/*
 * Checks the date arithmetic, the choice of rows and covers, and the SQL text without a database.
 * Ranges come from onThisDayRanges in a fixed time zone, and rows are placed by hours from a
 * range's start or end, so the expected values follow from the same local midnights.
 */
#include "features/calendar/today/on_this_day.h"

#include <gtest/gtest.h>

#include "testing/src/scoped_time_zone.h"

namespace ombrel::today_test {

constexpr int64_t kHour = 3'600'000;

TEST(OnThisDayRanges, LeapDaysAndYearEnds) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  // Of the years 2023 down to 2015 only 2020 and 2016 have a 29 February.
  const auto leap = onThisDayRanges({2024, 2, 29}, 2015);
  ASSERT_EQ(leap.size(), 2u);
  EXPECT_EQ(leap[0].year, 2020);
  EXPECT_EQ(leap[1].year, 2016);

  // 28 February of a common year takes in the 29th of leap years.
  const auto eve = onThisDayRanges({2025, 2, 28}, 2020);
  // One range each for 2024 down to 2020, so index 4 is the leap year 2020.
  ASSERT_EQ(eve.size(), 5u);
  EXPECT_EQ(eve[4].year, 2020);
  EXPECT_EQ(eve[4].startMs, localMidnight(2020, 2, 28));
  EXPECT_EQ(eve[4].endMs, localMidnight(2020, 3, 1));
  EXPECT_EQ(eve[4].endMs - eve[4].startMs, 48 * kHour);
  EXPECT_EQ(onThisDayTitle({2020, 5, 3, "a", eve[4].startMs, eve[4].endMs}), "28 and 29 Feb 2020");
  // 28 February of a leap year is that day alone.
  const auto leapEve = onThisDayRanges({2024, 2, 28}, 2020);
  EXPECT_EQ(leapEve.back().endMs - leapEve.back().startMs, 24 * kHour);
  EXPECT_EQ(onThisDayTitle({2020, 4, 1, "a", leapEve.back().startMs, leapEve.back().endMs}), "28 Feb 2020");

  // The end is asked for as 32 December 2023 and must come out as 1 January 2024.
  const auto silvester = onThisDayRanges({2024, 12, 31}, 2023);
  ASSERT_EQ(silvester.size(), 1u);
  EXPECT_EQ(silvester[0].endMs, localMidnight(2024, 1, 1));
  // The first year is today's own, and ranges start one year earlier, so there are none.
  EXPECT_TRUE(onThisDayRanges({2024, 6, 1}, 2024).empty());
}

TEST(OnThisDayRanges, FirstYear) {
  testing::ScopedTimeZone zone("UTC");
  // 10:00 on 1 January: 14 hours earlier is the year before.
  EXPECT_EQ(onThisDayFirstYear(localMidnight(2010, 1, 1) + 10 * kHour), 2009);
  // Fourteen hours before 15:00 is 01:00 on the same day, so the year stays 2010.
  EXPECT_EQ(onThisDayFirstYear(localMidnight(2010, 1, 1) + 15 * kHour), 2010);
  EXPECT_EQ(onThisDayFirstYear(localMidnight(1850, 6, 1)), 1900);
  // The smallest possible time must not overflow when the 14 hours are taken off.
  EXPECT_EQ(onThisDayFirstYear(INT64_MIN), 1900);
}

TEST(OnThisDayYears, OwnClockRowsAndCovers) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const auto ranges = onThisDayRanges({2024, 6, 3}, 2020);
  const YearRange& y2020 = ranges.back();
  ASSERT_EQ(y2020.year, 2020);
  // 23:30 on 3 June 2020 at UTC-3 (five hours behind Berlin's +2) is 04:30 on the 4th in Berlin.
  const int64_t lateWest = y2020.endMs + 4 * kHour + 30 * 60'000;
  std::vector<OnThisDayRow> rows{
      {2020, "west", lateWest, -180, false},
      {2020, "west-no-offset", lateWest, std::nullopt, false},
      {2020, "fav-morning", y2020.startMs + 8 * kHour, std::nullopt, true},
      {2020, "evening", y2020.startMs + 20 * kHour, std::nullopt, false},
      {2021, "b", ranges[2].startMs + kHour, std::nullopt, false},
      {2021, "a", ranges[2].startMs + kHour, std::nullopt, false},
      {2021, "offset-out", ranges[2].startMs + kHour, 1'000'000, false},
      {1999, "no range", 0, std::nullopt, false},
  };
  const auto years = onThisDayYears(ranges, rows, 2024);
  // Ranges exist for 2023 to 2020, but 2023 and 2022 have no rows and get no tile; the 1999 row
  // has no range and is ignored.
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].year, 2021);
  EXPECT_EQ(years[0].yearsAgo, 3);
  // Rows a and b count; offset-out lies in the range but its offset is beyond 1440 minutes. The
  // equal times of a and b leave the cover to the smaller id.
  EXPECT_EQ(years[0].count, 2);
  EXPECT_EQ(years[0].coverId, "a");
  // The row west counts by its own clock, while west-no-offset, at the same instant, falls on the
  // 4th.
  EXPECT_EQ(years[1].count, 3);
  EXPECT_EQ(years[1].coverId, "fav-morning");
  EXPECT_EQ(years[1].startMs, y2020.startMs);
}

TEST(OnThisDaySql, OneValuesRowPerRange) {
  const std::string sql = onThisDaySql(2);
  EXPECT_NE(sql.find("VALUES (?, ?, ?), (?, ?, ?))"), std::string::npos);
  EXPECT_NE(sql.find("INDEXED BY files_grid"), std::string::npos);
}

}  // namespace ombrel::today_test
