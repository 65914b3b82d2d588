/*
 * Checks how timeline snapshots are built, refreshed and stacked, comparing ids, day sections and
 * shared pointers rather than whole snapshots. Lists from the fixtures go through the snapshot
 * factories, and table-driven cases carry a name that is printed when they fail. Where day keys or
 * labels matter, the device zone is pinned first, because an entry without an offset takes its day
 * from that zone. Several checks compare shared pointers on purpose: reusing the same object is
 * part of what the snapshot promises its callers.
 */
#include "features/timeline/model/timeline_snapshot.h"

#include <gtest/gtest.h>

#include <limits>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// The part of a day section that grouping decides, without its label. The defaulted equality lets
// whole vectors be compared in one expectation.
struct SectionView {
  int64_t dayKey;
  std::optional<std::string> monthTitle;
  int start;
  int count;
  bool operator==(const SectionView&) const = default;
};

std::vector<SectionView> viewOf(const TimelineSnapshot& snapshot) {
  std::vector<SectionView> view;
  for (const auto& s : snapshot.sections())
    view.push_back({s.dayKey, s.monthTitle, s.start, s.count});
  return view;
}

std::vector<std::string> idsOf(const TimelineSnapshot& snapshot) {
  return snapshot.ids();
}

TEST(TimelineSnapshot, GroupsIntoDays) {
  ZoneScope zone("UTC");
  IsoDayTexts texts;
  struct Case {
    const char* name;
    std::vector<TimelineEntry> entries;
    std::vector<std::string> ids;
    std::vector<SectionView> sections;
  };
  // Offsets are minutes added to UTC: 04:30 on 6 March with -300 is 23:30 on 5 March. Sections
  // follow list order by capture time, so zones can make a day come back, as 20240306 does here,
  // and it then gets a second section. The extreme offset of 1'000'000 minutes is about 694 days
  // and lands on 1971-11-26, while the smallest 64-bit values must give 0001-01-01 rather than
  // overflow.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"one day, one month",
       {entry("a", utcMs(2024, 3, 5, 18)), entry("b", utcMs(2024, 3, 5, 9))},
       {"a", "b"},
       {{20240305, "2024-03", 0, 2}}},
      {"month title only on a month's first day",
       {entry("a", utcMs(2024, 4, 1)), entry("b", utcMs(2024, 3, 31)), entry("c", utcMs(2024, 3, 5)),
        entry("d", utcMs(2023, 3, 5))},
       {"a", "b", "c", "d"},
       {{20240401, "2024-04", 0, 1},
        {20240331, "2024-03", 1, 1},
        {20240305, std::nullopt, 2, 1},
        {20230305, "2023-03", 3, 1}}},
      {"23:30 at UTC-05:00 stays on its own day",
       {entry("late", utcMs(2024, 3, 6, 4, 30), -300), entry("noon", utcMs(2024, 3, 5, 12))},
       {"late", "noon"},
       {{20240305, "2024-03", 0, 2}}},
      {"ties keep the repository's order",
       {entry("b", utcMs(2024, 3, 5)), entry("a", utcMs(2024, 3, 5)), entry("c", utcMs(2024, 3, 5))},
       {"b", "a", "c"},
       {{20240305, "2024-03", 0, 3}}},
      {"out of order is sorted, ties stable",
       {entry("old", utcMs(2020, 1, 1)), entry("x", utcMs(2024, 3, 5)), entry("y", utcMs(2024, 3, 5)),
        entry("new", utcMs(2025, 1, 1))},
       {"new", "x", "y", "old"},
       {{20250101, "2025-01", 0, 1}, {20240305, "2024-03", 1, 2}, {20200101, "2020-01", 3, 1}}},
      {"own zones alternating days are not merged",
       {entry("a", utcMs(2024, 3, 6, 1), 0), entry("b", utcMs(2024, 3, 6, 0, 30), -120),
        entry("c", utcMs(2024, 3, 6, 0, 10), 0), entry("d", utcMs(2024, 3, 6, 0, 5), -120)},
       {"a", "b", "c", "d"},
       {{20240306, "2024-03", 0, 1},
        {20240305, std::nullopt, 1, 1},
        {20240306, std::nullopt, 2, 1},
        {20240305, std::nullopt, 3, 1}}},
      {"unknown time and absurd offsets",
       {entry("far", 0, 1'000'000), entry("zero", 0, std::nullopt), entry("back", 0, -1'000'000),
        entry("min", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min())},
       {"far", "zero", "back", "min"},
       {{19711126, "1971-11", 0, 1},
        {19700101, "1970-01", 1, 1},
        {19680206, "1968-02", 2, 1},
        {10101, "0001-01", 3, 1}}},
  };
  for (const auto& c : cases) {
    auto snapshot = TimelineSnapshot::fromEntries(listOf(c.entries), texts);
    EXPECT_EQ(idsOf(*snapshot), c.ids) << c.name;
    EXPECT_EQ(viewOf(*snapshot), c.sections) << c.name;
  }
  // Compares pointers: an empty list must give the one shared empty snapshot, not merely an equal
  // one.
  EXPECT_EQ(TimelineSnapshot::fromEntries(listOf({}), texts), TimelineSnapshot::empty());
}

