/*
 * Turns dates into spans of the device's local time and back: a day's scope runs from one local
 * midnight to the next, and an instant's date comes from the day key taken without an offset.
 */
#include "features/calendar/days/day_scope.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ombrel {

namespace {

int64_t localMidnightMs(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;  // mktime carries day + 1 into the next month or year
  // -1 makes mktime work out daylight saving for that date; a fixed 0 would shift midnights in
  // summer time by an hour.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

}  // namespace

CivilDate localDateOf(int64_t ms) {
  const int64_t key = captureDayKey(ms, std::nullopt);
  return dateOfDayKey(key);
}

TimelineScope calendarDayScope(const CivilDate& date) {
  return TimelineScope::dateRange(localMidnightMs(date.year, date.month, date.day),
                                  localMidnightMs(date.year, date.month, date.day + 1));
}

std::string isoDate(const CivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", std::clamp(date.year, 0, 9999), date.month, date.day);
  return text;
}

}  // namespace ombrel
