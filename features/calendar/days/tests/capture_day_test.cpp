/*
 * Checks day keys against a table of instants, offsets and device zones, then checks separately
 * that keys and day counts turn back into dates. The table covers both sources of the clock, times
 * before 1970, and input so large that the key must stop at the first or last date of the range.
 */
#include "features/calendar/days/capture_day.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using ZoneScope = testing::ScopedTimeZone;

struct DayCase {
  const char* name;
  const char* zone;
  int64_t captureMs;
  std::optional<int64_t> tzOffsetMin;
  int64_t key;
};

// 2024-03-06T04:30Z is 23:30 on the 5th at UTC-05:00.
constexpr int64_t kLateEvening = 1'709'699'400'000;

// Offsets need not be realistic. 1,000,000 minutes are 694 days and 10:40 h, which lands on
// 1971-11-26; the negative one floors to 695 days before the epoch, 1968-02-06. The last four rows
// exceed the range and expect its ends, not a wrapped value.
TEST(CaptureDayKey, DatesOnTheCaptureClock) {
  const DayCase cases[] = {
      {"own offset west of UTC", "UTC", kLateEvening, -300, 20240305},
      {"own offset wins over the device zone", "Asia/Tokyo", kLateEvening, -300, 20240305},
      {"device zone without an offset", "America/New_York", kLateEvening, std::nullopt, 20240305},
      {"device zone east of UTC", "Asia/Tokyo", kLateEvening, std::nullopt, 20240306},
      {"epoch", "UTC", 0, std::nullopt, 19700101},
      {"epoch with an offset", "UTC", 0, 0, 19700101},
      {"before 1970 floors to the earlier day", "UTC", -1, 0, 19691231},
      {"before 1970 in the device zone", "UTC", -1, std::nullopt, 19691231},
      {"leap day", "UTC", 1'709'164'800'000, 0, 20240229},
      {"huge positive offset", "UTC", 0, 1'000'000, 19711126},
      {"huge negative offset", "UTC", 0, -1'000'000, 19680206},
      {"largest time", "UTC", std::numeric_limits<int64_t>::max(), std::nullopt, 99991231},
      {"smallest time", "UTC", std::numeric_limits<int64_t>::min(), std::nullopt, 10101},
      {"overflowing offset", "UTC", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
       99991231},
      {"underflowing offset", "UTC", 0, std::numeric_limits<int64_t>::min(), 10101},
  };
  for (const auto& c : cases) {
    // Set per case, as the rows without an offset depend on the device zone.
    ZoneScope zone(c.zone);
    EXPECT_EQ(captureDayKey(c.captureMs, c.tzOffsetMin), c.key) << c.name;
  }
}

TEST(CaptureDayKey, KeysSplitBackIntoTheirDate) {
  EXPECT_EQ(dateOfDayKey(20240305), (CivilDate{2024, 3, 5}));
  // The lowest key: 1 * 10000 + 1 * 100 + 1 = 10101.
  EXPECT_EQ(dateOfDayKey(10101), (CivilDate{1, 1, 1}));
  EXPECT_EQ(civilFromDays(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civilFromDays(19'787), (CivilDate{2024, 3, 5}));
}

}  // namespace
}  // namespace ombrel
