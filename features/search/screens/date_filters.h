#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/calendar/days/capture_day.h"

namespace ombrel {

// Local calendar days of the date filter, in this device's time zone.
CivilDate localDayOf(int64_t epochMs);
// Local midnight at the start of a day; a day whose midnight a clock change skips starts when it begins.
// Fields out of range roll over (the 32nd of January is the 1st of February).
int64_t localMidnightOf(const CivilDate& day);
// The local day before the day of an exclusive end.
CivilDate lastIncludedDay(int64_t endMs);
bool sameDay(int64_t a, int64_t b);
// "d MMM yyyy" in English: "1 Mar 2024".
std::string dayText(const CivilDate& day);
bool dayBefore(const CivilDate& a, const CivilDate& b);

// "Date", the year alone for exactly one calendar year, "From 1 Mar 2024", "Until 31 Mar 2024" or
// "1 Mar 2024 to 31 Mar 2024".
std::string dateFilterLabel(std::optional<int64_t> startMs, std::optional<int64_t> endMs);

// What the date sheet offers: the local years from the last capture's down to the first's; none without
// both capture times.
std::vector<int> offeredYears(std::optional<int64_t> firstMs, std::optional<int64_t> lastMs);
// Local midnight of 1 January of the year and of the next.
std::pair<int64_t, int64_t> yearRange(int year);
bool yearSelected(int year, std::optional<int64_t> startMs, std::optional<int64_t> endMs);

// The range picker's days: the initial range (both current bounds set), and the first and last
// selectable days.
struct RangePickerDays {
  std::optional<std::pair<CivilDate, CivilDate>> initial;
  CivilDate first;
  CivilDate last;
  bool operator==(const RangePickerDays&) const = default;
};
RangePickerDays rangePickerDays(const std::vector<int>& years, std::optional<int64_t> startMs,
                                std::optional<int64_t> endMs, int thisYear);
// Local midnight of the first day and of the day after the last.
std::pair<int64_t, int64_t> pickedRange(const CivilDate& first, const CivilDate& last);

}  // namespace ombrel
