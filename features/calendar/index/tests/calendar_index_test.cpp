/*
 * Builds indexes from small handmade stamp lists and checks sums, order, covers and the ids behind
 * a day. Since stamps without an offset fall on the device's date, the tests with stamps fix the
 * zone first.
 */
#include "features/calendar/index/calendar_index.h"

#include <gtest/gtest.h>

#include "features/calendar/days/day_scope.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::calendar_test {

constexpr int64_t kHourMs = 3'600'000;
// 2024-03-15T12:00Z.
constexpr int64_t kMarch15 = 1'710'504'000'000;

CaptureStamps stampsOf(std::vector<CaptureStamp> list) {
  return std::make_shared<const std::vector<CaptureStamp>>(std::move(list));
}

TEST(CalendarIndex, EmptyHasNoMonths) {
  const auto index = CalendarIndex::fromStamps(stampsOf({}));
  // Compares a built index with the shared empty one, so both must agree in total, years and
  // positions.
  EXPECT_EQ(index, CalendarIndex::empty());
  EXPECT_EQ(index.total(), 0);
  EXPECT_FALSE(index.newestMonth());
  EXPECT_FALSE(index.oldestMonth());
  EXPECT_EQ(index.month(2024, 3), nullptr);
}

// The two January stamps have the same time, so only their place in the list makes jan-b the
// cover.
TEST(CalendarIndex, SumsDaysMonthsAndYearsNewestFirstWithFirstStampCovers) {
  testing::ScopedTimeZone zone("UTC");
  // March 2023 and January 2024, in the stream's order: newest first, ties by id.
  const auto index = CalendarIndex::fromStamps(stampsOf({
      {"jan-b", 1'704'110'400'000, 0},  // 2024-01-01T12:00Z
      {"jan-a", 1'704'110'400'000, 0},
      {"mar-late", kMarch15 - 365 * 24 * kHourMs + kHourMs, 0},
      {"mar-early", kMarch15 - 365 * 24 * kHourMs, 0},
      {"mar-first", kMarch15 - 379 * 24 * kHourMs, 0},
  }));
  EXPECT_EQ(index.total(), 5);
  ASSERT_EQ(index.years().size(), 2u);
  EXPECT_EQ(index.years()[0].year, 2024);
  EXPECT_EQ(index.years()[1].year, 2023);
  EXPECT_EQ(index.newestMonth(), (std::pair{2024, 1}));
  EXPECT_EQ(index.oldestMonth(), (std::pair{2023, 3}));
  const CalendarMonth* jan = index.month(2024, 1);
  ASSERT_NE(jan, nullptr);
  EXPECT_EQ(jan->coverId, "jan-b");
  EXPECT_EQ(jan->day(1)->count, 2);
  const CalendarMonth* march = index.month(2023, 3);
  ASSERT_NE(march, nullptr);
  EXPECT_EQ(march->count, 3);
  EXPECT_EQ(march->coverId, "mar-late");
  ASSERT_EQ(march->days.size(), 2u);
  // 365 days before 15 March 2024 is 16 March 2023, because 29 February 2024 lies between; 379
  // days before is the 2nd.
  EXPECT_EQ(march->days[0].first, 16);
  EXPECT_EQ(march->days[1].first, 2);
  EXPECT_EQ(index.idsOf(*march->day(16)), (std::vector<std::string>{"mar-late", "mar-early"}));
  EXPECT_EQ(index.year(2023)->count, 3);
}

// One list mixes all three kinds of clock, which shows that the date is chosen per stamp and not
// per list.
TEST(CalendarIndex, DaysOnTheCaptureClock) {
  testing::ScopedTimeZone zone("America/New_York");
  // 23:30Z with +120 is the next day; without an offset New York's date; -1 ms with offset 0 is 1969.
  const int64_t lateUtc = kMarch15 + 11 * kHourMs + 30 * 60'000;
  const auto index = CalendarIndex::fromStamps(
      stampsOf({{"east", lateUtc, 120}, {"local", lateUtc, std::nullopt}, {"before", -1, 0}}));
  EXPECT_NE(index.month(2024, 3)->day(16), nullptr);
  EXPECT_NE(index.month(2024, 3)->day(15), nullptr);
  EXPECT_NE(index.month(1969, 12)->day(31), nullptr);
}

// The h = 3 stamp is 03:00 UTC on 4 June: 23:00 on the 3rd at -240, but 05:00 on the 4th in
// Berlin. It counts for the 3rd.
TEST(CalendarIndex, ATravellersDayOpensTheCountedPhotos) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  // 20:00-23:00 on 3 June in New York (-240) is 02:00-05:00 on 4 June in Berlin.
  const int64_t june4MidnightUtc = 1'717'459'200'000;
  std::vector<CaptureStamp> list;
  for (int h = 3; h >= 1; --h)
    list.push_back({"ny" + std::to_string(h), june4MidnightUtc + h * kHourMs, -240});
  const auto index = CalendarIndex::fromStamps(stampsOf(list));
  const CalendarDay* day = index.month(2024, 6)->day(3);
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->count, 3);
  EXPECT_EQ(index.idsOf(*day), (std::vector<std::string>{"ny3", "ny2", "ny1"}));
  // Berlin's own 3 June ends at 22:00 UTC, before the first of these photos. Opening the day by
  // this time range would therefore show none of them, which is why a day's ids come from the
  // index.
  const auto local = calendarDayScope(CivilDate{2024, 6, 3});
  for (const auto& s : list) {
    EXPECT_FALSE(s.captureMs >= *local.fromMs() && s.captureMs < *local.toMs()) << s.id;
  }
}

// 2,000 stamps is the size from which the provider uses a worker; here fromStamps runs directly,
// so only its result is tested.
TEST(CalendarIndex, WorkerSizedListsBuildEqualIndexes) {
  testing::ScopedTimeZone zone("UTC");
  std::vector<CaptureStamp> list;
  // Steps of 7 hours put three or four stamps on most days, so the days have uneven counts.
  for (int i = 2000; i > 0; --i)
    list.push_back({"f" + std::to_string(i), i * 7 * kHourMs, std::nullopt});
  const auto full = CalendarIndex::fromStamps(stampsOf(list));
  // Drops the oldest stamp. The full index is unaffected, since stampsOf was given a copy of the
  // list.
  list.pop_back();
  const auto shorter = CalendarIndex::fromStamps(stampsOf(list));
  EXPECT_EQ(full.total(), 2000);
  EXPECT_EQ(shorter.total(), 1999);
  int sum = 0;
  for (const auto& y : full.years())
    sum += y.count;
  EXPECT_EQ(sum, 2000);
  // Two builds from separate copies of the list must be equal, so equality can't depend on which
  // list object they hold.
  EXPECT_EQ(CalendarIndex::fromStamps(stampsOf(list)), shorter);
}

}  // namespace ombrel::calendar_test
