/*
 * Checks the cluster index through its public functions: dropped rows, the merge radius, wrapping
 * at longitude 180, shared levels, box queries, the largest clusters and the bounds. Most cases
 * choose world-square positions, turn pixel distances into fractions by dividing by 256 * 2^zoom,
 * and build a whole index from them.
 */
#include "features/map/clusters/cluster_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace ombrel {
namespace {

// A point's longitude for world-square x (latitude 0 keeps y at 0.5 for every point).
double lonAt(double x) {
  return x * 360 - 180;
}

// Numbers in firsts and pointsOf match positions in this list only while no pair is dropped as
// implausible.
std::shared_ptr<const MapPoints> pointsAt(const std::vector<std::pair<double, double>>& latLons) {
  auto points = std::make_shared<MapPoints>();
  int n = 0;
  for (auto [lat, lon] : latLons)
    points->add("f" + std::to_string(n++), lat, lon);
  return points;
}

// Row a sits at exactly 0, 0 and is dropped, whereas b, just beside it, is kept. The limits -90,
// -180 and 180 themselves still count as plausible.
TEST(MapPoints, ImplausibleRowsAreDropped) {
  auto points = MapPoints::fromColumns({"a", "b", "c", "d", "e", "f", "g"}, {0, 0, 91, 10, NAN, -90, 45},
                                       {0, 0.0001, 10, 181, 10, -180, 180});
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points.id(0), "b");
  EXPECT_EQ(points.id(1), "f");
  EXPECT_EQ(points.id(2), "g");
  auto index = ClusterIndex::build(std::make_shared<const MapPoints>(points));
  // Longitude 180 is the same place as -180.
  EXPECT_DOUBLE_EQ(index.level(16).xs[0], 0.0);
}

TEST(ClusterIndex, FiftyPixelsMergeAndFiftySevenDoNot) {
  for (int z : {3, 9, 14}) {
    // The world's width in pixels: 2048 at zoom 3, where 50 pixels are about 0.0244 and the radius
    // of 56 pixels is about 0.0273.
    double world = 256 * std::exp2(z);
    auto close = ClusterIndex::build(pointsAt({{0.001, lonAt(0.3)}, {0.001, lonAt(0.3 + 50 / world)}}));
    EXPECT_EQ(close.level(z).size(), 1u) << z;
    // Coarser levels are built from merged ones, so a pair joined at z stays joined below it.
    for (int coarser = 0; coarser <= z; ++coarser)
      EXPECT_EQ(close.level(coarser).size(), 1u) << coarser;
    auto apart = ClusterIndex::build(pointsAt({{0.001, lonAt(0.3)}, {0.001, lonAt(0.3 + 57 / world)}}));
    EXPECT_EQ(apart.level(z).size(), 2u) << z;
  }
}

// The two points are 0.02 degrees apart across the seam, about 15 pixels at zoom 10, though their
// x values differ by almost 1.
TEST(ClusterIndex, MergesAcrossTheAntimeridian) {
  auto index = ClusterIndex::build(pointsAt({{10, 179.99}, {10, -179.99}}));
  const auto& level = index.level(10);
  ASSERT_EQ(level.size(), 1u);
  double x = level.xs[0];
  // The centroid falls on the seam itself, so rounding may put it on either side.
  EXPECT_TRUE(x < 1e-4 || x > 1 - 1e-4) << x;
  EXPECT_EQ(level.counts[0], 2);
}

