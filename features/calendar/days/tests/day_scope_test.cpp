/*
 * Checks in a zone with daylight saving that a day's scope has the right length and that its first
 * and last milliseconds both read back as the same date.
 */
#include "features/calendar/days/day_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using DayZone = testing::ScopedTimeZone;

TEST(CalendarDayScope, RunsFromLocalMidnightToTheNext) {
  DayZone zone("Europe/Berlin");
  struct Case {
    CivilDate date;
    int64_t hours;
  };
  // Berlin's clocks go forward on 31 March and back on 27 October; 31 December makes the end carry
  // into the next year.
  const Case cases[] = {{{2024, 3, 5}, 24}, {{2024, 3, 31}, 23}, {{2024, 10, 27}, 25}, {{2024, 12, 31}, 24}};
  for (const auto& c : cases) {
    auto scope = calendarDayScope(c.date);
    EXPECT_EQ(scope.kind(), TimelineScopeKind::dateRange);
    EXPECT_EQ(*scope.toMs() - *scope.fromMs(), c.hours * 3'600'000) << isoDate(c.date);
    EXPECT_EQ(localDateOf(*scope.fromMs()), c.date);
    EXPECT_EQ(localDateOf(*scope.toMs() - 1), c.date);
  }
  EXPECT_EQ(*calendarDayScope({2024, 3, 5}).fromMs(), 1'709'593'200'000);
  EXPECT_EQ(isoDate({2024, 3, 5}), "2024-03-05");
}

}  // namespace
}  // namespace ombrel
