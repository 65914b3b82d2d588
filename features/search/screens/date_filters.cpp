/*
 * Converts between the millisecond bounds of a date filter and local calendar days, and builds
 * labels, year choices and picker limits from them. A range runs from the local midnight of its
 * first day up to, but not including, the midnight after its last day. Days are stepped on the
 * calendar, not by adding 24 hours, so days with a clock change come out right.
 */
#include "features/search/screens/date_filters.h"

#include <algorithm>
#include <ctime>

namespace ombrel {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down for times before 1970 as well, where plain division would round toward zero: -1 ms
// gives second -1, not 0.
int64_t floorSeconds(int64_t ms) {
  return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

}  // namespace

CivilDate localDayOf(int64_t epochMs) {
  const auto seconds = static_cast<time_t>(floorSeconds(epochMs));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return civilFromDays(floorSeconds(epochMs) / 86'400);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int64_t localMidnightOf(const CivilDate& day) {
  std::tm local{};
  local.tm_year = day.year - 1900;
  local.tm_mon = day.month - 1;
  local.tm_mday = day.day;
  // Lets mktime find out whether summer time applies on that day. It also carries days outside the
  // month, which callers rely on: 32 December becomes 1 January.
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  return static_cast<int64_t>(seconds) * 1000;
}

// Expects a midnight as the end. For 1 January 2025 it asks for day 0 of January, which is 31
// December 2024, and reads the date at noon, where a shift of an hour cannot change the day.
CivilDate lastIncludedDay(int64_t endMs) {
  const auto day = localDayOf(endMs);
  return localDayOf(localMidnightOf(CivilDate{day.year, day.month, day.day - 1}) + 12 * 3'600'000);
}

bool sameDay(int64_t a, int64_t b) {
  return localDayOf(a) == localDayOf(b);
}

std::string dayText(const CivilDate& day) {
  return std::to_string(day.day) + " " + kMonths[std::clamp(day.month, 1, 12) - 1] + " " +
         std::to_string(day.year);
}

bool dayBefore(const CivilDate& a, const CivilDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

std::string dateFilterLabel(std::optional<int64_t> startMs, std::optional<int64_t> endMs) {
  if (!startMs && !endMs) return "Date";
  if (startMs && endMs) {
    const auto first = localDayOf(*startMs);
    const auto last = lastIncludedDay(*endMs);
    // A full calendar year is shown as the year alone, such as "2024".
    if (first.month == 1 && first.day == 1 && last.month == 12 && last.day == 31 && first.year == last.year)
      return std::to_string(first.year);
    return dayText(first) + " to " + dayText(last);
  }
  if (startMs) return "From " + dayText(localDayOf(*startMs));
  return "Until " + dayText(lastIncludedDay(*endMs));
}

std::vector<int> offeredYears(std::optional<int64_t> firstMs, std::optional<int64_t> lastMs) {
  std::vector<int> years;
  if (!firstMs || !lastMs) return years;
  const int first = localDayOf(*firstMs).year;
  // Newest year first; the list is empty when the last photo lies in an earlier year than the
  // first.
  for (int year = localDayOf(*lastMs).year; year >= first; --year)
    years.push_back(year);
  return years;
}

std::pair<int64_t, int64_t> yearRange(int year) {
  return {localMidnightOf({year, 1, 1}), localMidnightOf({year + 1, 1, 1})};
}

bool yearSelected(int year, std::optional<int64_t> startMs, std::optional<int64_t> endMs) {
  const auto [start, end] = yearRange(year);
  // Both bounds must match to the millisecond; an unset bound matches no year.
  return startMs == start && endMs == end;
}

RangePickerDays rangePickerDays(const std::vector<int>& years, std::optional<int64_t> startMs,
                                std::optional<int64_t> endMs, int thisYear) {
  RangePickerDays days;
  if (startMs && endMs) days.initial = std::pair{localDayOf(*startMs), lastIncludedDay(*endMs)};
  int firstYear = years.empty() ? 1970 : *std::min_element(years.begin(), years.end());
  int lastYear = thisYear + 1;
  if (!years.empty()) lastYear = std::max(lastYear, *std::max_element(years.begin(), years.end()) + 1);
  // Widens the limits so that a range already chosen lies inside them: an end in 2030 moves the
  // last year to 2031.
  if (days.initial) {
    firstYear = std::min(firstYear, days.initial->first.year);
    lastYear = std::max(lastYear, days.initial->second.year + 1);
  }
  days.first = {firstYear, 1, 1};
  days.last = {lastYear, 1, 1};
  return days;
}

std::pair<int64_t, int64_t> pickedRange(const CivilDate& first, const CivilDate& last) {
  // The inverse of lastIncludedDay: the end is the midnight after the last picked day, so that day
  // is included whole.
  return {localMidnightOf(first), localMidnightOf({last.year, last.month, last.day + 1})};
}

}  // namespace ombrel
