/*
 * Works out which filter chips a grid shows, what a press or a clear makes of the filters, and
 * which rows the option sheets hold, keeping no state of its own. offeredChips weighs the facet
 * counts against the total and the filters already set. One of its chips then goes to pressedChip,
 * or its kind to clearedChip, and both return filters instead of altering those given. Sheet rows
 * keep the order of the list they are built from, so a row's index also finds its value.
 */
#include "features/search/screens/filter_bar_kernel.h"

#include "features/search/screens/date_filters.h"

namespace ombrel {

namespace {

// A filter is worth offering when it matches something but not everything: of 10 items, counts 1
// to 9 pass while 0 and 10 do not. With a total of 0 nothing passes.
bool useful(int64_t count, int64_t total) {
  return count >= 1 && count < total;
}

struct KindChip {
  SearchKind kind;
  const char* label;
  const char* icon;
};
constexpr KindChip kKindChips[] = {
    {SearchKind::photo, "Photos", "photo"},
    {SearchKind::video, "Videos", "videocam"},
    {SearchKind::screenshot, "Screenshots", "screenshot"},
    {SearchKind::livePhoto, "Live and Motion Photos", "motion_photos_on"},
    {SearchKind::raw, "RAW", "raw_on"},
};

// Looks up by id, not by the display name, and gives null when no store has it. The pointer leads
// into the given list, so it must not outlive it.
const FilterStore* storeNamed(const FilterStores& stores, const std::string& id) {
  for (const auto& store : stores.stores)
    if (store.id == id) return &store;
  return nullptr;
}

// Dates can narrow the grid only when its captures fall on more than one local day. A base limited
// to one day is ruled out first: from midnight of 1 March to midnight of 2 March, the start's day
// and the last included day are both 1 March.
bool spansDays(const GridFacets& facets, const GridBase& base) {
  if (!facets.firstMs || !facets.lastMs) return false;
  if (base.startMs && base.endMs && !dayBefore(localDayOf(*base.startMs), lastIncludedDay(*base.endMs)))
    return false;
  return !sameDay(*facets.firstMs, *facets.lastMs);
}

// The set origin's label with the name the facets know for it.
std::string originLabel(const GridFacets& facets, const OriginOption& origin) {
  for (const auto& known : facets.origins)
    if (known == origin) return known.label();
  // The grid may hold nothing from the set origin, so its own label is the fallback.
  return origin.label();
}

std::string groupedDigits(uint64_t value) {
  auto digits = std::to_string(value);
  // Working from the right keeps the positions still to come unmoved: 1234567 gets commas at 4 and
  // then at 1, giving 1,234,567. The signed index matters for short numbers, where the size minus
  // 3 is negative and the loop must not run.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

std::vector<FilterChip> offeredChips(const GridFacets& facets, const SearchFilters& filters,
                                     const GridBase& base, const FilterStores& stores) {
  const int64_t total = facets.total;
  std::vector<FilterChip> chips;
  // A single camera that took everything would filter nothing. A single camera with 7 of 10 items
  // still gets its chip, since choosing it leaves out the other 3.
  const bool oneCameraForAll = facets.cameras.size() == 1 && facets.cameras.front().count == total;
  if (filters.camera || (!facets.cameras.empty() && !oneCameraForAll))
    chips.push_back({FilterChipKind::camera, std::nullopt,
                     filters.camera ? filters.camera->label() : "Camera", "photo_camera",
                     filters.camera.has_value(), filters.camera.has_value(), std::nullopt});
  bool someOrigin = false;
  for (const auto& origin : facets.origins)
    someOrigin = someOrigin || useful(origin.count, total);
  if (filters.origin || someOrigin)
    chips.push_back({FilterChipKind::origin, std::nullopt,
                     filters.origin ? originLabel(facets, *filters.origin) : "Added from", "devices",
                     filters.origin.has_value(), filters.origin.has_value(), std::nullopt});
  if (stores.several) {
    bool someStore = false;
    for (const auto& [id, count] : facets.stores)
      someStore = someStore || useful(count, total);
    if (filters.keptIn || someStore) {
      FilterChip chip{FilterChipKind::keptIn, std::nullopt, "Kept in", "cloud", false, false, std::nullopt};
      if (filters.keptIn) {
        const auto* store = storeNamed(stores, filters.keptIn->storeId);
        // The filter may name a store that is not in the list. Its chip stays, selected and
        // clearable but without a dot, so the filter can still be removed.
        chip.label = "Kept in " + (store ? store->name : std::string("a removed store"));
        chip.selected = chip.clearable = true;
        if (store) chip.dot = *store;
      }
      chips.push_back(std::move(chip));
    }
  }
  // One bound is enough to count as dated, and a dated chip stays even when the captures span a
  // single day.
  const bool dated = filters.startMs || filters.endMs;
  if (dated || spansDays(facets, base))
    chips.push_back({FilterChipKind::date, std::nullopt, dateFilterLabel(filters.startMs, filters.endMs),
                     "calendar_today", dated, dated, std::nullopt});
  for (const auto& kind : kKindChips) {
    auto found = facets.kinds.find(kind.kind);
    // An unset filter equals no kind. The set kind keeps its chip even when the facets have no
    // count for it.
    const bool set = filters.kind == kind.kind;
    if (set || (found != facets.kinds.end() && useful(found->second, total)))
      chips.push_back({FilterChipKind::kind, kind.kind, kind.label, kind.icon, set, false, std::nullopt});
  }
  if (filters.favoritesOnly || useful(facets.favorites, total))
    chips.push_back({FilterChipKind::favorites, std::nullopt, "Favorites", "favorite_border",
                     filters.favoritesOnly, false, std::nullopt});
  // The two location chips come and go together: if 4 of 10 items are located, the other 6 make
  // the opposite chip useful too.
  if (filters.hasLocation || filters.withoutLocation || useful(facets.located, total)) {
    chips.push_back({FilterChipKind::hasLocation, std::nullopt, "Has location", "place", filters.hasLocation,
                     false, std::nullopt});
    chips.push_back({FilterChipKind::noLocation, std::nullopt, "No location", "location_off",
                     filters.withoutLocation, false, std::nullopt});
  }
  return chips;
}

SearchFilters pressedChip(const FilterChip& chip, const SearchFilters& filters) {
  switch (chip.chip) {
    case FilterChipKind::kind:
      // Pressing the set kind removes it and pressing another replaces it, so a press never leaves
      // two kinds set.
      return filters.copyWith({.kind = filters.kind == chip.kind ? std::optional<SearchKind>()
                                                                 : std::optional<SearchKind>(chip.kind)});
    case FilterChipKind::favorites:
      return filters.copyWith({.favoritesOnly = !filters.favoritesOnly});
    case FilterChipKind::hasLocation:
      // Turning one location chip on turns the other off, so a press never leaves both on.
      return filters.copyWith({.hasLocation = !filters.hasLocation, .withoutLocation = false});
    case FilterChipKind::noLocation:
      return filters.copyWith({.hasLocation = false, .withoutLocation = !filters.withoutLocation});
    default:
      return filters;
  }
}

// Handles the chips that offeredChips can mark clearable; the toggling kinds are switched off by a
// second press and come back unchanged here.
SearchFilters clearedChip(FilterChipKind chip, const SearchFilters& filters) {
  switch (chip) {
    case FilterChipKind::camera:
      return filters.copyWith({.camera = std::optional<CameraOption>()});
    case FilterChipKind::origin:
      return filters.copyWith({.origin = std::optional<OriginOption>()});
    case FilterChipKind::keptIn:
      return filters.copyWith({.keptIn = std::optional<KeptInOption>()});
    case FilterChipKind::date:
      return filters.copyWith({.startMs = std::optional<int64_t>(), .endMs = std::optional<int64_t>()});
    default:
      return filters;
  }
}

std::string groupedCount(int64_t count) {
  // Negating as unsigned also covers the smallest int64_t, whose positive value does not fit in
  // the signed type.
  if (count < 0) return "-" + groupedDigits(0 - static_cast<uint64_t>(count));
  return groupedDigits(static_cast<uint64_t>(count));
}

std::string filteredLineText(std::optional<int64_t> filtered, std::optional<int64_t> whole) {
  // A count of 0 is known and is shown; only a missing count shortens the line.
  if (!filtered || !whole) return "Filtered";
  return "Filtered: " + groupedCount(*filtered) + " of " + groupedCount(*whole);
}

std::vector<FilterOptionRow> cameraRows(const std::vector<CameraOption>& cameras,
                                        const std::optional<CameraOption>& current) {
  std::vector<FilterOptionRow> rows;
  for (const auto& camera : cameras)
    rows.push_back({camera.label(), camera.count, std::nullopt, std::nullopt, current == camera});
  return rows;
}

std::vector<FilterOptionRow> originRows(const GridFacets& facets,
                                        const std::optional<OriginOption>& current) {
  std::vector<FilterOptionRow> rows;
  for (const auto& origin : facets.origins) {
    std::optional<std::string> detail;
    if (origin.kind == OriginKind::device && origin.isSelf) detail = "This device";
    if (origin.kind == OriginKind::shared || origin.kind == OriginKind::link)
      detail = "Known on this device only";
    rows.push_back({origin.label(), origin.count, detail, std::nullopt, current == origin});
  }
  return rows;
}

// Walks the store list and not the counts, so the list's order is kept and a counted id that the
// list lacks is dropped. Without a homeId no choice is marked as home.
std::vector<KeptInOption> keptInChoices(const GridFacets& facets, const FilterStores& stores) {
  std::vector<KeptInOption> choices;
  for (const auto& store : stores.stores) {
    auto found = facets.stores.find(store.id);
    if (found != facets.stores.end() && found->second > 0)
      choices.push_back({store.id, stores.homeId == store.id});
  }
  return choices;
}

std::vector<FilterOptionRow> keptInRows(const GridFacets& facets, const FilterStores& stores,
                                        const std::optional<KeptInOption>& current) {
  std::vector<FilterOptionRow> rows;
  for (const auto& choice : keptInChoices(facets, stores)) {
    const auto* store = storeNamed(stores, choice.storeId);
    // Each choice was found in both the store list and the counts, so the pointer is set and at()
    // finds its key. Building the choices from other arguments would break that.
    rows.push_back({store->name, facets.stores.at(choice.storeId),
                    choice.isHome ? std::optional<std::string>("Home") : std::nullopt, *store,
                    current == choice});
  }
  return rows;
}

}  // namespace ombrel