TEST(ClusterIndex, ACentroidIsWeightedByCount) {
  // Three photos at one spot and one photo 40 pixels east at zoom 8: they merge a quarter of the way.
  double step = 40 / (256 * std::exp2(8));
  auto index = ClusterIndex::build(
      pointsAt({{20, lonAt(0.6)}, {20, lonAt(0.6)}, {20, lonAt(0.6)}, {20, lonAt(0.6 + step)}}));
  const auto& level = index.level(8);
  ASSERT_EQ(level.size(), 1u);
  EXPECT_NEAR(level.xs[0], 0.6 + step / 4, 1e-12);
  EXPECT_EQ(level.counts[0], 4);
  EXPECT_EQ(level.firsts[0], 0);
  auto members = index.pointsOf(level, 0);
  // pointsOf returns tree order, so the numbers are sorted before comparing.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ClusterIndex, LevelsAreSharedWhileNothingMerges) {
  // Two photos 200 pixels apart at zoom 12 first merge at zoom 10.
  double world12 = 256 * std::exp2(12);
  // The distance halves with each zoom: 200 pixels at 12, 100 at 11, 50 at 10. A latitude of 0.001
  // keeps the point at longitude 0 from being dropped as 0, 0.
  auto index = ClusterIndex::build(pointsAt({{0.001, lonAt(0.5)}, {0.001, lonAt(0.5 + 200 / world12)}}));
  for (int z = 11; z <= 16; ++z)
    EXPECT_EQ(&index.level(z), &index.level(16)) << z;
  // A shared level reports the zoom it was created for, not the one asked for.
  EXPECT_EQ(index.level(12).zoom, 16);
  EXPECT_EQ(index.level(10).size(), 1u);
  EXPECT_EQ(index.level(10).zoom, 10);
  EXPECT_EQ(index.level(10).finer, &index.level(16));
  EXPECT_EQ(index.level(16).coarser, &index.level(10));
  EXPECT_EQ(index.level(16).parents, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(&index.levelFor(16.7), &index.level(16));
  EXPECT_EQ(&index.levelFor(25), &index.level(16));
  EXPECT_EQ(&index.levelFor(-1), &index.level(0));
  EXPECT_EQ(&index.levelFor(9.9999995), &index.level(10));
}

TEST(ClusterIndex, ZoomZeroHasAtLeastFourCellsASide) {
  // Points a quarter of the world apart stay apart at zoom 0 (56 px of 256 is under a quarter).
  auto index =
      ClusterIndex::build(pointsAt({{0.001, lonAt(0.1)}, {0.001, lonAt(0.35)}, {0.001, lonAt(0.6)}}));
  // The gaps are 0.25 of the world against a radius of 0.21875.
  EXPECT_EQ(index.level(0).size(), 3u);
}

TEST(ClusterIndex, EmptyPointsGiveOneEmptyLeafLevel) {
  auto index = ClusterIndex::build(std::make_shared<const MapPoints>());
  // With no clusters nothing can merge, so all zooms fall back to the leaf level.
  for (int z = 0; z <= 16; ++z)
    EXPECT_EQ(&index.level(z), &index.level(16));
  EXPECT_EQ(index.level(0).size(), 0u);
  EXPECT_FALSE(index.bounds());
  int visits = 0;
  index.level(0).query(0, 1, 0, 1, [&](int32_t) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST(ClusterIndex, QueryFindsTheClustersInsideTheBoxByBucket) {
  std::vector<std::pair<double, double>> spots;
  for (int i = 0; i < 200; ++i)
    spots.push_back({-59.7 + i * 0.6, -179.0 + i * 1.79});
  auto index = ClusterIndex::build(pointsAt(spots));
  const auto& level = index.level(16);
  ASSERT_EQ(level.size(), 200u);
  // Storage is ordered by bucket only, but neighbours here are about 0.005 apart, some 20 buckets,
  // so x comes out fully sorted.
  EXPECT_TRUE(std::is_sorted(level.xs.begin(), level.xs.end()));
  // The last two boxes reach beyond the world: query cuts them at 0 and 1 instead of wrapping.
  for (auto [x0, x1, y0, y1] :
       std::vector<std::array<double, 4>>{{0.2, 0.4, 0.3, 0.6}, {-0.5, 0.1, 0, 1}, {0.9, 3, 0, 1}}) {
    std::vector<int32_t> found, scanned;
    level.query(x0, x1, y0, y1, [&](int32_t i) { found.push_back(i); });
    for (int32_t i = 0; i < static_cast<int32_t>(level.size()); ++i) {
      if (level.xs[i] >= x0 && level.xs[i] <= x1 && level.ys[i] >= y0 && level.ys[i] <= y1)
        scanned.push_back(i);
    }
    EXPECT_EQ(found, scanned);
    EXPECT_FALSE(found.empty());
  }
}

TEST(LargestClusters, TakesTheMostPhotosFirstAndKeepsStorageOrderOnTies) {
  ClusterLevel level;
  // 70 clusters: cluster i holds i % 35 + 1 photos, so each count occurs twice.
  for (int i = 0; i < 70; ++i) {
    // Only these three columns are filled, which is all largestClusters reads; query would need
    // bucketStarts as well.
    level.xs.push_back(i / 100.0);
    level.ys.push_back(0.5);
    level.counts.push_back(i % 35 + 1);
  }
  auto dots = largestClusters(level, 64);
  ASSERT_EQ(dots.size(), 64u);
  EXPECT_EQ(dots[0], (MapDot{0.34, 0.5}));  // 35 photos, the first of the two
  EXPECT_EQ(dots[1], (MapDot{0.69, 0.5}));
  EXPECT_EQ(dots[2], (MapDot{0.33, 0.5}));
  // The six smallest (counts 1, 2 and 3) are left out.
  for (const auto& dot : dots)
    EXPECT_GT(static_cast<int>(std::lround(dot.x * 100)) % 35 + 1, 3) << dot.x;

  EXPECT_EQ(largestClusters(level, 0).size(), 0u);
  EXPECT_EQ(largestClusters(ClusterLevel{}, 64).size(), 0u);
  // A real index's zoom-2 level: two far-apart places, the busier first.
  auto index = ClusterIndex::build(pointsAt({{10, 20}, {-30, -100}, {-30, -100}}));
  auto real = largestClusters(index.levelFor(2), 64);
  ASSERT_EQ(real.size(), 2u);
  EXPECT_LT(real[0].x, 0.5);  // the west, with two photos
  EXPECT_GT(real[1].x, 0.5);
}

TEST(MapBounds, ABoxAcrossTheAntimeridianIsNarrow) {
  auto bounds = mapBoundsOf({0.99, 0.995, 0.01}, {0.4, 0.5, 0.45});
  ASSERT_TRUE(bounds);
  // Measured across the seam, from 0.99 to 1.01; the plain difference between largest and smallest
  // x would be 0.985.
  EXPECT_NEAR(bounds->width, 0.02, 1e-12);
  EXPECT_TRUE(bounds->cx < 0.01 || bounds->cx > 0.99) << bounds->cx;
  EXPECT_NEAR(bounds->height, 0.1, 1e-12);
  EXPECT_NEAR(bounds->cy, 0.45, 1e-12);
  auto one = mapBoundsOf({0.3}, {0.2});
  EXPECT_DOUBLE_EQ(one->width, 0);
  EXPECT_DOUBLE_EQ(one->height, 0);
  EXPECT_NEAR(one->cx, 0.3, 1e-12);
  EXPECT_FALSE(mapBoundsOf({}, {}));
}

}  // namespace
}  // namespace ombrel
