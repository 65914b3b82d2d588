/*
 * Checks the label texts against literal strings. Zone, shift and day titles need no set-up, while
 * the track spans depend on the process time zone and so run under a scoped one. The same track
 * times are built by span for each case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "features/geotag/matching/geotag_labels.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::geotag::labels_test {

// Two points are enough, as the label reads just the first and last time; the other lists are
// filled to keep the same length.
GpxTrack span(int64_t startMs, int64_t endMs) {
  GpxTrack track;
  for (int64_t ms : {startMs, endMs}) {
    track.times.push_back(ms);
    track.lats.push_back(1);
    track.lons.push_back(1);
    track.eles.push_back(std::nan(""));
    track.segments.push_back(1);
  }
  return track;
}

TEST(GeotagLabels, NameZonesShiftsAndWindows) {
  EXPECT_EQ(zoneLabel(DeviceZone{}), "This device's zone");
  EXPECT_EQ(zoneLabel(FixedZone{0}), "UTC");
  EXPECT_EQ(zoneLabel(FixedZone{345}), "UTC+5:45");
  EXPECT_EQ(zoneLabel(FixedZone{-570}), "UTC-9:30");
  EXPECT_EQ(zoneLabel(FixedZone{840}), "UTC+14");
  EXPECT_EQ(shiftLabel(0), "Right");
  EXPECT_EQ(shiftLabel(-120), "2 h ahead");
  EXPECT_EQ(shiftLabel(15), "15 min behind");
  EXPECT_EQ(minutesLabel(60), "1 h");
  EXPECT_EQ(minutesLabel(30), "30 min");
  EXPECT_EQ(geotagDayTitle(20240603), "Mon, 3 Jun 2024");
  EXPECT_EQ(geotagDayTitle(20231230), "Sat, 30 Dec 2023");
}

TEST(GeotagLabels, TrackSpansOnTheDeviceClock) {
  testing::ScopedTimeZone zone("UTC");
  constexpr int64_t kJune3 = 1717372800000;  // 2024-06-03T00:00Z
  constexpr int64_t kMin = 60'000;
  EXPECT_EQ(trackRangeLabel(span(kJune3 + (9 * 60 + 12) * kMin, kJune3 + (17 * 60 + 40) * kMin)),
            "3 Jun 2024, 09:12 to 17:40");
  // 24 * 60 + 20 minutes is 00:20 on the next day, so the year moves to the second date only.
  EXPECT_EQ(trackRangeLabel(span(kJune3 + (23 * 60 + 50) * kMin, kJune3 + (24 * 60 + 20) * kMin)),
            "3 Jun, 23:50 to 4 Jun 2024, 00:20");
  constexpr int64_t kDec30 = 1703894400000;  // 2023-12-30T00:00Z
  EXPECT_EQ(trackRangeLabel(span(kDec30 + 10 * 60 * kMin, kDec30 + (3 * 24 * 60 + 16 * 60 + 30) * kMin)),
            "30 Dec 2023, 10:00 to 2 Jan 2024, 16:30");
  // The same instants on a device in Berlin.
  testing::ScopedTimeZone berlin("Europe/Berlin");
  // Berlin is two hours ahead of UTC in June: 21:50 and 22:20 UTC fall on either side of local
  // midnight.
  EXPECT_EQ(trackRangeLabel(span(kJune3 + (21 * 60 + 50) * kMin, kJune3 + (22 * 60 + 20) * kMin)),
            "3 Jun, 23:50 to 4 Jun 2024, 00:20");
}

}  // namespace ombrel::geotag::labels_test
