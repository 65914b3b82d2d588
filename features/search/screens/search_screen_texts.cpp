/*
 * Turns plain values into what the search screen shows or does next. Each function works from its
 * arguments alone and keeps no state, so a caller passes the current filters and flags in again
 * after each change. The chip functions share the ids that searchChips hands out: a press or a
 * clear comes back with such an id and yields a new set of filters, and an id that a function does
 * not handle returns the filters unchanged.
 */
#include "features/search/screens/search_screen_texts.h"

#include "features/search/screens/date_filters.h"

namespace ombrel {

SearchLayout searchLayout(double width, double height) {
  SearchLayout layout;
  // A width of 1000 leaves 180 on each side and a field of 608; at 640 or less the inset is 0 and
  // the field takes the whole width.
  layout.sideInset = width > 640 ? (width - 640) / 2 : 0;
  layout.fieldWidth = layout.sideInset > 0 ? std::min(608.0, width - layout.sideInset) : width;
  layout.filterBar = height >= 180;
  layout.strips = height >= 400;
  return layout;
}

std::string ratingLabel(int64_t stars) {
  if (stars == 5) return "5 stars";
  if (stars == 1) return "1 star or more";
  return std::to_string(stars) + " stars or more";
}

std::string resultCountText(int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: "1234" gets one at i = 1,
    // with three left. The sign is added afterwards so it is not counted as a digit.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (count < 0) grouped = "-" + grouped;
  return grouped + (count == 1 ? " result" : " results");
}

std::vector<SearchChip> searchChips(const SearchFilters& filters) {
  // One bound is enough to make the date chip selected and clearable.
  const bool dated = filters.startMs || filters.endMs;
  return {
      {"date", "calendar_today", dateFilterLabel(filters.startMs, filters.endMs), dated, dated},
      {"camera", "photo_camera", filters.camera ? filters.camera->label() : "Camera",
       filters.camera.has_value(), filters.camera.has_value()},
      {"rating", "star_outline", filters.minRating ? ratingLabel(*filters.minRating) : "Rating",
       filters.minRating.has_value(), filters.minRating.has_value()},
      {"photos", "photo", "Photos", filters.kind == SearchKind::photo, false},
      {"videos", "videocam", "Videos", filters.kind == SearchKind::video, false},
      {"favorites", "favorite_border", "Favorites", filters.favoritesOnly, false},
      {"location", "place", "Has location", filters.hasLocation, false},
  };
}

SearchFilters pressedSearchChip(const std::string& id, const SearchFilters& filters) {
  auto toggledKind = [&](SearchKind kind) {
    // An empty optional passed to copyWith clears the field, while a field left out keeps its
    // value. Pressing the set kind therefore clears it, and pressing the other kind replaces it.
    return filters.copyWith({.kind = filters.kind == kind ? std::optional<SearchKind>() : kind});
  };
  if (id == "photos") return toggledKind(SearchKind::photo);
  if (id == "videos") return toggledKind(SearchKind::video);
  if (id == "favorites") return filters.copyWith({.favoritesOnly = !filters.favoritesOnly});
  if (id == "location") return filters.copyWith({.hasLocation = !filters.hasLocation});
  return filters;
}

SearchFilters clearedSearchChip(const std::string& id, const SearchFilters& filters) {
  if (id == "date")
    return filters.copyWith({.startMs = std::optional<int64_t>(), .endMs = std::optional<int64_t>()});
  if (id == "camera") return filters.copyWith({.camera = std::optional<CameraOption>()});
  if (id == "rating") return filters.copyWith({.minRating = std::optional<int64_t>()});
  return filters;
}

std::optional<RatingChoice> ratingKeyChoice(const std::string& typed) {
  if (typed.size() != 1 || typed[0] < '0' || typed[0] > '5') return std::nullopt;
  // A choice without stars means any rating, which differs from no choice at all.
  if (typed[0] == '0') return RatingChoice{};
  return RatingChoice{typed[0] - '0'};
}

SearchEmptyView searchEmptyView(const EmptyViewInput& input) {
  if (input.filtersEmpty) return SearchEmptyView::landing;
  if (input.failed) return SearchEmptyView::failed;
  // The order of the checks matters: empty filters win over a failure, and a failure over results.
  // A busy run stays blank unless "No results" is already showing.
  if (input.hasResults || (input.busy && !input.showingNoResults)) return SearchEmptyView::blank;
  return input.libraryLoading ? SearchEmptyView::noResultsYet : SearchEmptyView::noResults;
}

SearchKeyResult searchFieldKey(SearchKey key, bool filtersEmpty, bool hasResults) {
  if (key == SearchKey::down)
    return hasResults ? SearchKeyResult::focusResults : SearchKeyResult::focusFilters;
  if (key == SearchKey::escape && !filtersEmpty) return SearchKeyResult::clear;
  return SearchKeyResult::unhandled;
}

SearchKeyResult searchBodyKey(SearchKey key, bool commandHeld, bool filtersEmpty, bool fieldFocused) {
  if (key == SearchKey::s && commandHeld && !filtersEmpty) return SearchKeyResult::save;
  if (key == SearchKey::escape && !fieldFocused) return SearchKeyResult::focusField;
  return SearchKeyResult::unhandled;
}

std::string savedSearchDeletedText(const std::string& name) {
  return "Deleted \"" + name + "\". The photos stay.";
}

std::string landingPersonLabel(const std::optional<std::string>& name) {
  return name && !name->empty() ? *name : "Unnamed";
}

}  // namespace ombrel
