// The last map page's clusters: kept two minutes after the page closes, served for equal points, dropped
// at once by the lock.
#include "features/map/providers/map_index_cache.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

std::shared_ptr<const ClusterIndex> clustersOf(std::vector<std::string> ids) {
  auto points = std::make_shared<MapPoints>();
  double lat = 10;
  for (const auto& id : ids)
    points->add(id, lat += 1, 20);
  return std::make_shared<const ClusterIndex>(ClusterIndex::build(points));
}

TEST(MapIndexCache, KeptTwoMinutesAfterThePageClosesAndOnlyForEqualPoints) {
  int64_t now = 1'000'000;
  MapIndexCache cache([&] { return now; });
  auto index = clustersOf({"a", "b"});
  cache.pageOpened();
  cache.keep(index);
  now += 10 * MapIndexCache::kKeptMs;
  EXPECT_EQ(cache.last(), index);  // an open page keeps it however long
  cache.pageClosed();
  now += MapIndexCache::kKeptMs - 1;
  EXPECT_EQ(cache.builtFor(clustersOf({"a", "b"})->points()), index);
  EXPECT_EQ(cache.builtFor(clustersOf({"a", "c"})->points()), nullptr);
  now += 1;
  EXPECT_EQ(cache.last(), nullptr);
}

TEST(MapIndexCache, TheLockDropsItAtOnce) {
  MapIndexCache cache([] { return int64_t{0}; });
  cache.pageOpened();
  cache.keep(clustersOf({"a"}));
  cache.clear();
  EXPECT_EQ(cache.last(), nullptr);
}

}  // namespace
}  // namespace ombrel