// 04:30 UTC on 6 March is 23:30 on 5 March in New York, so the same list must give another label
// in each zone. The day is worked out when the snapshot is built, not stored in the entry.
TEST(TimelineSnapshot, DeviceZoneGroupsEntriesWithoutOffset) {
  IsoDayTexts texts;
  auto list = listOf({entry("late", utcMs(2024, 3, 6, 4, 30), std::nullopt)});
  {
    ZoneScope zone("America/New_York");
    EXPECT_EQ(TimelineSnapshot::fromEntries(list, texts)->sections()[0].label, "2024-03-05");
  }
  {
    ZoneScope zone("UTC");
    EXPECT_EQ(TimelineSnapshot::fromEntries(list, texts)->sections()[0].label, "2024-03-06");
  }
}

// The id "a" stands at 0 and 2, and the lookup must answer 2. No zone is pinned, since positions
// and ids don't depend on the day.
TEST(TimelineSnapshot, RepeatedIdsIndexTheLaterEntry) {
  IsoDayTexts texts;
  auto snapshot = TimelineSnapshot::fromEntries(
      listOf({entry("a", utcMs(2024, 3, 5, 14)), entry("b", utcMs(2024, 3, 5, 13)),
              entry("a", utcMs(2024, 3, 5, 12))}),
      texts);
  EXPECT_EQ(snapshot->indexOf("a"), 2);
  EXPECT_EQ(snapshot->indexOf("b"), 1);
  EXPECT_EQ(snapshot->indexOf("zzz"), -1);
  EXPECT_EQ(snapshot->entryOf("zzz"), nullptr);
  EXPECT_EQ(snapshot->entryOf("b")->captureMs, utcMs(2024, 3, 5, 13));
  EXPECT_EQ(snapshot->cellFrames(1), std::vector<std::string>{"b"});
  // Index 3 is one past the last cell and must give an empty list, not a read out of range.
  EXPECT_TRUE(snapshot->cellFrames(3).empty());
}

TEST(TimelineSnapshot, UpdatedWithKeepsOrRebuildsTheDays) {
  ZoneScope zone("UTC");
  IsoDayTexts texts;
  const std::vector<TimelineEntry> base{entry("a", utcMs(2024, 3, 6, 15)), entry("b", utcMs(2024, 3, 6, 10)),
                                        entry("c", utcMs(2024, 3, 5, 10))};
  auto previous = TimelineSnapshot::fromEntries(listOf(base), texts);

  // What the call must hand back: the previous pointer itself, a new snapshot that reuses the
  // sections, or null to ask the caller for a full regrouping.
  enum class Outcome { same, updated, rebuild };
  struct Case {
    const char* name;
    std::function<void(std::vector<TimelineEntry>&)> change;
    Outcome outcome;
  };
  // The base is a at 15:00 and b at 10:00 on 6 March, then c at 10:00 on 5 March. Moving b to
  // 23:00 on 5 March keeps the order, so the changed day alone forces the rebuild; moving it to
  // 16:00 keeps the day but passes a. An offset of 900 minutes shifts c by 15 hours, to 01:00 on 6
  // March.
  const Case cases[] = {
      {"nothing changed", [](auto&) {}, Outcome::same},
      {"favourite toggled", [](auto& e) { e[1].favorite = true; }, Outcome::updated},
      {"size learned", [](auto& e) { e[2].width = 4000; }, Outcome::updated},
      {"time moved within its day and place", [](auto& e) { e[1].captureMs = utcMs(2024, 3, 6, 11); },
       Outcome::updated},
      {"time moved to another day", [](auto& e) { e[1].captureMs = utcMs(2024, 3, 5, 23); },
       Outcome::rebuild},
      {"time moved above the entry before", [](auto& e) { e[1].captureMs = utcMs(2024, 3, 6, 16); },
       Outcome::rebuild},
      {"time moved below the entry after", [](auto& e) { e[0].captureMs = utcMs(2024, 3, 6, 9); },
       Outcome::rebuild},
      {"offset moved the day", [](auto& e) { e[2].tzOffsetMin = 900; }, Outcome::rebuild},
      {"another id", [](auto& e) { e[2].id = "z"; }, Outcome::rebuild},
      {"one entry more", [](auto& e) { e.push_back(entry("d", utcMs(2024, 3, 1))); }, Outcome::rebuild},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one change can't leak into the next.
    auto entries = base;
    c.change(entries);
    auto list = listOf(entries);
    auto next = TimelineSnapshot::updatedWith(previous, list);
    switch (c.outcome) {
      case Outcome::same:
        EXPECT_EQ(next, previous) << c.name;
        break;
      case Outcome::updated:
        // An assertion rather than an expectation, because the lines below dereference the
        // pointer.
        ASSERT_NE(next, nullptr) << c.name;
        EXPECT_NE(next, previous) << c.name;
        // Pointer equality: the sections must be shared, not rebuilt to equal values.
        EXPECT_EQ(next->sharedSections(), previous->sharedSections()) << c.name;
        EXPECT_EQ(next->entries(), entries) << c.name;
        EXPECT_EQ(next->indexOf("c"), 2) << c.name;
        break;
      case Outcome::rebuild:
        EXPECT_EQ(next, nullptr) << c.name;
        break;
    }
  }
  EXPECT_EQ(TimelineSnapshot::updatedWith(nullptr, listOf(base)), nullptr);
}

