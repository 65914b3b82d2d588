/*
 * Covers the choices behind the grid menu: which zoom step has an effect, which entries a scope
 * shows, and how filtering keeps and gives back the scroll place. Zoom cases run on the real
 * column counts from columnsFor, so a change there can move the expected levels.
 */
#include "features/timeline/grid/grid_zoom.h"

#include <gtest/gtest.h>

#include "features/timeline/grid/grid_geometry.h"

namespace ombrel {
namespace {

// At a narrow 320, levels 3 and 4 have the same count, so up from 3 lands on 5 and down from 4 on
// 2. At 100 nothing above level 2 differs, and down passes 1 to reach 0. A step of 0 has no
// direction and finds nothing.
TEST(GridZoom, StepsSkipLevelsThatChangeNothing) {
  struct Case {
    bool wide;
    double width;
    int current;
    int step;
    std::optional<int> next;
  };
  const Case cases[] = {
      {true, 1000, 2, 1, 3},
      {true, 1000, 2, -1, 1},
      {true, 1000, 5, 1, std::nullopt},
      {true, 1000, 0, -1, std::nullopt},
      {false, 320, 3, 1, 5},
      {false, 320, 5, -1, 4},
      {false, 320, 4, -1, 2},
      {false, 100, 2, 1, std::nullopt},
      {false, 100, 2, -1, 0},
      {true, 1000, 2, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto columnsAt = [&](int level) { return columnsFor(level, c.wide, c.width); };
    EXPECT_EQ(steppedGridLevel(c.current, c.step, columnsAt), c.next)
        << c.width << (c.wide ? " wide" : " narrow") << " from " << c.current << " by " << c.step;
  }
  GridSizeControl size{[](int level) { return columnsFor(level, true, 1000); }, 5};
  EXPECT_FALSE(size.canStep(1));
  EXPECT_TRUE(size.canStep(-1));
  EXPECT_EQ(size.perRowText(), "2 per row");
}

// The album lacks the date jump and burst entries, and without photos it keeps just its own extra
// one; the Photos timeline keeps its whole menu even when empty.
TEST(GridZoom, MenuEntriesByScopeAndLayout) {
  using E = GridMenuEntry;
  const auto photos = TimelineScope::timeline();
  const auto album = TimelineScope::collection("a");
  EXPECT_EQ(gridMenuEntries(photos, true, false, 0),
            (std::vector<E>{E::selectAll, E::jumpToDate, E::stackBursts, E::size}));
  EXPECT_EQ(gridMenuEntries(photos, true, true, 0),
            (std::vector<E>{E::select, E::jumpToDate, E::stackBursts, E::size}));
  EXPECT_EQ(gridMenuEntries(album, true, false, 1), (std::vector<E>{E::selectAll, E::extra, E::size}));
  EXPECT_EQ(gridMenuEntries(album, false, false, 1), (std::vector<E>{E::extra}));
  EXPECT_EQ(gridMenuEntries(photos, false, false, 0),
            (std::vector<E>{E::selectAll, E::jumpToDate, E::stackBursts, E::size}));
}

TEST(GridFilters, ClearingBringsBackThePlaceFromBeforeFiltering) {
  GridFilterState state;
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  SearchFilters videos = favourites;
  videos.kind = SearchKind::video;
  int captures = 0;
  std::optional<GridPosition> place = GridPosition{"top", 5};
  auto capture = [&] {
    ++captures;
    return place;
  };

  auto first = state.set(favourites, capture);
  EXPECT_TRUE(first.changed);
  EXPECT_FALSE(first.restore);
  EXPECT_EQ(state.savedPosition(), place);
  // capture reads place by reference, so a second capture would store this value and the restore
  // check below would fail.
  place = GridPosition{"elsewhere", 1};
  EXPECT_FALSE(state.set(favourites, capture).changed);
  EXPECT_TRUE(state.set(videos, capture).changed);
  EXPECT_EQ(captures, 1) << "only the place before the first filter is kept";
  auto cleared = state.clear(capture);
  EXPECT_EQ(cleared.restore, (GridPosition{"top", 5}));
  EXPECT_FALSE(state.inUse());
  EXPECT_FALSE(state.savedPosition());

  SearchFilters text;
  text.text = "sea";
  EXPECT_TRUE(state.set(text, capture).changed);
  EXPECT_TRUE(state.inUse());
  // A text search counts as in use but not in activeCount, so a count of 0 doesn't mean that no
  // filters are set.
  EXPECT_EQ(state.filters().activeCount(), 0);
}

TEST(GridFilters, RowAndOffer) {
  GridFilterState state;
  EXPECT_FALSE(state.toggleRow(true));
  EXPECT_TRUE(state.rowOpen());
  EXPECT_TRUE(state.openedByKey());
  EXPECT_TRUE(state.toggleRow(false));
  EXPECT_TRUE(gridOffersFilters(TimelineScope::timeline(), true, false));
  EXPECT_FALSE(gridOffersFilters(TimelineScope::timeline(), false, false));
  // Filters in use are enough without photos, whereas the trash scope gets no offer even with
  // both.
  EXPECT_TRUE(gridOffersFilters(TimelineScope::dateRange(1, 2), false, true));
  EXPECT_FALSE(gridOffersFilters(TimelineScope(TimelineScopeKind::trash), true, true));
}

}  // namespace
}  // namespace ombrel
