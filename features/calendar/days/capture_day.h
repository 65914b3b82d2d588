#pragma once

#include <cstdint>
#include <optional>

namespace ombrel {

// A calendar date as year, month (1-12) and day (1-31).
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  bool operator==(const CivilDate&) const = default;
};

// The key of a capture's calendar day, year * 10000 + month * 100 + day: the date on the clock where the
// photo was taken when its offset is known, else in the device's time zone. Times beyond the years
// 1-9999 (only damaged records have them) fall on the nearest end of that range, so every key has eight
// digits and splits back into its date.
int64_t captureDayKey(int64_t captureMs, std::optional<int64_t> tzOffsetMin);

// The date of a key made by captureDayKey.
CivilDate dateOfDayKey(int64_t key);

// The UTC date of a day counted from 1970-01-01 (negative before it).
CivilDate civilFromDays(int64_t days);

}  // namespace ombrel
