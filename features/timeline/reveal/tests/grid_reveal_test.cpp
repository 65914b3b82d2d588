/*
 * Checks the jump from a photo to its place in three layers: the navigation flow, the texts of the
 * sheet's rows and the scroll plan. The flow tests use a fake navigator that logs each call as a
 * string, so one comparison covers both what happened and in which order. They also read the
 * waiting reveal from the container, since that is what the target grid would pick up.
 */
#include "features/timeline/reveal/grid_reveal.h"

#include <gtest/gtest.h>

#include "features/calendar/days/day_scope.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Gives the same list whatever id or scope is asked for; a test sets it beforehand.
class FakePlaces : public PhotoPlaces {
 public:
  std::vector<PhotoPlace> places;
  QCoro::Task<std::vector<PhotoPlace>> placesOf(std::string, TimelineScope) override {
    std::vector<PhotoPlace> copy = places;  // GCC 12 moves from a member named in co_return
    co_return copy;
  }
};

class FakeNavigator : public RevealNavigator {
 public:
  std::vector<std::string> log;
  // What the sheet answers; empty stands for a dismissed sheet.
  std::optional<PhotoPlace> choice;
  bool mounted() const override { return true; }
  void showToast(const std::string& text) override { log.push_back("toast " + text); }
  QCoro::Task<std::optional<PhotoPlace>> choosePlace(std::vector<PhotoPlace> places) override {
    log.push_back("sheet of " + std::to_string(places.size()));
    std::optional<PhotoPlace> copy = choice;
    co_return copy;
  }
  void popToFirst() override { log.push_back("pop"); }
  void go(const std::string& location) override { log.push_back("go " + location); }
  void push(const std::string& location) override { log.push_back("push " + location); }
};

class ShowInContext : public ::testing::Test {
 protected:
  std::shared_ptr<FakePlaces> places = std::make_shared<FakePlaces>();
  std::shared_ptr<FakeNavigator> navigator = std::make_shared<FakeNavigator>();
  ProviderContainer container{{photoPlacesProvider.overrideWithValue(places)}};
  // The reveal still waiting for a grid, or none.
  std::optional<GridReveal> reveal() { return container.read(gridRevealProvider); }
};

TEST_F(ShowInContext, NowhereSaysSoAndStays) {
  // A coroutine lambda reads its captures from the lambda object. That temporary lives until the
  // whole expression ends, and runTask returns only with the result, so the references hold
  // throughout.
  runTask([&]() -> QCoro::Task<bool> {
    co_await showInContext(container, navigator, "p1", TimelineScope::timeline());
    co_return true;
  }());
  EXPECT_EQ(navigator->log, std::vector<std::string>{"toast Nowhere else shows this one."});
  // With nowhere to go, no reveal may be left behind for a later grid to act on.
  EXPECT_FALSE(reveal());
}

TEST_F(ShowInContext, OnePlaceGoesWithoutTheSheet) {
  places->places = {InAlbum{"al1", "Summer", std::nullopt}};
  runTask([&]() -> QCoro::Task<bool> {
    co_await showInContext(container, navigator, "p1", TimelineScope::timeline());
    co_return true;
  }());
  // No "sheet" entry comes first: a single place is taken without asking.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"pop", "push /album/al1"}));
  EXPECT_EQ(reveal(), (GridReveal{TimelineScope::collection("al1"), "p1"}));
}

