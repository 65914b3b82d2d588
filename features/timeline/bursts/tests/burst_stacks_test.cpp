/*
 * Lays burst runs over small made-up timelines and checks the cells StackedTimeline makes of them.
 * A run is three numbers, all indexes into the unstacked snapshot: its first entry, one past its
 * last, and its cover. A folded run takes one cell showing the cover; an unfolded one takes a cell
 * per frame, led by its key frame. A StackedTimeline builds on its previous result when only
 * covers moved, so the later tests compare that shortcut with stacks computed from nothing.
 */
#include "features/timeline/bursts/burst_stacks.h"

#include <gtest/gtest.h>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel::bursts::stacks_test {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::utcMs;

// Entries e0 .. e{n-1} of one day, newest first.
TimelineSnapshot::Ptr dayOf(int n) {
  testing_timeline::IsoDayTexts texts;
  std::vector<TimelineEntry> entries;
  // The number in an id equals the entry's index, so e12 and index 12 mean the same photo
  // throughout these tests.
  for (int i = 0; i < n; ++i)
    entries.push_back(entry("e" + std::to_string(i), utcMs(2024, 3, 5) - i * 1'000));
  return TimelineSnapshot::fromEntries(listOf(entries), texts);
}

// Wraps plain numbers as BurstRuns. `merged` holds the ids of photos that are already merges,
// which only the merging test needs.
BurstRuns runsOver(TimelineSnapshot::Ptr snapshot, std::vector<int32_t> triples,
                   std::unordered_set<std::string> merged = {}) {
  return BurstRuns{std::move(snapshot), std::make_shared<const std::vector<int32_t>>(std::move(triples)),
                   std::make_shared<const std::unordered_set<std::string>>(std::move(merged))};
}

std::vector<std::string> cellIds(const TimelineSnapshot& s) {
  return s.ids();
}

std::vector<std::string> idsOf(std::initializer_list<int> indexes) {
  std::vector<std::string> out;
  for (int i : indexes)
    out.push_back("e" + std::to_string(i));
  return out;
}

TEST(BurstStacks, NothingToStackLeavesThePlainSnapshot) {
  auto day = dayOf(8);
  StackedTimeline stacks;
  // Compares pointers: the day itself comes back, not an equal copy.
  EXPECT_EQ(stacks.compute(runsOver(day, {}), OpenBursts()), day);
}

TEST(BurstStacks, AFoldedRunIsOneCellShowingItsCover) {
  auto day = dayOf(20);
  StackedTimeline stacks;
  // Entries 10 to 14 share one cell, so 20 entries become 20 - 5 + 1 = 16 cells.
  auto stacked = stacks.compute(runsOver(day, {10, 15, 12}), OpenBursts());
  ASSERT_TRUE(stacked->isStacked());
  EXPECT_EQ(stacked->base(), day);
  EXPECT_EQ(stacked->size(), 16);
  EXPECT_EQ(stacked->entries()[10].id, "e12");
  EXPECT_EQ(stacked->cellFrames(10), idsOf({10, 11, 12, 13, 14}));
  // The cell after the run starts at entry 15, and the list closes with the entry count, so a
  // cell's frames lie between its own start and the next one.
  EXPECT_EQ(stacked->cellStarts()[11], 15);
  EXPECT_EQ(stacked->cellStarts().back(), 20);
  // After stacking, count is in cells while photoCount still counts every frame.
  EXPECT_EQ(stacked->sections()[0].count, 16);
  EXPECT_EQ(stacked->sections()[0].photoCount, 20);
  EXPECT_EQ(stacked->openRunAt(10), std::nullopt);
}

TEST(BurstStacks, AnUnfoldedRunShowsItsKeyFrameFirst) {
  auto day = dayOf(20);
  StackedTimeline stacks;
  auto runs = runsOver(day, {2, 5, 3, 10, 15, 12});
  auto open = OpenBursts().unfolded(idsOf({10, 11, 12, 13, 14}), "e12");
  auto stacked = stacks.compute(runs, open);
  // The folded run 2..4 takes a single cell, which moves everything after it up by two: entry 10
  // would sit at cell 8, and the open run fills cells 8 to 12.
  EXPECT_EQ(std::vector<std::string>(stacked->ids().begin() + 8, stacked->ids().begin() + 13),
            idsOf({12, 10, 11, 13, 14}));
  // The place holds the run's length and whether this cell is its first.
  EXPECT_EQ(stacked->openRunAt(8), (TimelineSnapshot::OpenPlace{5, true}));
  for (int cell = 9; cell < 13; ++cell)
    EXPECT_EQ(stacked->openRunAt(cell), (TimelineSnapshot::OpenPlace{5, false}));
  EXPECT_EQ(stacked->openRunAt(2), std::nullopt);  // the folded run before it
  // Open ranges are in entries of the base, not in cells: 10 to 15 here, although the run is shown
  // from cell 8.
  EXPECT_EQ(stacked->openRanges(), (std::vector<OpenRange>{{10, 15}}));

  // Two runs unfolded: two ranges in timeline order.
  auto both = stacks.compute(runs, open.unfolded(idsOf({2, 3, 4}), "e3"));
  EXPECT_EQ(both->openRanges(), (std::vector<OpenRange>{{2, 5}, {10, 15}}));
  EXPECT_EQ(both->size(), 20);

  // A key frame that left its run: the run's own cover comes first.
  // Runs 10..11 (cover 11) and 13..14 (cover 14): e12 is in neither, so both show their covers first.
  auto movedOpen = OpenBursts().unfolded(idsOf({10, 11}), "e12").unfolded(idsOf({13, 14}), "e12");
  auto moved = stacks.compute(runsOver(day, {10, 12, 11, 13, 15, 14}), movedOpen);
  // e12 lies between the two runs as a lone photo and keeps its place.
  EXPECT_EQ(std::vector<std::string>(moved->ids().begin() + 10, moved->ids().begin() + 15),
            idsOf({11, 10, 12, 14, 13}));
}

TEST(BurstStacks, ASplitRunStaysOpen) {
  auto day = dayOf(20);
  StackedTimeline stacks;
  auto open = OpenBursts().unfolded(idsOf({10, 11, 12, 13, 14}), "e12");
  // The five frames now form runs 10..11 and 12..14. Both stay open, because their frames were
  // unfolded before the split. The second holds the key frame e12, which goes ahead of its cover
  // e13; the first doesn't hold it and leads with its cover e11.
  auto split = stacks.compute(runsOver(day, {10, 12, 11, 12, 15, 13}), open);
  EXPECT_EQ(split->openRanges(), (std::vector<OpenRange>{{10, 12}, {12, 15}}));
  EXPECT_EQ(std::vector<std::string>(split->ids().begin() + 10, split->ids().begin() + 15),
            idsOf({11, 10, 12, 13, 14}));
}

TEST(BurstStacks, MovedCoversSwapCellsAndKeepTheLayout) {
  auto day = dayOf(20);
  StackedTimeline stacks;
  auto first = stacks.compute(runsOver(day, {2, 5, 3, 10, 15, 12}), OpenBursts());
  auto liked = TimelineSnapshot::updatedWith(day, listOf([&] {
                                               auto entries = testing_timeline::rowsOf(day->entries());
                                               entries[14].favorite = true;
                                               return entries;
                                             }()));
  ASSERT_TRUE(liked && liked->sharesIdsWith(*day));
  // Only the second run's cover differs from the first call, 14 instead of 12, so the cells keep
  // their places and just one shows another photo.
  auto likedRuns = runsOver(liked, {2, 5, 3, 10, 15, 14});
  auto swapped = stacks.compute(likedRuns, OpenBursts());
  EXPECT_EQ(swapped->entries()[2].id, "e3");
  // Cell 8 rather than 10, since the folded run 2..4 before it saves two cells.
  EXPECT_EQ(swapped->entries()[8].id, "e14");
  EXPECT_TRUE(swapped->entries()[8].favorite);
  // A frame hidden in a folded run resolves to the photo its cell shows now.
  EXPECT_EQ(swapped->cellIdOf("e12"), "e14");
  EXPECT_EQ(swapped->sharedSections(), first->sharedSections());
  EXPECT_EQ(swapped->cellStarts(), first->cellStarts());
  EXPECT_EQ(swapped->base(), liked);

  // The very same triples over a new base keep the cells.
  auto renamed = testing_timeline::rowsOf(liked->entries());
  renamed[0].width = 640;
  auto later = TimelineSnapshot::updatedWith(liked, listOf(renamed));
  // Hands over the same shared vector of triples, not an equal copy, with only the base replaced.
  auto same = stacks.compute(BurstRuns{later, likedRuns.runs, likedRuns.merged}, OpenBursts());
  EXPECT_EQ(same->base(), later);
  EXPECT_TRUE(same->sharesIdsWith(*swapped));
  EXPECT_EQ(same->entries()[0].width, 0);  // cells are layout; the grid reads file data from the base
}

// Every reading the grid makes of a stacked snapshot, on one built by swapping covers and one built anew.
void expectSameStacks(const TimelineSnapshot& swapped, const TimelineSnapshot& rebuilt) {
  // A fatal failure leaves this function at once, before the loops below would ask one snapshot
  // for cells it doesn't have.
  ASSERT_EQ(swapped.size(), rebuilt.size());
  EXPECT_TRUE(swapped.entries() == rebuilt.entries());
  EXPECT_EQ(swapped.ids(), rebuilt.ids());
  EXPECT_EQ(swapped.sections(), rebuilt.sections());
  EXPECT_EQ(swapped.cellStarts(), rebuilt.cellStarts());
  EXPECT_EQ(swapped.openRanges(), rebuilt.openRanges());
  // Unfolded runs put their key frames first in a copy of the base each time.
  EXPECT_TRUE(swapped.base()->entries() == rebuilt.base()->entries());
  EXPECT_EQ(swapped.partial(), rebuilt.partial());
  // Goes through the base rather than the cells, so frames hidden inside folded runs are looked up
  // too.
  for (const auto& e : rebuilt.base()->entries()) {
    ASSERT_EQ(swapped.indexOf(e.id), rebuilt.indexOf(e.id)) << e.id;
    ASSERT_EQ(swapped.cellIndexOf(e.id), rebuilt.cellIndexOf(e.id)) << e.id;
  }
  EXPECT_EQ(swapped.indexOf("nope"), -1);
  for (int cell = 0; cell < rebuilt.size(); ++cell) {
    ASSERT_EQ(swapped.cellFrames(cell), rebuilt.cellFrames(cell)) << cell;
    ASSERT_EQ(swapped.openRunAt(cell), rebuilt.openRunAt(cell)) << cell;
  }
}

// Entries e0 .. of `days` days with `perDay` photos a second apart, newest first.
TimelineSnapshot::Ptr daysOf(int days, int perDay) {
  testing_timeline::IsoDayTexts texts;
  std::vector<TimelineEntry> entries;
  for (int d = 0; d < days; ++d)
    for (int i = 0; i < perDay; ++i)
      entries.push_back(entry("e" + std::to_string(d * perDay + i), utcMs(2024, 3, 20 - d) - i * 1'000));
  return TimelineSnapshot::fromEntries(listOf(entries), texts);
}

TEST(BurstStacks, SwappedCoversReadAsStacksBuiltAnew) {
  // A run is `every` entries apart and `length` long, its cover the second frame; a step moves the cover
  // of some runs (run -> frame of the run) after a favourite.
  using Step = std::map<int, int>;
  struct Case {
    const char* name;
    int days, perDay, every, length;
    std::vector<Step> steps;
    std::vector<int> unfolded;
  };
  // The case that uses these steps has 5 * 700 / 7 = 500 runs, so the run numbers stay within 0 to
  // 499. Each step names two scattered runs and one of the last five. Step 0 asks for run 0 on
  // frame 0, run 7 on frame 1, where its cover already is, and run 499 on frame 2.
  std::vector<Step> manySteps;
  for (int s = 0; s < 60; ++s)
    manySteps.push_back({{(s * 37) % 500, s % 3}, {(s * 101 + 7) % 500, (s + 1) % 3}, {499 - s % 5, 2}});
  const Case cases[] = {
      {"one cover of one day", 1, 20, 10, 5, {{{1, 4}}}, {}},
      {"two covers at once, then each back", 3, 30, 10, 4, {{{0, 0}, {5, 3}}, {{0, 1}}, {{5, 1}}}, {}},
      {"the same cover away and back, twice", 2, 16, 8, 3, {{{1, 0}}, {{1, 1}}, {{1, 0}}, {{1, 1}}}, {}},
      // Cells over several pieces, and more changes than the lookup keeps before it indexes anew.
      {"many steps over thousands of cells", 5, 700, 7, 3, manySteps, {}},
      {"with two runs unfolded", 2, 40, 8, 4, {{{0, 3}, {3, 0}}, {{0, 1}}}, {1, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = daysOf(c.days, c.perDay);
    const int n = base->size();
    std::vector<int32_t> triples;
    // Keeps a run only when its first and last frame fall on the same day. With 30 photos a day, a
    // run of 4 from entry 28 would end at 31, and 28 / 30 differs from 31 / 30. No case here loses
    // a run that way, so run r starts at r * every.
    for (int start = 0; start + c.length <= n; start += c.every)
      if (start / c.perDay == (start + c.length - 1) / c.perDay)
        triples.insert(triples.end(), {start, start + c.length, start + 1});
    OpenBursts state;
    // Unfolds the numbered runs with their starting covers as key frames. The state isn't touched
    // by the steps, so a cover that moves later doesn't move the key frame.
    for (int run : c.unfolded) {
      std::vector<std::string> frames;
      for (int i = triples[size_t(run) * 3]; i < triples[size_t(run) * 3 + 1]; ++i)
        frames.push_back(base->entries()[size_t(i)].id);
      state = state.unfolded(frames, base->entries()[size_t(triples[size_t(run) * 3 + 2])].id);
    }
    StackedTimeline stacks;
    auto previous = stacks.compute(runsOver(base, triples), state);
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE(s);
      // The favourite lands on the moved covers: a new base with the same ids. (Cells are layout: a
      // cover that stays keeps the entry it was stacked with.)
      auto rows = testing_timeline::rowsOf(base->entries());
      for (const auto& [run, frame] : c.steps[s]) {
        // Checked first because the next lines index the triples without a bound of their own.
        ASSERT_LT(size_t(run) * 3, triples.size());
        int32_t& cover = triples[size_t(run) * 3 + 2];
        // A step may name the cover a run already has; then nothing moves and no favourite is
        // added.
        if (cover == triples[size_t(run) * 3] + frame) continue;
        cover = triples[size_t(run) * 3] + frame;
        rows[size_t(cover)].favorite = true;
      }
      base = TimelineSnapshot::updatedWith(base, listOf(rows));
      ASSERT_TRUE(base);
      auto swapped = stacks.compute(runsOver(base, triples), state);
      // Starts with no previous result, so it has to build every cell, while `stacks` carries the
      // result of each earlier step.
      StackedTimeline fresh;
      auto rebuilt = fresh.compute(runsOver(base, triples), state);
      expectSameStacks(*swapped, *rebuilt);
      // Without unfolded runs the layout is the previous one, not a rebuilt copy.
      if (c.unfolded.empty()) EXPECT_EQ(&swapped->cellStarts(), &previous->cellStarts());
      // The next step is measured against this one, so the layout has to survive the whole chain
      // of steps, not just the first.
      previous = swapped;
    }
  }
}

TEST(BurstStacks, TheWorkerBuildsTheSameCells) {
  auto day = dayOf(50);
  // One run begins with the first entry and another ends with the last, so both edges of the list
  // are covered.
  auto runs = runsOver(day, {0, 3, 1, 20, 30, 25, 47, 50, 49});
  auto direct = stackSnapshot(day->entries(), {}, *runs.runs, day->sections(), day);
  auto job = packStackJob(runs, {});
  // The job carries the runs in packed form and gets the snapshot back as a separate argument; the
  // cells must match those of the direct call.
  auto worked = runStackJob(job, day);
  EXPECT_EQ(cellIds(*worked), cellIds(*direct));
  EXPECT_EQ(worked->cellStarts(), direct->cellStarts());
  EXPECT_EQ(worked->sections(), direct->sections());
}

TEST(BurstStacks, OpeningAndFolding) {
  // A single frame is no burst, so unfolding it leaves nothing open.
  auto open = OpenBursts().unfolded({"a"}, "a");
  EXPECT_TRUE(open.empty());
  open = open.unfolded({"a", "b", "c"}, "b").unfolded({"x", "y"}, "y");
  // Naming one frame folds its whole run, which leaves the two keys of x and y.
  EXPECT_EQ(open.folded({"c"}).keys().size(), 2u);  // the whole run of c
  EXPECT_TRUE(open.folded({"a", "x"}).empty());
  EXPECT_EQ(open.folded({"nothing"}), open);

  auto day = dayOf(20);
  StackedTimeline stacks;
  auto folded = stacks.compute(runsOver(day, {10, 15, 12}), OpenBursts());
  // For a folded cell the answer holds the frames to unfold and the key frame, with nothing to
  // fold.
  EXPECT_EQ(toggleBurstAt(*folded, 10, "e12"), (BurstToggle{idsOf({10, 11, 12, 13, 14}), "e12", {}}));
  EXPECT_EQ(toggleBurstAt(*folded, 3, "e3"), std::nullopt);
  EXPECT_EQ(toggleBurstAt(*day, 3, "e3"), std::nullopt);
  auto unfolded =
      stacks.compute(runsOver(day, {10, 15, 12}), OpenBursts().unfolded(idsOf({10, 11, 12, 13, 14}), "e12"));
  // Any cell of an open run gives the frames to fold, in shown order with the key frame first. The
  // id passed in plays no part, hence the "x".
  for (int cell : {10, 12, 14})
    EXPECT_EQ(toggleBurstAt(*unfolded, cell, "x"), (BurstToggle{{}, {}, idsOf({12, 10, 11, 13, 14})}))
        << cell;
}

TEST(BurstStacks, MergingTakesFramesOldestFirstWithTheCoverAsReference) {
  auto day = dayOf(10);
  // Two runs: e1..e3 with cover e2, and e6..e7 with cover e6, where e7 is already a merged photo.
  auto runs = runsOver(day, {1, 4, 2, 6, 8, 6}, {"e7"});
  EXPECT_TRUE(canMergeRun(runs, "e1"));
  EXPECT_FALSE(canMergeRun(runs, "e6"));  // holds a merged photo
  EXPECT_FALSE(canMergeRun(runs, "e0"));
  EXPECT_FALSE(canMergeRun(std::nullopt, "e1"));
  // The timeline is newest first, so the run's entries 1, 2, 3 are reversed. The request may start
  // from any frame of the run; the reference is still the cover e2.
  EXPECT_EQ(mergeRequestOf(runs, "e3"), (MergeRequest{idsOf({3, 2, 1}), "e2"}));
  EXPECT_EQ(mergeRequestOf(runs, "e9"), std::nullopt);
}

}  // namespace ombrel::bursts::stacks_test
