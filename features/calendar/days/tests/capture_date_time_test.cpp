/*
 * Checks that a capture instant becomes the wall clock of its stored offset, or of the device when
 * there is none, and that its date agrees with the day key for the same input.
 */
#include "features/calendar/days/capture_date_time.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdint>
#include <limits>
#include <optional>

#include "features/calendar/days/capture_day.h"

namespace ombrel {
namespace {

// 2023-11-14T22:13:20Z.
constexpr int64_t kInstant = 1'700'000'000'000;

// The offset is in minutes and may cross midnight: 22:13 UTC plus 120 is 00:13 on the 15th, and
// 345 adds 5 h 45 min.
TEST(CaptureDateTime, AStoredOffsetGivesTheWallClockWhereItWasTaken) {
  struct Case {
    std::optional<int64_t> offset;
    const char* wall;
  };
  const Case cases[] = {
      {0, "2023-11-14 22:13:20.000"},
      {120, "2023-11-15 00:13:20.000"},
      {-300, "2023-11-14 17:13:20.000"},
      {345, "2023-11-15 03:58:20.000"},
  };
  for (const Case& c : cases) {
    const QDateTime at = captureDateTime(kInstant, c.offset);
    EXPECT_EQ(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString(), c.wall) << *c.offset;
    // The day it names is the one the day sections file it under.
    const CivilDate day = dateOfDayKey(captureDayKey(kInstant, c.offset));
    EXPECT_EQ(at.date(), QDate(day.year, day.month, day.day)) << *c.offset;
  }
}

TEST(CaptureDateTime, WithoutAnOffsetItIsTheDevicesLocalTime) {
  // One millisecond before a whole second, so a conversion that dropped milliseconds would fail.
  const QDateTime at = captureDateTime(kInstant - 1, std::nullopt);
  EXPECT_EQ(at, QDateTime::fromMSecsSinceEpoch(kInstant - 1));
  EXPECT_EQ(at.time().msec(), 999);
}

// The first case overflows when 60,000 ms are added, the second already when the minutes are
// turned into milliseconds.
TEST(CaptureDateTime, AnOffsetThatOverflowsGivesNoTime) {
  EXPECT_FALSE(captureDateTime(std::numeric_limits<int64_t>::max() - 10, 1).isValid());
  EXPECT_FALSE(captureDateTime(0, std::numeric_limits<int64_t>::max() / 1000).isValid());
}

}  // namespace
}  // namespace ombrel
