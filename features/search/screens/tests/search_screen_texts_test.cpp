/*
 * Pins the wording, layout limits and key handling of the search screen by passing plain values to
 * free functions. The layout and empty-view tests walk tables whose rows sit where an answer
 * changes. The chip test feeds returned filters into later calls, so its steps depend on their
 * order.
 */
#include "features/search/screens/search_screen_texts.h"

#include <gtest/gtest.h>

namespace ombrel::search_screen_texts_test {

TEST(SearchScreenTexts, LayoutByWidthAndHeight) {
  struct Case {
    double width, height;
    double inset, field;
    bool bar, strips;
  };
  // Up to 640 wide the field fills the width; past that it stays at 608 and the inset is half the
  // excess, so 1000 gives (1000 - 640) / 2 = 180. Heights 400 and 399 bracket the strips, 180 and
  // 179 the bar.
  const std::vector<Case> cases = {
      {640, 400, 0, 640, true, true},  {641, 400, 0.5, 608, true, true}, {1000, 399, 180, 608, true, false},
      {500, 180, 0, 500, true, false}, {500, 179, 0, 500, false, false},
  };
  for (const auto& c : cases) {
    const auto layout = searchLayout(c.width, c.height);
    EXPECT_DOUBLE_EQ(layout.sideInset, c.inset) << c.width;
    EXPECT_DOUBLE_EQ(layout.fieldWidth, c.field) << c.width;
    EXPECT_EQ(layout.filterBar, c.bar) << c.height;
    EXPECT_EQ(layout.strips, c.strips) << c.height;
  }
}

TEST(SearchScreenTexts, CountAndRatingWording) {
  EXPECT_EQ(resultCountText(0), "0 results");
  EXPECT_EQ(resultCountText(1), "1 result");
  EXPECT_EQ(resultCountText(1234567), "1,234,567 results");
  // Nothing ranks above 5, so "or more" is left off.
  EXPECT_EQ(ratingLabel(5), "5 stars");
  EXPECT_EQ(ratingLabel(3), "3 stars or more");
  EXPECT_EQ(ratingLabel(1), "1 star or more");
  EXPECT_EQ(savedSearchDeletedText("Beach"), "Deleted \"Beach\". The photos stay.");
  EXPECT_EQ(landingPersonLabel(std::string()), "Unnamed");
  EXPECT_EQ(landingPersonLabel(std::nullopt), "Unnamed");
}

TEST(SearchScreenTexts, ChipsToggleKindsAndClearOnlyWhileSelected) {
  SearchFilters filters;
  filters = pressedSearchChip("photos", filters);
  EXPECT_EQ(filters.kind, SearchKind::photo);
  filters = pressedSearchChip("videos", filters);
  EXPECT_EQ(filters.kind, SearchKind::video);
  // Pressing the kind already chosen clears it, whereas the other kind replaced it.
  filters = pressedSearchChip("videos", filters);
  EXPECT_EQ(filters.kind, std::nullopt);
  EXPECT_FALSE(searchChips(filters)[2].clearable);
  filters.minRating = 4;
  const auto chips = searchChips(filters);
  // A wrong count ends the test here, before chips[2] is read below.
  ASSERT_EQ(chips.size(), 7u);
  EXPECT_EQ(chips[2], (SearchChip{"rating", "star_outline", "4 stars or more", true, true}));
  EXPECT_EQ(clearedSearchChip("rating", filters).minRating, std::nullopt);
  EXPECT_TRUE(pressedSearchChip("favorites", filters).favoritesOnly);
}

TEST(SearchScreenTexts, RatingKeys) {
  // Key 0 is accepted and yields an empty choice, while 6 and a yield nullopt.
  EXPECT_EQ(ratingKeyChoice("0"), RatingChoice{});
  EXPECT_EQ(ratingKeyChoice("3"), RatingChoice{3});
  EXPECT_EQ(ratingKeyChoice("6"), std::nullopt);
  EXPECT_EQ(ratingKeyChoice("a"), std::nullopt);
}

TEST(SearchScreenTexts, TheEmptyViewKeepsNoResultsWhileARunIsBusy) {
  using V = SearchEmptyView;
  struct Case {
    EmptyViewInput input;
    V view;
  };
  // Empty filters win even over a failure. A busy run shows blank unless no results was already on
  // view, in which case that stays.
  const std::vector<Case> cases = {
      {{.filtersEmpty = true, .failed = true}, V::landing},
      {{.filtersEmpty = false, .failed = true}, V::failed},
      {{.filtersEmpty = false, .hasResults = true}, V::blank},
      {{.filtersEmpty = false, .busy = true}, V::blank},
      {{.filtersEmpty = false, .busy = true, .showingNoResults = true}, V::noResults},
      {{.filtersEmpty = false}, V::noResults},
      {{.filtersEmpty = false, .libraryLoading = true}, V::noResultsYet},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(searchEmptyView(cases[i].input), cases[i].view) << i;
}

TEST(SearchScreenTexts, EscapeClearsTwiceThenPassesOnAndDownGoesToResultsOrChips) {
  using K = SearchKey;
  using R = SearchKeyResult;
  EXPECT_EQ(searchFieldKey(K::escape, false, true), R::clear);
  EXPECT_EQ(searchFieldKey(K::escape, true, false), R::unhandled);
  EXPECT_EQ(searchFieldKey(K::down, false, true), R::focusResults);
  EXPECT_EQ(searchFieldKey(K::down, false, false), R::focusFilters);
  // Only the middle flag differs between the two s cases, and only the last between the two escape
  // cases.
  EXPECT_EQ(searchBodyKey(K::s, true, false, true), R::save);
  EXPECT_EQ(searchBodyKey(K::s, true, true, true), R::unhandled);
  EXPECT_EQ(searchBodyKey(K::escape, false, true, false), R::focusField);
  EXPECT_EQ(searchBodyKey(K::escape, false, true, true), R::unhandled);
}

}  // namespace ombrel::search_screen_texts_test
