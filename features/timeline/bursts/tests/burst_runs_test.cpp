/*
 * Checks that the finder finds runs, picks covers and keeps both current with little work. The rig
 * writes photos to the index and to a list of entries, from which snapshots are made. Many tests
 * compute once, change the entries and then compare a patch or re-pick with expected triples of
 * start, exclusive end and cover. For patches, a second finder without history computes the same
 * snapshot from nothing and serves as the yardstick. Query counts and shared arrays show that
 * nothing was read or rebuilt needlessly.
 */
#include "features/timeline/bursts/burst_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "features/timeline/bursts/tests/burst_fixtures.h"

namespace ombrel::bursts::runs_test {

using testing_timeline::entry;
using testing_timeline::listOf;
using testing_timeline::utcMs;

// Photos of a few days in the index and in a timeline, newest first.
struct RunsRig : fixtures::BurstIndex {
  testing_timeline::IsoDayTexts texts;
  std::vector<TimelineEntry> entries;

  // A photo alone: its own look, a minute from anything else.
  void lone(const std::string& id, int64_t ms) {
    // The look follows from the number of entries and starts at 1000, clear of the small numbers
    // the tests give to bursts.
    frame(id, 1000 + uint32_t(entries.size()));
    entries.push_back(entry(id, ms));
  }
  void burstFrame(const std::string& id, int64_t ms, uint32_t look, int64_t size = 3'000'000) {
    frame(id, look, size);
    entries.push_back(entry(id, ms));
  }
  // Ten lone photos, five frames of one burst with the middle one largest, five lone photos.
  void dayWithBurst(const std::string& prefix, int64_t noon, uint32_t look) {
    for (int i = 0; i < 10; ++i)
      lone(prefix + "lone" + std::to_string(i), noon - i * 60'000);
    // The last lone photo lies nine minutes after the start, so the burst begins two minutes
    // later, apart from it.
    const int64_t t = noon - 11 * 60'000;
    // In a day of twenty photos the burst takes rows 10 to 14, and its largest frame is row 12.
    for (int i = 0; i < 5; ++i)
      burstFrame(prefix + "b" + std::to_string(i), t - i * 500, look, i == 2 ? 3'500'000 : 3'000'000);
    for (int i = 0; i < 5; ++i)
      lone(prefix + "after" + std::to_string(i), t - 60'000 * (i + 1));
  }
  // Entries may be appended in any time order; the tests rely on the snapshot being newest first.
  TimelineSnapshot::Ptr snapshot() { return TimelineSnapshot::fromEntries(listOf(entries), texts); }
};

std::vector<int32_t> triplesOf(const BurstRuns& runs) {
  return *runs.runs;
}

TEST(BurstRuns, NoCandidatesAskNothing) {
  RunsRig rig;
  // At 3,001 ms apart no two photos are near enough to be candidates, so the index is not asked at
  // all.
  for (int i = 0; i < 5; ++i)
    rig.lone("p" + std::to_string(i), utcMs(2024, 3, 5) - i * 3'001);
  BurstFinder finder(*rig.index);
  auto runs = finder.computeAll(rig.snapshot(), false);
  EXPECT_TRUE(runs.runs->empty());
  EXPECT_EQ(finder.factQueries(), 0);
  EXPECT_TRUE(finder.facts().empty());
}

TEST(BurstRuns, AFiveFrameRunFoldsUnderItsLargestFrame) {
  RunsRig rig;
  rig.dayWithBurst("", utcMs(2024, 3, 5), 1);
  auto snapshot = rig.snapshot();
  BurstFinder finder(*rig.index);
  auto runs = finder.computeAll(snapshot, false);
  // Rows 0 to 9 are the lone photos. The run starts at 10, ends before 15 and shows b2 at 12.
  EXPECT_EQ(triplesOf(runs), (std::vector<int32_t>{10, 15, 12}));
  EXPECT_EQ(finder.factQueries(), 1);
  EXPECT_EQ(runs.framesOf("b3"), (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4"}));
  EXPECT_EQ(runs.pickOf("b0"), "b2");
  EXPECT_EQ(runs.framesOf("lone3"), std::nullopt);
  EXPECT_EQ(runs.framesOf("nowhere"), std::nullopt);
  // Row 14 is the last frame. Row 15 is the exclusive end and row 9 the last lone photo, so
  // neither is in a run.
  EXPECT_EQ(findRun(*runs.runs, 14), 0);
  EXPECT_EQ(findRun(*runs.runs, 15), -1);
  EXPECT_EQ(findRun(*runs.runs, 9), -1);
  EXPECT_EQ(runs.frameIds().size(), 5u);
  // The same snapshot again reads nothing new.
  finder.computeAll(snapshot, false);
  EXPECT_EQ(finder.factQueries(), 1);
}

TEST(BurstRuns, PackingTakesOnlyWholePrintsAndClampsRatings) {
  RunsRig rig;
  const int64_t t = utcMs(2024, 3, 5);
  // These photos are not in the index, as packing gets its facts straight from the map below.
  for (int i = 0; i < 4; ++i)
    rig.entries.push_back(entry("p" + std::to_string(i), t - i * 1'000));
  auto snapshot = rig.snapshot();
  BurstFactsMap facts;
  facts["p0"] = BurstFacts{.id = "p0", .gray = Bytes(255, 9), .rating = 7};
  facts["p1"] = BurstFacts{.id = "p1", .gray = Bytes(257, 9), .rating = 300, .mergedFrom = {"p2"}};
  facts["p2"] = BurstFacts{.id = "p2", .gray = Bytes(256, 9), .fileName = "a.jpg", .rating = -3};
  std::vector<BurstCandidate> candidates = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  auto packed = PackedFrames::pack(*snapshot, candidates, facts);
  EXPECT_EQ(packed.hasGray, (std::vector<uint8_t>{0, 0, 1, 0}));
  // 300 is cut to 255 and -3 to 0; p3 has no facts and packs as zeros.
  EXPECT_EQ(packed.rating, (std::vector<uint8_t>{7, 255, 0, 0}));
  EXPECT_EQ(packed.merged, (std::vector<uint8_t>{0, 1, 0, 0}));
  // p1 was merged from p2, which lies right after it. The link is marked on the later of the two.
  EXPECT_EQ(packed.linked, (std::vector<uint8_t>{0, 0, 1, 0}));
  // Four names joined by three zero bytes, three of them empty: 3 + 5 = 8 characters. The length
  // must be given, or the literal would end at its first zero.
  EXPECT_EQ(packed.names, std::string("\0\0a.jpg\0", 8));
  // Not next to each other in the grid: no link however the marks agree.
  candidates = {{0, 0}, {1, 0}, {3, 0}};
  facts["p3"] = BurstFacts{.id = "p3", .mergedFrom = {"p2"}};
  EXPECT_EQ(PackedFrames::pack(*snapshot, candidates, facts).linked, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(BurstRuns, TheScanLetsTheEventLoopRunEvery1024EntriesOnce6msPassed) {
  RunsRig rig;
  const int64_t t = utcMs(2024, 3, 5);
  // One second apart, all of these are candidates, so the scan has to look at every entry.
  for (int i = 0; i < 3'000; ++i)
    rig.entries.push_back(entry("p" + std::to_string(i), t - i * 1'000));
  auto now = std::chrono::steady_clock::time_point();
  int reads = 0;
  // The clock moves 4 ms with each reading, which makes the pauses independent of the machine's
  // speed.
  CandidateScan scan(rig.snapshot(), [&] {
    ++reads;
    return now += std::chrono::milliseconds(4);
  });
  int pauses = 0;
  while (!scan.resume())
    ++pauses;
  EXPECT_EQ(pauses, 1);  // 1024 after 4 ms goes on; 2048 after 8 ms pauses; the rest takes 4 ms
  EXPECT_GT(reads, 0);
  EXPECT_EQ(scan.candidates().size(), 3'000u);
}

TEST(BurstRuns, TenNewPhotosOfOneDayPatchThatDayOnly) {
  RunsRig rig;
  rig.dayWithBurst("new", utcMs(2024, 3, 6), 1);
  rig.dayWithBurst("old", utcMs(2024, 3, 5), 2);
  BurstFinder finder(*rig.index);
  auto first = finder.update(rig.snapshot(), false);
  // The newer day fills rows 0 to 19, so the older day's run is the same triple moved by 20.
  EXPECT_EQ(triplesOf(first), (std::vector<int32_t>{10, 15, 12, 30, 35, 32}));
  const int queries = finder.factQueries();

  // Ten new frames of a second burst at the top of the newer day.
  const int64_t top = utcMs(2024, 3, 6) + 3'600'000;
  // Appended at the end of the list, though by time they belong at the top.
  for (int i = 0; i < 10; ++i)
    rig.burstFrame("fresh" + std::to_string(i), top - i * 400, 3);
  auto patched = finder.patch(*finder.lastRuns(), rig.snapshot());
  ASSERT_TRUE(patched);
  // The fresh run takes rows 0 to 9 and the known runs move down by ten, from 10 to 20 and from 30
  // to 40.
  EXPECT_EQ(triplesOf(*patched), (std::vector<int32_t>{0, 10, 5, 20, 25, 22, 40, 45, 42}));
  // The patch may ask the index only once more, whatever the length of the timeline.
  EXPECT_EQ(finder.factQueries(), queries + 1);
  // As a full computation finds them.
  BurstFinder fresh(*rig.index);
  EXPECT_EQ(triplesOf(fresh.computeAll(patched->snapshot, false)), triplesOf(*patched));
}

TEST(BurstRuns, APatchFindsTheRunsAFullComputationFinds) {
  struct Case {
    const char* what;
    std::function<void(RunsRig&)> change;
    // False where the patch must decline and leave the work to a full computation.
    bool patched;
    size_t runNumbers = 9;  // three per run
    bool mergedShot = false;
  };
  auto drop = [](RunsRig& rig, const std::string& id) {
    std::erase_if(rig.entries, [&](const TimelineEntry& e) { return e.id == FileId(id); });
  };
  const int64_t oldest = utcMs(2024, 3, 5);
  const Case cases[] = {
      {"a lone photo of the newest day goes", [&](RunsRig& r) { drop(r, "alone3"); }, true},
      {"a frame of the middle day's burst goes", [&](RunsRig& r) { drop(r, "bb1"); }, true},
      {"a frame joins the middle day's burst",
       [](RunsRig& r) { r.burstFrame("bb5", utcMs(2024, 3, 6) - 11 * 60'000 - 5 * 500, 2); }, true},
      {"photos come to the oldest day and one goes from the newest",
       [&](RunsRig& r) {
         // The new photos fall half a minute between neighbours of the oldest day, at 0.5, 7.5 and
         // 14.5 minutes after its start, so they join no burst. Both ends of the timeline change
         // at once.
         drop(r, "aafter4");
         for (int i = 0; i < 3; ++i)
           r.lone("late" + std::to_string(i), oldest - 30'000 - i * 7 * 60'000);
       },
       true},
      {"a new burst before every other photo",
       [](RunsRig& r) {
         // Three frames on a day of their own make a fourth run, hence twelve numbers, and push
         // all other rows down.
         for (int i = 0; i < 3; ++i)
           r.burstFrame("top" + std::to_string(i), utcMs(2024, 3, 8) - i * 400, 4);
       },
       true, 12},
      {"a merged picture comes after the newest day's burst",
       [](RunsRig& r) {
         // 500 ms older than the burst's last frame ab4, which is row 14, so the merged picture
         // belongs at row 15.
         const int64_t shot = utcMs(2024, 3, 7) - 11 * 60'000 - 5 * 500;
         // Written through frame() because burstFrame() takes no metadata; the entry is then
         // inserted by hand.
         r.frame("merged", 1, 3'000'000,
                 R"({"ext":{"burstMerge":{"v":1,"frames":["ab0","ab1"],"ref":"ab0"}}})");
         r.entries.insert(r.entries.begin() + 15, entry("merged", shot));
       },
       true, 9, true},
      {"two photos of one time change places",
       [](RunsRig& r) {
         // The tie was already set before the first computation, so here only the order of the two
         // rows changes.
         r.entries[4].captureMs = r.entries[3].captureMs;
         std::swap(r.entries[3], r.entries[4]);
       },
       false},
  };
  for (const auto& c : cases) {
    RunsRig rig;
    rig.dayWithBurst("a", utcMs(2024, 3, 7), 1);
    rig.dayWithBurst("b", utcMs(2024, 3, 6), 2);
    rig.dayWithBurst("c", oldest, 3);
    if (!c.patched) rig.entries[4].captureMs = rig.entries[3].captureMs;  // the tie is there before
    BurstFinder finder(*rig.index);
    // Gives the finder the last runs that the patch starts from.
    finder.update(rig.snapshot(), false);
    c.change(rig);
    auto after = rig.snapshot();
    auto patched = finder.patch(*finder.lastRuns(), after);
    ASSERT_EQ(patched.has_value(), c.patched) << c.what;
    if (!patched) continue;
    // A finder without history cannot lean on earlier facts or runs, so its result shows what the
    // patch has to reach.
    BurstFinder fresh(*rig.index);
    const auto computed = fresh.computeAll(after, false);
    EXPECT_EQ(triplesOf(*patched), triplesOf(computed)) << c.what;
    EXPECT_EQ(triplesOf(*patched).size(), c.runNumbers) << c.what;
    // The patch keeps the facts of photos that went; every merged photo a computation finds, it knows.
    for (const auto& id : *computed.merged)
      EXPECT_TRUE(patched->isMerged(id)) << c.what << ": " << id;
    // Asked of the patch and of the full computation alike, so neither can miss the merged picture
    // or report it where there is none.
    EXPECT_EQ(patched->isMerged("merged"), c.mergedShot) << c.what;
    EXPECT_EQ(computed.isMerged("merged"), c.mergedShot) << c.what;
  }
}

TEST(BurstRuns, TheShiftOfAPatchPlacesEveryKeptPhoto) {
  // Photos p0 .. p99 a minute apart on one day; a change takes some and brings new ones between. The
  // stretches between changes are long and short, as the walk reads rows ahead in long ones.
  struct Case {
    const char* what;
    std::vector<int> gone;
    std::vector<int> comeBefore;  // a new photo half a minute before each of these
  };
  constexpr int kPhotos = 100;
  const Case cases[] = {
      {"nothing changes", {}, {}},
      {"the newest goes", {0}, {}},
      {"the oldest goes", {kPhotos - 1}, {}},
      {"a new photo before the newest", {}, {0}},
      {"a new photo after the oldest", {}, {kPhotos}},
      {"some go, some come, in runs", {2, 3, 7}, {1, 5, 5, 8}},
      {"far apart and just past a long stretch", {30, 31, 90}, {26, 60, 60, 97}},
  };
  const int64_t noon = utcMs(2024, 3, 5);
  for (const auto& c : cases) {
    testing_timeline::IsoDayTexts texts;
    std::vector<TimelineEntry> before, after;
    // Goes one past the last photo, so that new photos can also come after the oldest; there is no
    // p100.
    for (int i = 0; i <= kPhotos; ++i) {
      // An index listed twice brings two photos. The second is a second older than the first, and
      // both stay between the same neighbours.
      for (int k = 0; k < int(std::count(c.comeBefore.begin(), c.comeBefore.end(), i)); ++k)
        after.push_back(entry("new" + std::to_string(i) + "_" + std::to_string(k),
                              noon - i * 60'000 + 30'000 - k * 1'000));
      if (i == kPhotos) break;
      before.push_back(entry("p" + std::to_string(i), noon - i * 60'000));
      // A kept photo goes into both lists with the same time, so only its row can differ.
      if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) after.push_back(before.back());
    }
    auto a = TimelineSnapshot::fromEntries(listOf(before), texts);
    auto b = TimelineSnapshot::fromEntries(listOf(after), texts);
    IndexShift shift;
    ASSERT_TRUE(BurstFinder::changedSections(*a, *b, &shift)) << c.what;
    // The new snapshot's own lookup gives the expected row. In the case with runs of changes, p5
    // loses two photos before it and gains three, so it goes from row 5 to 6.
    for (int i = 0; i < a->size(); ++i)
      EXPECT_EQ(shift(i), b->indexOf(a->entries()[size_t(i)].id)) << c.what << " at " << i;
    // Rows outside the old snapshot, on either side, map to -1.
    EXPECT_EQ(shift(-1), -1);
    EXPECT_EQ(shift(a->size()), -1);
  }
}

TEST(BurstRuns, AMovedPhotoCallsForAFullComputation) {
  RunsRig rig;
  rig.dayWithBurst("", utcMs(2024, 3, 5), 1);
  BurstFinder finder(*rig.index);
  finder.update(rig.snapshot(), false);
  // lone1 now comes after lone5.
  rig.entries[1].captureMs = rig.entries[5].captureMs - 1;
  auto moved = rig.snapshot();
  EXPECT_EQ(BurstFinder::changedSections(*finder.lastRuns()->snapshot, *moved), std::nullopt);
  EXPECT_EQ(finder.patch(*finder.lastRuns(), moved), std::nullopt);
  // update() falls back to the full computation by itself when the patch declines. The move stayed
  // among the lone photos, so the run keeps its rows.
  auto runs = finder.update(moved, false);
  EXPECT_EQ(runs.snapshot, moved);
  EXPECT_EQ(triplesOf(runs), (std::vector<int32_t>{10, 15, 12}));
}

TEST(BurstRuns, AFavouriteRepicksOnlyItsCover) {
  RunsRig rig;
  rig.dayWithBurst("", utcMs(2024, 3, 5), 1);
  auto snapshot = rig.snapshot();
  BurstFinder finder(*rig.index);
  auto first = finder.update(snapshot, false);
  const int queries = finder.factQueries();

  auto favourites = rig.entries;
  // Row 14 is b4, the burst's last frame. As a favourite it wins over b2 at row 12 although b2 is
  // larger.
  favourites[14].favorite = true;
  auto liked = TimelineSnapshot::updatedWith(snapshot, listOf(favourites));
  ASSERT_TRUE(liked && liked->sharesIdsWith(*snapshot));
  auto runs = finder.update(liked, false);
  EXPECT_EQ(triplesOf(runs), (std::vector<int32_t>{10, 15, 14}));
  // The ids are shared with the last snapshot, so the facts already held are enough.
  EXPECT_EQ(finder.factQueries(), queries);

  // A favourite outside every run keeps the very same triples over the new snapshot.
  favourites[3].favorite = true;
  auto other = TimelineSnapshot::updatedWith(liked, listOf(favourites));
  auto same = finder.update(other, false);
  // Compares the shared pointers, not the numbers: the very same array must come back, which
  // coverChanges settles without reading it.
  EXPECT_EQ(same.runs, runs.runs);
  EXPECT_EQ(same.snapshot, other);
  EXPECT_EQ(finder.repick(*other, same.runs, {10, 11}), same.runs);
}

TEST(BurstRuns, RatingsRepickAndAreKept) {
  RunsRig rig;
  rig.dayWithBurst("", utcMs(2024, 3, 5), 1);
  BurstFinder finder(*rig.index);
  EXPECT_EQ(finder.applyRatings({{"b0", 3}}), std::nullopt);  // no runs yet
  finder.update(rig.snapshot(), false);
  // A rating of 3 lifts b4 above the larger b2. The id that belongs to no known photo does no harm
  // to the rest.
  auto rated = finder.applyRatings({{"b4", 3}, {"unknown", 5}});
  ASSERT_TRUE(rated);
  EXPECT_EQ(triplesOf(*rated), (std::vector<int32_t>{10, 15, 14}));
  EXPECT_EQ(finder.facts().at("b4").rating, 3);
  // The rating is already stored, so nothing changed and there are no runs to publish.
  EXPECT_EQ(finder.applyRatings({{"b4", 3}}), std::nullopt);
  // A rating that leaves the cover where it is still gives runs.
  auto again = finder.applyRatings({{"b4", 4}});
  ASSERT_TRUE(again);
  // The array is the same one as before, since the cover did not move.
  EXPECT_EQ(again->runs, rated->runs);
}

}  // namespace ombrel::bursts::runs_test
