/*
 * Turns a capture instant into a numeric day key such as 20240303, and such a key back into a
 * date. With an offset, the shifted milliseconds are floored to days and converted by calendar
 * arithmetic; without one, the device's time zone decides the day. Both paths clamp to years 1 to
 * 9999.
 */
#include "features/calendar/days/capture_day.h"

#include <algorithm>
#include <ctime>

namespace ombrel {

namespace {

constexpr int64_t kDayMs = 86'400'000;
// 0001-01-01T00:00Z and 9999-12-31T23:59:59.999Z.
constexpr int64_t kEarliestMs = -62'135'596'800'000;
constexpr int64_t kLatestMs = 253'402'300'799'999;

// Rounds down where C++ division truncates: -1 ms falls on day -1, 31 December 1969, not on day 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t clampedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  // A sum overflows only when both addends have the same sign, so the sign of a tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &sum)) return a < 0 ? kEarliestMs : kLatestMs;
  return std::clamp(sum, kEarliestMs, kLatestMs);
}

int64_t keyOf(const CivilDate& date) {
  return int64_t{date.year} * 10000 + date.month * 100 + date.day;
}

}  // namespace

CivilDate civilFromDays(int64_t days) {
  // Days to a proleptic Gregorian date over 400-year eras.
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, which puts the leap day last; January and February are 10 and 11
  // and get their year back below.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(year), month, day};
}

int64_t captureDayKey(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  if (tzOffsetMin) {
    int64_t shiftMs = 0;
    if (__builtin_mul_overflow(*tzOffsetMin, int64_t{60'000}, &shiftMs)) {
      shiftMs = *tzOffsetMin < 0 ? kEarliestMs : kLatestMs;
    }
    return keyOf(civilFromDays(floorDiv(clampedSum(captureMs, shiftMs), kDayMs)));
  }
  const int64_t ms = std::clamp(captureMs, kEarliestMs, kLatestMs);
  const std::time_t seconds = static_cast<std::time_t>(floorDiv(ms, 1000));
  std::tm local{};
  // Without a local time, the UTC day stands in.
  if (localtime_r(&seconds, &local) == nullptr) return keyOf(civilFromDays(floorDiv(ms, kDayMs)));
  // The zone may move the very ends a day beyond the range; keep the key's eight digits.
  const int year = std::clamp(local.tm_year + 1900, 1, 9999);
  return keyOf(CivilDate{year, local.tm_mon + 1, local.tm_mday});
}

CivilDate dateOfDayKey(int64_t key) {
  const int64_t year = key / 10000;
  // For 20240303: 202403 - 202400 = 3, the month.
  return CivilDate{static_cast<int>(year), static_cast<int>(key / 100 - year * 100),
                   static_cast<int>(key % 100)};
}

}  // namespace ombrel
