#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/search/filters/search_filters.h"

// The search screen's rules that need no window: its layout by size, its texts, its keys and which view
// fills the grid's place.
namespace ombrel {

struct SearchLayout {
  double sideInset = 0;
  // The field's width: at most 608 once the screen is wider than 640.
  double fieldWidth = 0;
  bool filterBar = false;
  // The people strip, the content strip and the count line.
  bool strips = false;
};
SearchLayout searchLayout(double width, double height);

// "5 stars", "1 star or more", "3 stars or more".
std::string ratingLabel(int64_t stars);
// "1 result", "0 results", "1,234 results".
std::string resultCountText(int64_t count);
// The chips of the search screen's bar, in order.
struct SearchChip {
  std::string id;  // "date", "camera", "rating", "photos", "videos", "favorites", "location"
  std::string icon;
  std::string label;
  bool selected = false;
  bool clearable = false;
  bool operator==(const SearchChip&) const = default;
};
std::vector<SearchChip> searchChips(const SearchFilters& filters);
// What pressing a toggling chip makes of the filters; the pickers' chips leave them as they are.
SearchFilters pressedSearchChip(const std::string& id, const SearchFilters& filters);
SearchFilters clearedSearchChip(const std::string& id, const SearchFilters& filters);

// The rating sheet's keys: "0" gives any rating, "1" to "5" that many stars; none for other text.
struct RatingChoice {
  std::optional<int64_t> stars;
  bool operator==(const RatingChoice&) const = default;
};
std::optional<RatingChoice> ratingKeyChoice(const std::string& typed);

enum class SearchEmptyView { landing, failed, blank, noResults, noResultsYet };
struct EmptyViewInput {
  bool filtersEmpty = true;
  bool failed = false;
  bool hasResults = false;
  bool busy = false;
  bool libraryLoading = false;
  // Whether "No results" is on screen now: it stays while a run is busy, so typing does not flash it.
  bool showingNoResults = false;
};
SearchEmptyView searchEmptyView(const EmptyViewInput& input);

enum class SearchKey { escape, down, s, other };
enum class SearchKeyResult { unhandled, focusResults, focusFilters, clear, focusField, save };
// Escape: clear while there is something to clear, else pass on; Down: into the results, or the first
// chip without results.
SearchKeyResult searchFieldKey(SearchKey key, bool filtersEmpty, bool hasResults);
// Ctrl+S saves a non-empty search; Escape outside the field brings focus back to it.
SearchKeyResult searchBodyKey(SearchKey key, bool commandHeld, bool filtersEmpty, bool fieldFocused);

// `Deleted "Beach". The photos stay.`
std::string savedSearchDeletedText(const std::string& name);
// A person's label on the landing.
std::string landingPersonLabel(const std::optional<std::string>& name);

}  // namespace ombrel
