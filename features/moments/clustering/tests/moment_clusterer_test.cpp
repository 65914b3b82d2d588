#include "features/moments/clustering/moment_clusterer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "features/places/places/place_index.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::moments_test {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
// 2025-06-14T00:00Z.
constexpr int64_t kJune14 = 1'749'859'200'000;

Stamp at(const std::string& id, int64_t ms, std::optional<double> lat = std::nullopt,
         std::optional<double> lon = std::nullopt) {
  return Stamp(id, ms, 0, lat, lon);
}

std::vector<size_t> sizesOf(const std::vector<Moment>& moments) {
  std::vector<size_t> sizes;
  for (const auto& m : moments)
    sizes.push_back(m.fileIds.size());
  return sizes;
}

// A stamp per day at the home cell, for `days` days before `untilMs`.
std::vector<Stamp> homeDays(int days, int64_t untilMs) {
  std::vector<Stamp> stamps;
  for (int d = days; d >= 1; --d)
    stamps.push_back(at("h" + std::to_string(d), untilMs - d * kDay, 52.52, 13.40));
  return stamps;
}

TEST(MomentStamp, DropsUnusablePositions) {
  struct Case {
    std::optional<double> lat, lon;
    bool kept;
  } cases[] = {{52.5, 13.4, true},  {0.0, 0.0, false},          {90.5, 1.0, false}, {-91.0, 1.0, false},
               {1.0, 180.5, false}, {1.0, std::nullopt, false}, {0.0, 1.0, true},   {-90.0, -180.0, true}};
  for (const auto& c : cases) {
    Stamp s("a", 0, 0, c.lat, c.lon);
    EXPECT_EQ(s.hasPoint(), c.kept) << c.lat.value_or(-1) << "," << c.lon.value_or(-1);
    EXPECT_EQ(s.lon().has_value(), c.kept);
  }
}

TEST(MomentSessions, CutsByTimeDayAndDistance) {
  EXPECT_TRUE(Clusterer::sessions({}).empty());

  const auto one = Clusterer::sessions({at("a", kJune14)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].startMs, one[0].endMs);

  // Every 30 minutes for 30 hours: the 24-hour rule cuts although no gap is long.
  std::vector<Stamp> day;
  for (int i = 0; i <= 60; ++i)
    day.push_back(at("s" + std::to_string(i), kJune14 + i * 30 * kMinute));
  EXPECT_EQ(sizesOf(Clusterer::sessions(day)), (std::vector<size_t>{49, 12}));

  // 23:50 and 00:20 on the next local day stay together.
  EXPECT_EQ(Clusterer::sessions({at("a", kJune14 - 10 * kMinute), at("b", kJune14 + 20 * kMinute)}).size(),
            1u);

  // 5 km apart (0.045 degrees of latitude): 40 minutes joins, 50 splits.
  EXPECT_EQ(
      Clusterer::sessions({at("a", kJune14, 48.0, 2.0), at("b", kJune14 + 40 * kMinute, 48.045, 2.0)}).size(),
      1u);
  EXPECT_EQ(
      Clusterer::sessions({at("a", kJune14, 48.0, 2.0), at("b", kJune14 + 50 * kMinute, 48.045, 2.0)}).size(),
      2u);
  // Unlocated, 50 minutes is well inside the two-hour floor.
  EXPECT_EQ(Clusterer::sessions({at("a", kJune14), at("b", kJune14 + 50 * kMinute)}).size(), 1u);
}

TEST(MomentSessions, OwnOffsetsDecideTheDay) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  // 19:00Z and 03:00Z: 15:00 and 23:00 of the 13th in New York, but two days in Berlin.
  const Stamp a("a", kJune14 - 5 * kHour, -240);
  const Stamp b("b", kJune14 + 3 * kHour, -240);
  EXPECT_EQ(localDayNumber(a.captureMs(), stampOffsetMin(a)),
            localDayNumber(b.captureMs(), stampOffsetMin(b)));
  const Stamp c("c", kJune14 - 5 * kHour, std::nullopt);
  const Stamp d("d", kJune14 + 3 * kHour, std::nullopt);
  EXPECT_EQ(stampOffsetMin(c), 120);
  EXPECT_EQ(localDayNumber(c.captureMs(), stampOffsetMin(c)) + 1,
            localDayNumber(d.captureMs(), stampOffsetMin(d)));
  // Damaged offsets and instants clamp instead of overflowing.
  EXPECT_GT(localDayNumber(INT64_MAX, INT64_MAX), 0);
  EXPECT_LT(localDayNumber(INT64_MIN, INT64_MIN), 0);
}