TEST_F(ShowInContext, SeveralPlacesAsk) {
  // Fixes the zone, so the local day of the timestamps is 5 March on any machine.
  ZoneScope zone("UTC");
  places->places = {InPhotos{}, OnItsDay{utcMs(2024, 3, 5), {2024, 3, 5}}};
  navigator->choice = OnItsDay{utcMs(2024, 3, 5), {2024, 3, 5}};
  runTask([&]() -> QCoro::Task<bool> {
    co_await showInContext(container, navigator, "p1", TimelineScope::collection("x"));
    co_return true;
  }());
  // Open routes are closed before the day is pushed, otherwise the new route would be closed too.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"sheet of 2", "pop", "push /day/2024-03-05"}));
  EXPECT_EQ(reveal(), (GridReveal{calendarDayScope({2024, 3, 5}), "p1"}));

  navigator->log.clear();
  navigator->choice.reset();
  runTask([&]() -> QCoro::Task<bool> {
    co_await showInContext(container, navigator, "p2", TimelineScope::collection("x"));
    co_return true;
  }());
  EXPECT_EQ(navigator->log, std::vector<std::string>{"sheet of 2"}) << "dismissed: nothing";
  // A dismissed sheet leaves the earlier reveal of p1 as it was, neither replaced by p2 nor
  // consumed.
  EXPECT_EQ(reveal()->id, "p1");

  goToPlace(container, *navigator, "p3", InPhotos{});
  // The timeline is reached with go, while days and albums are pushed on top.
  EXPECT_EQ(navigator->log.back(), "go /");
  EXPECT_EQ(reveal(), (GridReveal{TimelineScope::timeline(), "p3"}));
  // A grid finishing with an older reveal must not wipe out a newer one, so a different id changes
  // nothing.
  container.notifier(gridRevealProvider).consume(GridReveal{TimelineScope::timeline(), "other"});
  EXPECT_TRUE(reveal()) << "only this reveal is consumed";
  container.notifier(gridRevealProvider).consume(GridReveal{TimelineScope::timeline(), "p3"});
  EXPECT_FALSE(reveal());
}

TEST(PlaceTiles, TitlesAndSubtitles) {
  ZoneScope zone("UTC");
  // The "long " prefix shows that the title went through the callback.
  auto longDay = [](const CivilDate& d) { return "long " + isoDate(d); };
  EXPECT_EQ(placeTileOf(InPhotos{}, longDay),
            (PlaceTile{PlaceTile::Icon::photoLibrary, "Photos", "Where it is in the timeline"}));
  EXPECT_EQ(placeTileOf(OnItsDay{utcMs(2024, 3, 5), {2024, 3, 5}}, longDay),
            (PlaceTile{PlaceTile::Icon::calendar, "long 2024-03-05", "Everything from that day"}));
  EXPECT_EQ(placeTileOf(InAlbum{"a", "Summer", "Trips / 2024"}, longDay),
            (PlaceTile{PlaceTile::Icon::photoAlbum, "Summer", "In Trips / 2024"}));
  EXPECT_EQ(placeTileOf(InAlbum{"a", "Summer", std::nullopt}, longDay).subtitle, "Album");
}

TEST(PlanReveal, CentresTheCellOrStepsAside) {
  ZoneScope zone("UTC");
  std::vector<TimelineEntry> entries;
  // One second apart going back from 20:00, so the files share one day and one section, and e0 is
  // cell 0.
  for (int i = 0; i < 20; ++i)
    entries.push_back(entry("e" + std::to_string(i), utcMs(2024, 3, 5, 20) - i * 1000));
  // 4 columns of 100: one section, header 88, rows at 88 + 102 k.
  GridGeometry geometry(4, TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts()), 2, 100, 36, 52,
                        406);
  const auto album = TimelineScope::collection("a");
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  using K = RevealStep::Kind;
  struct Case {
    const char* name;
    GridReveal reveal;
    TimelineScope grid;
    bool filters;
    RevealStep step;
  };
  // The last three use a 200 high view and a scroll limit of 400. e9 is in row 2: top 88 + 204 =
  // 292, centre 342, less half the view gives 242. e0 has its centre at 138, which gives 38. e19
  // is in row 4 with its centre at 546; 446 is past the limit and becomes 400. The other steps
  // keep the default offset 0 and cell -1, which the comparison also checks.
  const Case cases[] = {
      {"another scope's reveal is left alone", {TimelineScope::timeline(), "e9"}, album, false, {}},
      {"filters are cleared first", {album, "e9"}, album.withFilters(favourites), true, {K::clearFilters}},
      {"a file the grid lacks consumes it", {album, "gone"}, album, false, {K::consume}},
      {"centred", {album, "e9"}, album, false, {K::jump, 88 + 2 * 102 + 50 - 100, 9}},
      {"the first row", {album, "e0"}, album, false, {K::jump, 38, 0}},
      {"clamped at the end", {album, "e19"}, album, false, {K::jump, 400, 19}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planReveal(c.reveal, c.grid, c.filters, geometry, 200, 400), c.step) << c.name;
  }
}

}  // namespace
}  // namespace ombrel
