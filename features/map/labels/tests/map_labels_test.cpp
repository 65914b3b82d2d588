/*
 * Checks the label chooser from end to end: towns are written as CSV, parsed into a PlaceIndex and
 * built into MapLabels, and the level each name got is read back. The frame test skips the chooser
 * and fills the parallel lists by hand, since forEachVisibleLabel needs just those lists and a
 * camera. The cluster texts are pinned at their rounding thresholds, then again under a German
 * locale.
 */
#include "features/map/labels/map_labels.h"

#include <gtest/gtest.h>

#include "features/places/places/place_index.h"
#include "testing/src/scoped_locale.h"

namespace ombrel {
namespace {

struct Town {
  const char* name;
  double lat, lon;
  int population;
};

// Names go into the rows unquoted, so a comma in one would add a column to its row.
PlaceIndex townsOf(const std::vector<Town>& towns) {
  std::string csv = "name,ascii,country,lat,lon,population\n";
  for (const auto& t : towns) {
    csv += std::string(t.name) + ",,XX," + std::to_string(t.lat) + "," + std::to_string(t.lon) + "," +
           std::to_string(t.population) + "\n";
  }
  return PlaceIndex::parse(csv);
}

// A name without a label gives 0, which lies below the levels the tests expect, so "not chosen"
// cannot pass for a level.
int levelOf(const MapLabels& labels, const std::string& name) {
  for (size_t i = 0; i < labels.length(); ++i) {
    if (labels.names[i] == name) return labels.levels[i];
  }
  return 0;
}

TEST(MapLabels, BiggerTownsWinContestedCellsAndSmallerOnesWaitForTheirLevel) {
  auto labels = MapLabels::build(townsOf({
      {"Metropolis", 40, 10, 5000000},
      {"Second", 40.5, 10.5, 3000000},
      {"Alone", -30, -60, 3000000},
      {"Midtown", -10, 100, 100000},
      {"Hamlet", 20, -100, 0},
      {"Twin A", 5, 50, 700},
      {"Twin B", 5, 50, 700},
  }));
  EXPECT_EQ(levelOf(labels, "Metropolis"), 1);
  EXPECT_EQ(levelOf(labels, "Alone"), 1);
  EXPECT_GT(levelOf(labels, "Second"), 1);
  EXPECT_EQ(levelOf(labels, "Midtown"), 6);
  EXPECT_EQ(levelOf(labels, "Hamlet"), 7);
  // The twins share one point and so contest the same cell at each level; the two comparisons add
  // up to 1 when exactly one of them got level 7.
  EXPECT_EQ((levelOf(labels, "Twin A") == 7) + (levelOf(labels, "Twin B") == 7), 1);
  // forEachVisibleLabel stops at the first level above the shown one, so a label out of order
  // would hide those after it.
  EXPECT_TRUE(std::is_sorted(labels.levels.begin(), labels.levels.end()));
  EXPECT_EQ(labels.names[0], "Metropolis");
}

TEST(MapLabels, ASmallerTownNeverShowsBesideABiggerOneThatFoundRoomDeeper) {
  // Jakarta loses its level-1 spot to Lagos and takes level 2; Surabaya, next to Jakarta but clear of
  // Lagos, must not take level 1 and be drawn over Jakarta from zoom 2 on.
  auto labels = MapLabels::build(townsOf({
      {"Lagos", 6.45407, 3.39467, 9000000},
      {"Jakarta", -6.21462, 106.84513, 8540121},
      {"Surabaya", -7.24917, 112.75083, 2374658},
  }));
  EXPECT_EQ(levelOf(labels, "Lagos"), 1);
  EXPECT_EQ(levelOf(labels, "Jakarta"), 2);
  int surabaya = levelOf(labels, "Surabaya");
  EXPECT_GT(surabaya, 2);
  // Longitudes as fractions of the world's width: about 0.7968 and 0.8132.
  double jx = (106.84513 + 180) / 360, sx = (112.75083 + 180) / 360;
  int64_t columns = labelColumnsAt(surabaya);
  // A gap of one column would still be a neighbour, which labelRoomAt refuses; two is the least
  // that leaves room.
  EXPECT_GE(std::llabs(labelCellOf(columns, jx) - labelCellOf(columns, sx)), 2);
}

TEST(MapLabels, CellsWrapEastWestButNotNorthSouth) {
  // The towns lie at x 0.99997 and 0.00003, opposite ends of the square but 0.02 degrees apart, so
  // East keeps West out only if columns wrap.
  auto wrapped = MapLabels::build(townsOf({{"East", 0.5, 179.99, 10}, {"West", 0.5, -179.99, 5}}));
  EXPECT_EQ(levelOf(wrapped, "East"), 7);
  EXPECT_NE(levelOf(wrapped, "West"), 7);
  // Alone, West does get level 7, so its loss above comes from East.
  EXPECT_EQ(levelOf(MapLabels::build(townsOf({{"West", 0.5, -179.99, 5}})), "West"), 7);
  // The bare column number is the key of a cell in the top row. At y 0.0 it blocks, while the
  // bottom row at y 1.0 has room, so rows do not wrap.
  std::unordered_set<int64_t> occupied{labelCellOf(labelColumnsAt(7), 0.5)};
  EXPECT_TRUE(labelRoomAt(occupied, 7, 0.5, 1.0));
  EXPECT_FALSE(labelRoomAt(occupied, 7, 0.5, 0.0));
  EXPECT_EQ(labelColumnsAt(1), 5);
  EXPECT_EQ(labelRowsAt(1), 20);
  auto polar = MapLabels::build(townsOf({{"North", 89, 0.5, 10}}));
  // The Mercator square ends near 85 degrees, so 89 N is held at the top edge.
  EXPECT_DOUBLE_EQ(polar.ys.at(0), 0.0);
}

TEST(MapLabels, AFrameDrawsAPrefixOfAtMostOneHundredFifty) {
  MapLabels labels;
  for (int i = 0; i < 500; ++i) {
    labels.names.push_back("t" + std::to_string(i));
    labels.xs.push_back(0.5 + (i % 20) * 1e-4);
    labels.ys.push_back(0.5 + (i / 20) * 1e-4);
    labels.levels.push_back(4);
  }
  labels.names.push_back("far");
  labels.xs.push_back(0.9);
  labels.ys.push_back(0.5);
  labels.levels.push_back(4);
  std::vector<size_t> drawn;
  // The drawing loop adds 0.000001 before flooring: 3.9999995 becomes 4.0000005 and shows level 4.
  // The labels span about ten pixels here, so the cap of 150 alone ends the drawing.
  forEachVisibleLabel(labels, MapCamera(0.5, 0.5, 3.9999995), {800, 600},
                      [&](size_t i, MapOffset) { drawn.push_back(i); });
  ASSERT_EQ(drawn.size(), 150u);
  EXPECT_EQ(drawn.back(), 149u);
  drawn.clear();
  // 3.99 floors to 3, and the first label, at level 4, ends the loop at once.
  forEachVisibleLabel(labels, MapCamera(0.5, 0.5, 3.99), {800, 600},
                      [&](size_t i, MapOffset) { drawn.push_back(i); });
  EXPECT_TRUE(drawn.empty());
  // Across the antimeridian a label is drawn on the copy near the camera.
  MapLabels edge;
  edge.names = {"edge"};
  edge.xs = {0.999};
  edge.ys = {0.5};
  edge.levels = {1};
  MapOffset at;
  forEachVisibleLabel(edge, MapCamera(0.001, 0.5, 6), {800, 600}, [&](size_t, MapOffset p) { at = p; });
  // dx is 0.998, less floor(1.498) = 1, so -0.002 of a world 16384 pixels wide: 32.768 pixels left
  // of the centre at 400.
  EXPECT_NEAR(at.x, 400 - 0.002 * 256 * 64, 1e-6);
}

TEST(ClusterCountText, Thresholds) {
  // One decimal is kept below 10000, so 9999 rounds to 10.0k while 10000 gives 10k. 10500 shows
  // that a half goes up, not to the even 10.
  const std::pair<int, const char*> cases[] = {{1, "1"},       {999, "999"},    {1000, "1.0k"},
                                               {1500, "1.5k"}, {9999, "10.0k"}, {10000, "10k"},
                                               {10499, "10k"}, {10500, "11k"}};
  for (auto [count, text] : cases)
    EXPECT_EQ(clusterCountText(count), text) << count;
}

// The thousands on a cluster keep their point where the process locale writes a decimal comma.
TEST(ClusterCountText, UnderAGermanLocale) {
  const std::pair<int, const char*> cases[] = {
      {999, "999"}, {1000, "1.0k"}, {1234, "1.2k"}, {9949, "9.9k"}, {12345, "12k"}};
  ::ombrel::testing::ScopedGermanLocale german;
  // Without the locale the texts would get their point anyway and prove nothing, so its absence
  // fails the test.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (auto [count, text] : cases)
    EXPECT_EQ(clusterCountText(count), text) << count;
}

}  // namespace
}  // namespace ombrel