TEST(MomentGapLimit, MedianTimesThreeClamped) {
  struct Case {
    std::vector<int64_t> gaps;
    int64_t limit;
  } cases[] = {
      {{}, 2 * kHour},
      {{5 * kMinute, 10 * kMinute, 15 * kMinute}, 2 * kHour},
      {{2 * kHour, 3 * kHour, 4 * kHour}, 8 * kHour},
      {{20 * kMinute, 40 * kMinute}, 2 * kHour},
      {{40 * kMinute, 60 * kMinute}, 150 * kMinute},
      {{1, 2}, 2 * kHour},
      {{45 * kMinute, 46 * kMinute, 47 * kMinute, 3}, 2 * kHour + 16 * kMinute + 30'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Clusterer::gapLimit(c.gaps), c.limit);
}

TEST(MomentHome, NeedsTenDistinctDays) {
  const int64_t trip = kJune14;
  const auto withHome = [&](int days) {
    auto stamps = homeDays(days, trip);
    // Two days in Lyon, away from Berlin.
    for (int i = 0; i < 3; ++i)
      stamps.push_back(at("l1" + std::to_string(i), trip + i * kMinute, 45.76, 4.84));
    for (int i = 0; i < 3; ++i)
      stamps.push_back(at("l2" + std::to_string(i), trip + kDay + i * kMinute, 45.76, 4.84));
    return Clusterer::cluster(stamps);
  };
  const auto home = Clusterer::home(homeDays(10, trip));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->days, 10);
  EXPECT_NEAR(home->center.lat, 52.52, 1e-9);

  const auto ten = withHome(10);
  ASSERT_FALSE(ten.empty());
  EXPECT_FALSE(ten.front().isTrip);
  EXPECT_TRUE(ten.back().isTrip);
  EXPECT_EQ(ten.back().parts.size(), 2u);
  EXPECT_EQ(ten.back().fileIds.size(), 6u);

  // Nine days make no home: the Berlin days are then away too and judged against the run's first moment.
  const auto nine = withHome(9);
  ASSERT_EQ(nine.size(), 2u);
  EXPECT_TRUE(nine.front().isTrip);
  EXPECT_EQ(nine.front().parts.size(), 9u);
  EXPECT_TRUE(nine.back().isTrip);
  EXPECT_EQ(nine.back().parts.size(), 2u);
  EXPECT_FALSE(Clusterer::home({at("a", 0)}));
}

TEST(MomentTrips, RunsHeldMomentsAndSpans) {
  const GeoPoint berlin{52.52, 13.40};
  const auto moment = [](int64_t day, std::optional<GeoPoint> centre, size_t files = 2) {
    Moment m;
    for (size_t i = 0; i < files; ++i)
      m.fileIds.push_back("d" + std::to_string(day) + "-" + std::to_string(i));
    m.startMs = day * kDay;
    m.endMs = day * kDay + kHour;
    m.startDay = m.endDay = day;
    m.center = centre;
    m.geoCount = centre ? int(files) : 0;
    return m;
  };
  const GeoPoint lyon{45.76, 4.84};
  // One local day away stays apart; two adjacent days join.
  EXPECT_EQ(Clusterer::trips({moment(1, lyon), moment(1, lyon)}, berlin).size(), 2u);
  const auto joined = Clusterer::trips({moment(1, lyon), moment(2, lyon)}, berlin);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_TRUE(joined[0].isTrip);
  // An empty day between breaks the run.
  EXPECT_EQ(Clusterer::trips({moment(1, lyon), moment(3, lyon)}, berlin).size(), 2u);

  // An unlocated moment between two away days is taken in; after the last one it follows the trip.
  const auto inside = Clusterer::trips({moment(1, lyon), moment(2, std::nullopt), moment(2, lyon)}, berlin);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].parts.size(), 3u);
  const auto after = Clusterer::trips({moment(1, lyon), moment(2, lyon), moment(2, std::nullopt)}, berlin);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].isTrip);
  EXPECT_FALSE(after[1].isTrip);
  EXPECT_FALSE(after[1].center);

  // Without a home a run of 29 days still makes a trip; 30 stay apart.
  std::vector<Moment> days;
  for (int64_t d = 0; d <= 30; ++d)
    days.push_back(moment(d, lyon));
  EXPECT_EQ(Clusterer::trips(std::vector<Moment>(days.begin(), days.end() - 1), std::nullopt).size(), 1u);
  EXPECT_EQ(Clusterer::trips(days, std::nullopt).size(), 31u);
  // Without a home, a moment more than 50 km from the run's first starts a new run.
  const GeoPoint paris{48.85, 2.35};
  EXPECT_EQ(Clusterer::trips({moment(1, lyon), moment(2, paris)}, std::nullopt).size(), 2u);
}

TEST(MomentCentre, AveragesAcrossTheAntimeridian) {
  std::vector<Stamp> stamps;
  for (int i = 0; i < 10; ++i) {
    stamps.push_back(
        at("f" + std::to_string(i), kJune14 + i * kMinute, -16.8, i % 2 == 0 ? 179.95 : -179.95));
  }
  const auto moments = Clusterer::sessions(stamps);
  ASSERT_EQ(moments.size(), 1u);
  ASSERT_TRUE(moments[0].center);
  EXPECT_LT(180.0 - std::abs(moments[0].center->lon), 0.1);
  const PlaceIndex towns = PlaceIndex::parse(
      "name,ascii,country,lat,lon,population\n"
      "Meridian,,XX,0.1,0.1,100000\n"
      "Dateline,,FJ,-16.8,179.99,500\n");
  const auto place = towns.nearest(moments[0].center->lat, moments[0].center->lon);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->name, "Dateline");

  // The trip's weighted centre wraps the same way.
  Moment east = moments[0];
  east.center = GeoPoint{-16.8, 179.9};
  Moment west = moments[0];
  west.center = GeoPoint{-16.8, -179.9};
  const Moment trip = Clusterer::mergeTrip({east, west});
  ASSERT_TRUE(trip.center);
  EXPECT_LT(180.0 - std::abs(trip.center->lon), 0.1);
  EXPECT_EQ(trip.geoCount, 20);
}

TEST(MomentCluster, OrderDoesNotMatterAndWorkerSizedRunsAgree) {
  std::vector<Stamp> stamps;
  for (int i = 0; i < 40; ++i)
    stamps.push_back(at("f" + std::to_string(i), kJune14 + i * 3 * kHour));
  std::vector<Stamp> shuffled(stamps.rbegin(), stamps.rend());
  EXPECT_EQ(clusterStamps(shuffled), Clusterer::cluster(stamps));
}

}  // namespace ombrel::moments_test
