/*
 * Checks the rules behind the grid's filter bar: which chips are offered, what a press or a clear
 * makes of the filters, what the sheets list and how dates are worded. The tests call the
 * functions directly on hand-made facets and filters, with no window or library. Tests whose
 * results depend on where a day begins fix the time zone first.
 */
#include "features/search/screens/filter_bar_kernel.h"

#include <gtest/gtest.h>

#include "features/search/screens/date_filters.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using K = FilterChipKind;
constexpr int64_t kDay = 86'400'000;
// 2024-03-10T12:00Z.
constexpr int64_t kNoon = 1'710'072'000'000;

// Puts a chip into one string for comparing: the label, then "*" when selected and "x" when
// clearable, as in "Apple iPhone 15*x".
std::vector<std::string> labels(const std::vector<FilterChip>& chips) {
  std::vector<std::string> out;
  for (const auto& chip : chips)
    out.push_back(chip.label + (chip.selected ? "*" : "") + (chip.clearable ? "x" : ""));
  return out;
}

// Ten items whose counts are picked against the total: RAW, located and the "home" store hold all
// ten and so narrow nothing, while the cameras, favorites and photos hold fewer. The origins add
// up to twelve, more than the total.
GridFacets tenItems() {
  GridFacets facets;
  facets.total = 10;
  facets.cameras = {CameraOption{"Apple", "iPhone 15", 6}, CameraOption{"Canon", "Canon EOS R5", 3}};
  facets.origins = {OriginOption{OriginKind::device, "a", std::nullopt, "Mac", true, 7},
                    OriginOption{OriginKind::device, "b", std::nullopt, "", false, 3},
                    OriginOption{.kind = OriginKind::chat, .chatApp = "WhatsApp", .count = 2}};
  facets.kinds = {{SearchKind::photo, 7}, {SearchKind::video, 3}, {SearchKind::raw, 10}};
  facets.favorites = 2;
  facets.located = 10;
  facets.stores = {{"home", 10}, {"S2", 4}};
  facets.firstMs = kNoon - 3 * kDay;
  facets.lastMs = kNoon;
  return facets;
}

TEST(FilterBarKernel, OffersOnlyChipsThatChangeTheGrid) {
  // Whether items share a day depends on the zone: 11:00 and 13:00 UTC are one day here but would
  // lie on either side of midnight twelve hours further east.
  testing::ScopedTimeZone zone("UTC");
  const FilterStores one;
  const FilterStores two{true, "home", {{"home", "Bucket", 0}, {"S2", "Nextcloud", 1}}};
  EXPECT_EQ(labels(offeredChips(tenItems(), {}, GridBase{}, one)),
            (std::vector<std::string>{"Camera", "Added from", "Date", "Photos", "Videos", "Favorites"}))
      << "RAW and located hold every item, so they change nothing; one store: no kept-in chip";
  // With a second store that holds only four of the ten items, the kept-in chip appears third,
  // after the camera and the origin.
  EXPECT_EQ(labels(offeredChips(tenItems(), {}, GridBase{}, two))[2], "Kept in");

  // Set filters keep their chips, and setting one leaves the others: the counts are the unfiltered grid's.
  const SearchFilters set{.camera = CameraOption{"Apple", "iPhone 15"},
                          .kind = SearchKind::raw,
                          .withoutLocation = true,
                          .origin = OriginOption{.kind = OriginKind::device, .deviceId = "b"},
                          .keptIn = KeptInOption{"gone", false}};
  // RAW shows here although it holds all ten items, because it is set, and both location chips
  // show once one of them is set. The store "gone" is in no list, so its chip speaks of a removed
  // store.
  EXPECT_EQ(
      labels(offeredChips(tenItems(), set, GridBase{}, two)),
      (std::vector<std::string>{"Apple iPhone 15*x", "Unnamed device*x", "Kept in a removed store*x", "Date",
                                "Photos", "Videos", "RAW*", "Favorites", "Has location", "No location*"}));

  // A single camera for every item, items of one day, nothing useful: nothing to filter by.
  GridFacets same;
  same.total = 4;
  same.cameras = {CameraOption{"Apple", "iPhone", 4}};
  same.origins = {OriginOption{OriginKind::device, "a", std::nullopt, "Mac", true, 4}};
  same.kinds = {{SearchKind::photo, 4}};
  same.located = 4;
  // The items now run from 11:00 to 13:00 on one day.
  same.firstMs = kNoon - 3'600'000;
  same.lastMs = kNoon + 3'600'000;
  EXPECT_TRUE(offeredChips(same, {}, GridBase{}, one).empty());
  // Noon of the next day makes it two days, and the date alone becomes worth filtering by.
  same.lastMs = kNoon + kDay;
  EXPECT_EQ(labels(offeredChips(same, {}, GridBase{}, one)), std::vector<std::string>{"Date"});
  // A one-day grid offers no date chip unless a date is set, however its items spread.
  const GridBase oneDay{std::nullopt, kNoon - 12 * 3'600'000, kNoon + 12 * 3'600'000};
  EXPECT_TRUE(offeredChips(same, {}, oneDay, one).empty());
  // An end is exclusive and its label names the calendar day before it: noon on 10 March reads as
  // until 9 March, not as the millisecond before noon.
  EXPECT_EQ(labels(offeredChips(same, {.endMs = kNoon}, oneDay, one)),
            std::vector<std::string>{"Until 9 Mar 2024*x"});
  // A grid without items offers nothing, even with two stores.
  GridFacets empty;
  EXPECT_TRUE(offeredChips(empty, {}, GridBase{}, two).empty());
}

