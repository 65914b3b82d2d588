#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/search/facets/grid_facets.h"
#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"

namespace ombrel {

// One store of the library as the kept-in chip and sheet show it.
struct FilterStore {
  std::string id;
  std::string name;
  int colorIndex = 0;
  bool operator==(const FilterStore&) const = default;
};

// The library's stores as the bar needs them: several or one, the home store's id, and the list in its
// order. A library of one store (and a locked one) shows no kept-in chip.
struct FilterStores {
  bool several = false;
  std::optional<std::string> homeId;
  std::vector<FilterStore> stores;
  bool operator==(const FilterStores&) const = default;
};

enum class FilterChipKind { camera, origin, keptIn, date, kind, favorites, hasLocation, noLocation };

struct FilterChip {
  FilterChipKind chip = FilterChipKind::camera;
  // For the kind chips.
  std::optional<SearchKind> kind;
  std::string label;
  // The theme's icon name.
  std::string icon;
  bool selected = false;
  bool clearable = false;
  // The store whose dot the kept-in chip shows, when the set store is known.
  std::optional<FilterStore> dot;
  bool operator==(const FilterChip& other) const {
    return chip == other.chip && kind == other.kind && label == other.label && icon == other.icon &&
           selected == other.selected && clearable == other.clearable &&
           dot.has_value() == other.dot.has_value();
  }
};

// The chips that would change the grid, in the bar's order. The counts are those of the unfiltered grid,
// so a filter never removes the other chips, and a set filter's chip always stays so that it can be
// cleared.
std::vector<FilterChip> offeredChips(const GridFacets& facets, const SearchFilters& filters,
                                     const GridBase& base, const FilterStores& stores);

// What pressing a toggling chip (a kind, favourites, the two location chips) makes of the filters; the
// other chips open their sheets and leave the filters as they are.
SearchFilters pressedChip(const FilterChip& chip, const SearchFilters& filters);
// What the chip's clear button makes of the filters.
SearchFilters clearedChip(FilterChipKind chip, const SearchFilters& filters);

// "Filtered: 3 of 10", or "Filtered" while either count is unknown.
std::string filteredLineText(std::optional<int64_t> filtered, std::optional<int64_t> whole);
// "12,345": the grouped decimal form of the sheets' and the line's counts.
std::string groupedCount(int64_t count);

// One row of an option sheet.
struct FilterOptionRow {
  std::string label;
  std::optional<int64_t> count;
  std::optional<std::string> detail;
  std::optional<FilterStore> dot;
  bool selected = false;
};

std::vector<FilterOptionRow> cameraRows(const std::vector<CameraOption>& cameras,
                                        const std::optional<CameraOption>& current);
std::vector<FilterOptionRow> originRows(const GridFacets& facets, const std::optional<OriginOption>& current);
// The stores with items in the grid, in the list's order; the values come from keptInChoices.
std::vector<FilterOptionRow> keptInRows(const GridFacets& facets, const FilterStores& stores,
                                        const std::optional<KeptInOption>& current);
std::vector<KeptInOption> keptInChoices(const GridFacets& facets, const FilterStores& stores);

}  // namespace ombrel
