/*
 * Tests the matching of times to tracks, the reading of camera clocks and the offered choices.
 * Tracks are written as points in minutes from a fixed start, and trackOf turns them into the
 * parallel lists fixFor reads. The zone tests change the TZ variable of the whole process, so they
 * sit in a fixture that puts it back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>

#include "features/geotag/matching/geotag_matching.h"

namespace ombrel::geotag::matching_test {

constexpr int64_t kMin = 60'000;
constexpr int64_t kT0 = 1717228800000;  // 2024-06-01T08:00:00Z

struct Pt {
  int64_t minute;
  double lat;
  double lon;
  // NaN is how a track marks a missing elevation; fixFor turns it into an empty one.
  double ele = std::nan("");
  int32_t segment = 1;
};

std::shared_ptr<const GpxTrack> trackOf(const std::vector<Pt>& points) {
  auto track = std::make_shared<GpxTrack>();
  for (const auto& p : points) {
    track->times.push_back(kT0 + p.minute * kMin);
    track->lats.push_back(p.lat);
    track->lons.push_back(p.lon);
    track->eles.push_back(p.ele);
    track->segments.push_back(p.segment);
  }
  return track;
}

// Leaves zone and clock shift at their defaults, which fixFor does not read.
GeotagSettings mode(GeotagMode m, int windowMin = 5) {
  return GeotagSettings{}.copyWith(std::nullopt, std::nullopt, windowMin, m);
}

struct FixCase {
  const char* what;
  std::vector<Pt> points;
  int64_t atMs;  // from kT0
  GeotagSettings settings;
  std::optional<GeotagFix> fix;
};

TEST(GeotagFixFor, MatchesByModeAndWindow) {
  // The 10 minute gap is twice the default window, so only the exact middle is within 5 minutes of
  // both points. At minute 6 the first is too far and the second, 4 minutes off, is taken as it
  // is.
  const std::vector<Pt> tenApart{{0, 10, 20, 100}, {10, 20, 40, 200}};
  const std::vector<FixCase> cases{
      {"3 min before the first point", tenApart, -3 * kMin, mode(GeotagMode::between),
       GeotagFix{10, 20, 100}},
      {"3 min before, nearest", tenApart, -3 * kMin, mode(GeotagMode::nearest), GeotagFix{10, 20, 100}},
      {"one window before the start", tenApart, -5 * kMin, mode(GeotagMode::nearest), GeotagFix{10, 20, 100}},
      {"a millisecond more", tenApart, -5 * kMin - 1, mode(GeotagMode::nearest), std::nullopt},
      {"exactly at a point, between", tenApart, 0, mode(GeotagMode::between, 10), GeotagFix{10, 20, 100}},
      {"exactly at a point, nearest", tenApart, 10 * kMin, mode(GeotagMode::nearest), GeotagFix{20, 40, 200}},
      {"6 of 10 minutes, window 5", tenApart, 6 * kMin, mode(GeotagMode::between), GeotagFix{20, 40, 200}},
      {"halfway, window 5", tenApart, 5 * kMin, mode(GeotagMode::between), GeotagFix{15, 30, 150}},
      {"halfway, nearest: the point before wins the tie", tenApart, 5 * kMin, mode(GeotagMode::nearest),
       GeotagFix{10, 20, 100}},
      {"between segments",
       {{0, 10, 20, 1, 1}, {4, 20, 40, 1, 2}},
       3 * kMin,
       mode(GeotagMode::between),
       GeotagFix{20, 40, 1}},
      {"across the 180th meridian",
       {{0, 0, 179}, {4, 0, -179}},
       3 * kMin,
       mode(GeotagMode::between),
       GeotagFix{0, -179.5, std::nullopt}},
      {"one elevation missing",
       {{0, 0, 10, 5}, {4, 0, 20}},
       2 * kMin,
       mode(GeotagMode::between),
       GeotagFix{0, 15, std::nullopt}},
      {"too far from both", tenApart, 30 * kMin, mode(GeotagMode::between), std::nullopt},
  };
  // Fixes are compared exactly, without a tolerance, so the points are chosen to give results that
  // doubles hold exactly.
  for (const auto& c : cases)
    EXPECT_EQ(fixFor({trackOf(c.points)}, kT0 + c.atMs, c.settings), c.fix) << c.what;
}

TEST(GeotagFixFor, TheCloserTrackWinsAndTheFirstOnATie) {
  const auto first = trackOf({{0, 1, 1}});
  const auto second = trackOf({{2, 2, 2}});
  const auto same = trackOf({{0, 3, 3}});
  const auto nearest = mode(GeotagMode::nearest);
  // The second track has a point at this very minute, while the first is 2 minutes off, so the
  // order of the tracks does not decide.
  EXPECT_EQ(fixFor({first, second}, kT0 + 2 * kMin, nearest)->lat, 2);
  EXPECT_EQ(fixFor({first, same}, kT0, nearest)->lat, 1);
  EXPECT_EQ(fixFor({same, first}, kT0, nearest)->lat, 3);
  // An empty track has no start or end to compare and must be passed over without hiding the one
  // after it.
  EXPECT_EQ(fixFor({std::make_shared<GpxTrack>(), first}, kT0, nearest)->lat, 1);
}

// Runs each test in Berlin time, which has both a summer and a winter offset to check.
class GeotagZones : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Copied into a string, because the pointer from getenv may not outlive the setenv below. An
    // unset variable is remembered as such and unset again afterwards.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the new TZ value; the same is needed after restoring it.
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(GeotagZones, ReadTheWallClockAndShiftIt) {
  const int64_t noonWall = kT0 + 4 * 60 * kMin;  // 2024-06-01 12:00 on the camera's clock
  // 12:00 at 5:30 east of UTC is 06:30 UTC, 90 minutes before the 08:00 of kT0.
  EXPECT_EQ(CameraZone(FixedZone{330}).utcMs(noonWall), kT0 - 90 * kMin);    // 06:30 UTC
  EXPECT_EQ(CameraZone(DeviceZone{}).utcMs(noonWall), kT0 + 2 * 60 * kMin);  // Berlin summer time
  EXPECT_EQ(deviceWallMs(kT0 + 2 * 60 * kMin), noonWall);
  // Winter: one hour east of UTC.
  EXPECT_EQ(CameraZone(DeviceZone{}).utcMs(1704110400000), 1704110400000 - 60 * kMin);

  // The odd milliseconds show that they survive the way to the wall clock and back, though the C
  // library works in whole seconds.
  const int64_t stored = kT0 + 123;
  GeotagShot local{"a", deviceWallMs(stored), std::nullopt};
  GeotagShot zoned{"b", std::nullopt, stored};
  const GeotagSettings device;
  EXPECT_EQ(trackTime(local, device), stored);
  const auto behind = device.copyWith(FixedZone{-600}, 10);
  EXPECT_EQ(trackTime(zoned, behind), stored + 10 * kMin);
  // The wall clock is now read as 10 hours west of UTC, which adds 600 minutes, and the camera's
  // 10 minutes behind come on top. The zoned shot above gets the 10 minutes alone.
  EXPECT_EQ(trackTime(local, behind), deviceWallMs(stored) + 600 * kMin + 10 * kMin);
}

TEST(GeotagChoices, OfferTheListedValues) {
  // The device's zone and 37 fixed offsets; index 24 below pins their order.
  EXPECT_EQ(zoneChoices().size(), 38u);
  EXPECT_TRUE(zoneChoices().front().isDevice());
  EXPECT_EQ(zoneChoices()[24].offsetMin(), 345);
  EXPECT_EQ(CameraZone(FixedZone{60}), CameraZone(FixedZone{60}));
  EXPECT_NE(CameraZone(FixedZone{0}), CameraZone(DeviceZone{}));
  EXPECT_EQ(std::hash<CameraZone>()(FixedZone{60}), std::hash<CameraZone>()(FixedZone{60}));
  EXPECT_EQ(toString(GeotagMode::between), "GeotagMode.between");
}

}  // namespace ombrel::geotag::matching_test
