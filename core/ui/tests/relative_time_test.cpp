/*
 * Checks how a past moment is worded at the edges of each unit, and how days are counted between
 * two moments. A fake clock or an explicit "now" in milliseconds fixes the present. Dates are
 * built in local time, because both the date form and the day count go by the local calendar.
 */
#include "core/ui/relative_time.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

TEST(RelativeTimeTest, BoundariesOfEachUnit) {
  testing::FakeClock clock;
  const int64_t now = clock.nowMs();
  // Most rows sit on either side of a boundary. At 45 s the minutes start but are rounded down,
  // hence "0 min ago". The negative age is a moment in the future.
  const struct {
    int64_t agoMs;
    const char* text;
  } cases[] = {
      {-60'000, "just now"},          {0, "just now"},
      {44'900, "just now"},           {45'000, "0 min ago"},
      {60'000, "1 min ago"},          {59 * 60'000 + 59'000, "59 min ago"},
      {60 * 60'000, "1 h ago"},       {23 * 3'600'000 + 59 * 60'000, "23 h ago"},
      {24 * 3'600'000, "yesterday"},  {47 * 3'600'000 + 59 * 60'000, "yesterday"},
      {48 * 3'600'000, "2 days ago"}, {6 * 86'400'000 + 23 * 3'600'000, "6 days ago"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relativeTime(now - c.agoMs, clock), c.text) << c.agoMs;
}

TEST(RelativeTimeTest, AWeekOrMoreShowsTheLocalDate) {
  const QDateTime moment(QDate(2025, 3, 3), QTime(12, 0));
  const int64_t momentMs = moment.toMSecsSinceEpoch();
  // The month name comes from the same default locale, so the test does not depend on the language
  // of the machine.
  const std::string expected = "3 " + QLocale().monthName(3, QLocale::ShortFormat).toStdString() + " 2025";
  EXPECT_EQ(relativeTime(momentMs, momentMs + 7 * 86'400'000LL), expected);
}

TEST(DaysBetweenTest, CountsLocalDatesNotHours) {
  const auto at = [](int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
  };
  // Two minutes across midnight count as 1, or -1 when swapped. From 29 March 12:00 to 31 March
  // 00:30 is 36.5 hours, or 35.5 where the clock jumps, so dividing by 24 would give 1 and not 2.
  const struct {
    int64_t a;
    int64_t b;
    int64_t days;
  } cases[] = {
      {at(2025, 3, 3, 0, 1), at(2025, 3, 3, 23, 59), 0},
      {at(2025, 3, 3, 23, 59), at(2025, 3, 4, 0, 1), 1},
      {at(2025, 3, 4, 0, 1), at(2025, 3, 3, 23, 59), -1},
      // Across the spring and autumn changes of summer time where the local zone has them.
      {at(2025, 3, 29, 12, 0), at(2025, 3, 31, 0, 30), 2},
      {at(2025, 10, 25, 23, 30), at(2025, 10, 27, 0, 10), 2},
      {at(2024, 12, 31, 22, 0), at(2025, 1, 1, 1, 0), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(daysBetween(c.a, c.b), c.days) << c.a << " " << c.b;
}

}  // namespace
}  // namespace ombrel