TEST(TimelineSnapshot, AFirstPageIsPartialUntilTheWholeListComes) {
  ZoneScope zone("UTC");
  IsoDayTexts texts;
  const std::vector<TimelineEntry> rows{entry("a", utcMs(2024, 3, 6, 15)), entry("b", utcMs(2024, 3, 5, 10))};
  auto page = TimelineSnapshot::fromEntries(firstPageOf(rows), texts);
  EXPECT_TRUE(page->partial());
  // These rows are oldest first, so the factory sorts them into a new list. The partial mark has
  // to survive that copy.
  EXPECT_TRUE(TimelineSnapshot::fromEntries(firstPageOf(std::vector<TimelineEntry>{rows[1], rows[0]}), texts)
                  ->partial())
      << "sorted";
  // The whole list, as long as the page: the days stay, the snapshot holds every row.
  auto whole = TimelineSnapshot::updatedWith(page, listOf(rows));
  // No row differs between page and list, so the partial mark alone must produce a new snapshot.
  // Passing the whole list once more then changes nothing and returns the same pointer.
  ASSERT_NE(whole, nullptr);
  EXPECT_NE(whole, page);
  EXPECT_FALSE(whole->partial());
  EXPECT_EQ(whole->sharedSections(), page->sharedSections());
  EXPECT_EQ(TimelineSnapshot::updatedWith(whole, listOf(rows)), whole);
  EXPECT_FALSE(TimelineSnapshot::fromEntries(listOf(rows), texts)->partial());
}

TEST(TimelineSnapshot, StackedCellsFindTheirFrames) {
  IsoDayTexts texts;
  // Base a b c d e; cells a, [b c d] shown as c, e.
  auto base = TimelineSnapshot::fromEntries(
      listOf({entry("a", 50), entry("b", 40), entry("c", 30), entry("d", 20), entry("e", 10)}), texts);
  auto cells = listOf({entry("a", 50), entry("c", 30), entry("e", 10)});
  // One day with three cells that stand for five files, hence a count of 3 beside a photo count of
  // 5.
  auto sections = std::make_shared<const std::vector<DaySection>>(
      std::vector<DaySection>{DaySection{19700101, 1970, 1, 1, "1970-01-01", "1970-01", 0, 3, 5}});
  // The starts 0, 1, 4, 5 give cell 1 the base positions 1 to 3. The final 5 is the base's size
  // and closes the last cell.
  auto stacked = TimelineSnapshot::stacked(cells, sections, base, {0, 1, 4, 5}, {});
  EXPECT_TRUE(stacked->isStacked());
  EXPECT_EQ(stacked->cellIndexOf("c"), 1);
  // The file d has no cell of its own, so it is found through the base and leads to the cell that
  // shows c.
  EXPECT_EQ(stacked->cellIndexOf("d"), 1);
  EXPECT_EQ(stacked->cellIndexOf("b"), 1);
  EXPECT_EQ(stacked->cellIndexOf("e"), 2);
  EXPECT_EQ(stacked->cellIndexOf("nope"), -1);
  EXPECT_EQ(stacked->cellIdOf("d"), "c");
  EXPECT_EQ(stacked->cellFrames(1), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(stacked->cellFrames(2), std::vector<std::string>{"e"});
  EXPECT_EQ(base->cellIdOf("nope"), std::nullopt);
}

}  // namespace
}  // namespace ombrel