TEST(FilterBarKernel, ChipsToggleAndClear) {
  // The chip is passed unselected both times, so the toggle has to follow the filters and not the
  // chip's own flag.
  FilterChip videos{K::kind, SearchKind::video, "Videos", "videocam", false, false, std::nullopt};
  auto once = pressedChip(videos, {});
  EXPECT_EQ(once.kind, SearchKind::video);
  EXPECT_EQ(pressedChip(videos, once).kind, std::nullopt) << "the set kind again clears it";
  FilterChip photos = videos;
  photos.kind = SearchKind::photo;
  // Only one kind is set at a time, so pressing another replaces it.
  EXPECT_EQ(pressedChip(photos, once).kind, SearchKind::photo);

  FilterChip has{K::hasLocation, std::nullopt, "Has location", "place", false, false, std::nullopt};
  FilterChip none{K::noLocation, std::nullopt, "No location", "location_off", false, false, std::nullopt};
  auto located = pressedChip(has, {});
  EXPECT_TRUE(located.hasLocation);
  auto unlocated = pressedChip(none, located);
  EXPECT_TRUE(unlocated.withoutLocation);
  EXPECT_FALSE(unlocated.hasLocation) << "never both";
  // The exclusion is checked in the other direction too.
  EXPECT_FALSE(pressedChip(has, unlocated).withoutLocation);
  EXPECT_TRUE(pressedChip({K::favorites, std::nullopt, "Favorites", "", false, false, std::nullopt}, {})
                  .favoritesOnly);

  const SearchFilters all{.startMs = 1,
                          .endMs = 2,
                          .camera = CameraOption{"a", "b"},
                          .origin = OriginOption{.kind = OriginKind::shared},
                          .keptIn = KeptInOption{"s", true}};
  // Comparing the whole filters shows that both bounds go together and nothing else changes.
  EXPECT_EQ(clearedChip(K::date, all),
            all.copyWith({.startMs = std::optional<int64_t>(), .endMs = std::optional<int64_t>()}));
  // Each clear starts again from all, so no result depends on the one before it.
  EXPECT_EQ(clearedChip(K::camera, all).camera, std::nullopt);
  EXPECT_EQ(clearedChip(K::origin, all).origin, std::nullopt);
  EXPECT_EQ(clearedChip(K::keptIn, all).keptIn, std::nullopt);
  EXPECT_EQ(clearedChip(K::camera, all).origin, all.origin);
}

TEST(FilterBarKernel, SheetRowsAndTheFilteredLine) {
  const auto facets = tenItems();
  // The chosen camera carries no count, while the one in the facets has 3; the row must still be
  // found as selected.
  const auto cameras = cameraRows(facets.cameras, CameraOption{"Canon", "Canon EOS R5"});
  ASSERT_EQ(cameras.size(), 2u);
  // The model already begins with the make, so the make is not repeated; "Apple iPhone 15" above
  // has both.
  EXPECT_EQ(cameras[1].label, "Canon EOS R5");
  EXPECT_TRUE(cameras[1].selected);
  EXPECT_FALSE(cameras[0].selected);
  auto withShared = facets;
  // Added last, so it becomes the fourth row, after the two devices and the chat.
  withShared.origins.push_back(OriginOption{.kind = OriginKind::shared, .count = 1});
  const auto origins = originRows(withShared, std::nullopt);
  EXPECT_EQ(origins[0].detail, "This device");
  EXPECT_EQ(origins[1].detail, std::nullopt);
  EXPECT_EQ(origins[1].label, "Unnamed device");
  EXPECT_EQ(origins[2].label, "From WhatsApp chats");
  EXPECT_EQ(origins[3].detail, "Known on this device only");

  // The stores are listed neither by their number nor with the home store first, so the checks
  // below show that the rows keep the given order.
  const FilterStores stores{
      true, "home", {{"S3", "Empty", 2}, {"S2", "Nextcloud", 1}, {"home", "Bucket", 0}}};
  const auto kept = keptInRows(facets, stores, KeptInOption{"home", true});
  ASSERT_EQ(kept.size(), 2u) << "a store without items in the grid is left out";
  EXPECT_EQ(kept[0].label, "Nextcloud");
  EXPECT_EQ(kept[1].detail, "Home");
  EXPECT_TRUE(kept[1].selected);
  // The choices line up with the rows: index 1 is the home store in both.
  EXPECT_EQ(keptInChoices(facets, stores)[1], (KeptInOption{"home", true}));

  EXPECT_EQ(filteredLineText(3, 10), "Filtered: 3 of 10");
  EXPECT_EQ(filteredLineText(1234, 1'234'567), "Filtered: 1,234 of 1,234,567");
  // Without a known count, the line leaves out both numbers.
  EXPECT_EQ(filteredLineText(std::nullopt, 10), "Filtered");
  EXPECT_EQ(groupedCount(999), "999");
  EXPECT_EQ(groupedCount(1000), "1,000");
}

TEST(DateFilters, LabelsYearsAndDaysInTheLocalZone) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const auto march1 = localMidnightOf({2024, 3, 1});
  // Used as an exclusive end, so the label below stops at 31 March.
  const auto april1 = localMidnightOf({2024, 4, 1});
  EXPECT_EQ(dateFilterLabel(std::nullopt, std::nullopt), "Date");
  EXPECT_EQ(dateFilterLabel(march1, april1), "1 Mar 2024 to 31 Mar 2024");
  EXPECT_EQ(dateFilterLabel(march1, std::nullopt), "From 1 Mar 2024");
  EXPECT_EQ(dateFilterLabel(std::nullopt, april1), "Until 31 Mar 2024");
  const auto [start, end] = yearRange(2024);
  // A range that is exactly one calendar year is shortened to the year; one day more, further
  // below, brings the full dates back.
  EXPECT_EQ(dateFilterLabel(start, end), "2024");
  EXPECT_TRUE(yearSelected(2024, start, end));
  EXPECT_FALSE(yearSelected(2023, start, end));
  EXPECT_EQ(dateFilterLabel(start, localMidnightOf({2025, 1, 2})), "1 Jan 2024 to 1 Jan 2025");

  // The day before an end across the change to summer time (31 March 2024) and back (27 October).
  EXPECT_EQ(lastIncludedDay(localMidnightOf({2024, 4, 1})), (CivilDate{2024, 3, 31}));
  EXPECT_EQ(lastIncludedDay(localMidnightOf({2024, 10, 28})), (CivilDate{2024, 10, 27}));
  // The day before 1 January falls in the year before.
  EXPECT_EQ(lastIncludedDay(localMidnightOf({2024, 1, 1})), (CivilDate{2023, 12, 31}));
  // A picked day ends at the next local midnight, not 24 hours after it starts: 31 March loses an
  // hour and lasts 23, and 27 October gains one and lasts 25.
  const auto [marchFirst, marchEnd] = pickedRange({2024, 3, 31}, {2024, 3, 31});
  EXPECT_EQ(marchEnd - marchFirst, 23 * 3'600'000);
  const auto [octoberFirst, octoberEnd] = pickedRange({2024, 10, 27}, {2024, 10, 27});
  EXPECT_EQ(octoberEnd - octoberFirst, 25 * 3'600'000);
  // The last millisecond before the end still belongs to 31 March, and the end itself to the next
  // day.
  EXPECT_TRUE(sameDay(localMidnightOf({2024, 3, 31}), marchEnd - 1));
  EXPECT_FALSE(sameDay(marchEnd - 1, marchEnd));

  // The years run from newest to oldest and include those of both ends.
  EXPECT_EQ(offeredYears(localMidnightOf({2021, 6, 1}), localMidnightOf({2024, 2, 1})),
            (std::vector<int>{2024, 2023, 2022, 2021}));
  // With one end of the span unknown, no years are offered.
  EXPECT_TRUE(offeredYears(std::nullopt, march1).empty());
  // Without dated items the picker starts at 1970; a current range widens it.
  EXPECT_EQ(rangePickerDays({}, std::nullopt, std::nullopt, 2026),
            (RangePickerDays{std::nullopt, {1970, 1, 1}, {2027, 1, 1}}));
  // The end of 1 January 2030 is exclusive, so the picker starts with 31 December 2029 as its last
  // chosen day. The range reaches beyond 2023 and 2024, so the days on offer grow to 1 January
  // 1999 and 1 January 2030.
  EXPECT_EQ(rangePickerDays({2024, 2023}, localMidnightOf({1999, 5, 2}), localMidnightOf({2030, 1, 1}), 2026),
            (RangePickerDays{
                std::pair{CivilDate{1999, 5, 2}, CivilDate{2029, 12, 31}}, {1999, 1, 1}, {2030, 1, 1}}));
  // A start inside the offered years widens nothing: the first day stays 1 January of the earliest
  // year, 2023.
  EXPECT_EQ(rangePickerDays({2024, 2023}, march1, std::nullopt, 2024).first, (CivilDate{2023, 1, 1}));
}

}  // namespace
}  // namespace ombrel
