/*
 * Checks the burst rule from its smallest parts up: the time limit, names and looks first, then
 * whole runs, the frame picked for show, and the group made from a run. Frames are built in memory
 * over 16 by 16 grey grids from fixed seeds, so results repeat exactly. Lists run newest first, as
 * the falling capture times show. A run is written as its first index, one past its last, and the
 * index of the frame shown: {2, 4, 3} covers frames 2 and 3 and shows 3.
 */
#include "features/bursts/rules/burst_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ombrel::bursts::rule_test {

// Grids with contrast, one look per seed; nearby looks differ by a little noise.
Bytes lookGrid(uint32_t seed, int noise = 0) {
  // A fixed seed gives the same grid on each call. Levels lie between 40 and 209, so the small
  // noise used here never reaches the clamp at 0 or 255.
  std::mt19937 random(seed);
  Bytes grid(256);
  for (auto& level : grid)
    level = static_cast<uint8_t>(40 + random() % 170);
  // The noise has a generator of its own, so the grid of a seed is the same at any noise. With
  // noise 3 a level moves by the remainder of 7 minus 3, that is by -3 to 3.
  std::mt19937 jitter(seed * 7 + static_cast<uint32_t>(noise));
  for (auto& level : grid)
    if (noise > 0)
      level = static_cast<uint8_t>(std::clamp<int>(level + int(jitter() % (2 * noise + 1)) - noise, 0, 255));
  return grid;
}

// One level everywhere gives a look nothing to compare, which is why two such grids are not taken
// as alike.
Bytes flatGrid() {
  return Bytes(256, 90);
}

// Frames over grids the test keeps alive.
struct Shots {
  std::vector<Bytes> grids;
  // Room for 64 grids keeps the stored Bytes objects in place while later frames are added.
  Shots() { grids.reserve(64); }
  BurstFrame frame(const std::string& id, int64_t ms, Bytes grid, std::optional<std::string> name = {}) {
    // The grid is stored before the default name is built, so the first frame becomes
    // img_1001.jpg. A frame with a name of its own still uses up a number.
    grids.push_back(std::move(grid));
    BurstFrame f;
    f.id = id;
    f.captureMs = ms;
    f.gray = grids.back();
    f.width = 4000;
    f.height = 3000;
    f.sizeBytes = 3'000'000;
    // One camera's numbering unless told otherwise.
    f.fileName =
        name ? name : std::optional<std::string>("img_" + std::to_string(1000 + grids.size()) + ".jpg");
    return f;
  }
};

std::vector<BurstRun> runsOf(const std::vector<std::optional<BurstFrame>>& frames) {
  return burstRunsOf(frames);
}

// The limit is inclusive: a gap of 3000 ms passes and 3001 ms does not, whichever time comes
// first. Two sections stay apart even at the same moment.
TEST(BurstRule, TimesWithin3sOfOneSection) {
  EXPECT_TRUE(sameSectionWithin3s(10'000, 2, 13'000, 2));
  EXPECT_TRUE(sameSectionWithin3s(13'000, 2, 10'000, 2));
  EXPECT_FALSE(sameSectionWithin3s(10'000, 2, 13'001, 2));
  EXPECT_FALSE(sameSectionWithin3s(10'000, 2, 10'000, 3));
}

TEST(BurstRule, CandidatesNeedAStillNeighbourOfTheirSection) {
  auto still = [](int64_t ms) { return TimelineEntry{.id = "s" + std::to_string(ms), .captureMs = ms}; };
  auto video = still(0);
  video.isVideo = true;
  std::vector<TimelineEntry> entries = {still(20'000), still(17'000), still(13'999),
                                        video,         still(8'000),  still(7'000)};
  // The video is 1999 ms from the still before it, so only its being a video keeps it from
  // counting as that still's neighbour.
  entries[3].captureMs = 12'000;
  // The first section covers indexes 0 to 4 and the last only index 5. The stills at 8'000 and
  // 7'000 are a second apart, so nothing but this border separates them.
  DaySection first{.start = 0, .count = 5};
  DaySection last{.start = 5, .count = 1};
  EXPECT_TRUE(burstNeighbourWithin3s(entries, first, 0));  // 3000 ms to the next
  EXPECT_TRUE(burstNeighbourWithin3s(entries, first, 1));
  EXPECT_FALSE(burstNeighbourWithin3s(entries, first, 2));  // 3001 ms, and a video after it
  EXPECT_FALSE(burstNeighbourWithin3s(entries, first, 3));  // a video is none
  EXPECT_FALSE(burstNeighbourWithin3s(entries, first, 4));  // its neighbour is in the next day
  EXPECT_FALSE(burstNeighbourWithin3s(entries, last, 5));
  // The first still has no other neighbour, so a pending one beside it leaves it without any.
  entries[1].pending = true;
  EXPECT_FALSE(burstNeighbourWithin3s(entries, first, 0));
  entries[1].pending = false;
  // Here the entry asked about is itself ruled out by its name, although its neighbour is still
  // within 3000 ms.
  entries[1].fileName = "notes.pdf";
  EXPECT_FALSE(burstNeighbourWithin3s(entries, first, 1));
}

TEST(BurstRule, BurstIdsOfCameraNames) {
  // Two forms give an id. A long number after the word, 17 digits here, is the id itself. A short
  // counter, two or four digits here, gives the text before the separator, so the frames of one
  // burst share it.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"IMG_20240101_BURST20240101120000123.JPG", "20240101120000123"},
      {"burst1234567.jpg", std::nullopt},  // seven digits are no long id
      {"20240101_120000_burst01.jpg", "20240101_120000"},
      {"20240101_120000-Burst0001.jpg", "20240101_120000"},
      {"holiday_burst12345.jpg", std::nullopt},  // five digits
      {"_burst01.jpg", std::nullopt},            // nothing before it
      {"holidayburst01.jpg", std::nullopt},
      {"img_0001.jpg", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [name, id] : cases)
    EXPECT_EQ(burstIdOf(name), id) << name.value_or("(none)");
}

TEST(BurstRule, NameFamilies) {
  struct Case {
    std::optional<std::string> a, b;
    bool same;
  };
  // Digits and letter case do not count, also for accented letters. The jpg, jpeg and jpe endings
  // are one family, heic is another, and a missing name fits any.
  const Case cases[] = {
      {"img_0001.jpg", "IMG_0002.JPG", true},  {"img_0001.jpg", "dsc_0002.jpg", false},
      {"img_0001.jpeg", "img_0002.jpe", true}, {"img_0001.jpg", "img_0002.heic", false},
      {std::nullopt, "dsc_0002.jpg", true},    {"Été_1.jpg", "éTÉ_2.jpg", true},
  };
  // The message reads b without a check, so a new case may leave out the first name but not the
  // second.
  for (const auto& c : cases)
    EXPECT_EQ(sameBurstName(c.a, c.b), c.same) << c.a.value_or("-") << " " << *c.b;
}

TEST(BurstRule, ShiftedDiffForgivesOneCellOfCameraMovement) {
  Bytes a(256), b(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      a[size_t(16 * y + x)] = uint8_t(128 + 100 * std::sin(x * 0.9) * std::cos(y * 0.7));
  // Picture b is a moved one column to the left: its column 0 holds column 1 of a, and its columns
  // 14 and 15 both hold column 15.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      b[size_t(16 * y + x)] = a[size_t(16 * y + std::min(x + 1, 15))];
  EXPECT_EQ(shiftedGrayDiff(a, a), 0);
  // Only a comparison of the overlapping cells comes to zero here, since the repeated last column
  // has no counterpart.
  EXPECT_LT(shiftedGrayDiff(a, b), 1e-9);
  // Without the shift the pictures differ by more than 12, the same limit looksAlike gets below,
  // so it is the shift that lets them pass.
  EXPECT_GT(duplicates::GrayDiff(a, b).meanDelta, 12);
  Shots shots;
  EXPECT_TRUE(looksAlike(shots.frame("a", 0, a), shots.frame("b", 0, b), 12, 10));
}

TEST(BurstRule, RunsFollowTimeLookNameAndAspect) {
  struct Case {
    const char* name;
    std::function<void(BurstFrame&)> change;  // to the second frame
    // False means no run at all, because a single frame does not make one.
    bool oneRun;
  };
  const Case cases[] = {
      {"alike 3000 ms apart", [](BurstFrame& f) { f.captureMs = 7'000; }, true},
      {"alike 3001 ms apart", [](BurstFrame& f) { f.captureMs = 6'999; }, false},
      {"another section", [](BurstFrame& f) { f.section = 1; }, false},
      {"another look", [](BurstFrame&) {}, false},
      {"another camera's names", [](BurstFrame& f) { f.fileName = "dsc_0002.jpg"; }, false},
      {"a turned frame", [](BurstFrame& f) { std::swap(f.width, f.height); }, false},
      {"unknown size", [](BurstFrame& f) { f.width = f.height = 0; }, true},
  };
  for (const auto& c : cases) {
    Shots shots;
    auto first = shots.frame("1", 10'000, lookGrid(1), "img_0001.jpg");
    // Left as it is, this frame would join the first: one second apart, the same look within 3
    // levels, the same name family and shape. A case thus tests just the one thing it changes.
    auto second = shots.frame("2", 9'000, lookGrid(1, 3), "img_0002.jpg");
    // The new grid has to live in shots, which the change function cannot reach, so this case is
    // recognised by its name.
    if (std::string(c.name) == "another look") second.gray = shots.grids.emplace_back(lookGrid(2));
    c.change(second);
    auto runs = runsOf({first, second});
    EXPECT_EQ(runs.size(), c.oneRun ? 1u : 0u) << c.name;
  }
}

TEST(BurstRule, CameraBurstIdsCarryFlatAndTurnedFrames) {
  Shots shots;
  auto a = shots.frame("a", 10'000, flatGrid(), "20240101_120000_burst01.jpg");
  // This frame has no print and is turned, so the shared id 20240101_120000 is all that joins it
  // to the first. The third frame is just as near in time but has no such id, and the run ends
  // before it.
  auto b = shots.frame("b", 9'500, {}, "20240101_120000_burst02.jpg");
  std::swap(b.width, b.height);
  auto c = shots.frame("c", 9'000, flatGrid(), "img_0003.jpg");
  EXPECT_EQ(runsOf({a, b, c}), (std::vector<BurstRun>{{0, 2, 1}}));
  // Flat prints without burst ids never join.
  auto d = shots.frame("d", 10'000, flatGrid());
  auto e = shots.frame("e", 9'500, flatGrid());
  EXPECT_TRUE(runsOf({d, e}).empty());
}

TEST(BurstRule, BreaksAndLinksDecideAlone) {
  Shots shots;
  auto a = shots.frame("a", 10'000, lookGrid(1));
  auto b = shots.frame("b", 9'800, lookGrid(1, 2));
  auto c = shots.frame("c", 9'600, lookGrid(1, 3));
  // The empty entry separates frames that would otherwise all join. Frame a is left alone and
  // dropped, and the indexes still count the gap.
  EXPECT_EQ(runsOf({a, std::nullopt, b, c}), (std::vector<BurstRun>{{2, 4, 3}}));
  auto lone = shots.frame("lone", 9'000, lookGrid(9));
  EXPECT_TRUE(runsOf({lone}).empty());
  // A linked frame joins even with a flat print a day later in another section.
  auto linked = shots.frame("m", 0, flatGrid());
  linked.linked = true;
  // Time, ten seconds apart, section and look would each refuse this frame; the link overrides all
  // of them.
  linked.section = 4;
  EXPECT_EQ(runsOf({a, linked}), (std::vector<BurstRun>{{0, 2, 1}}));
}

TEST(BurstRule, MergedPicturesStayBesideTheirFrames) {
  Shots shots;
  auto a = shots.frame("a", 10'000, lookGrid(1));
  auto merged = shots.frame("merged", 10'000, lookGrid(5));
  merged.merged = true;
  auto unlike = shots.frame("c", 9'900, lookGrid(6));
  auto like = shots.frame("d", 9'900, lookGrid(1, 2));
  // Same time as the frame before it, the next frame not linked: it stays, whether or not that one joins.
  EXPECT_EQ(runsOf({a, merged, unlike}), (std::vector<BurstRun>{{0, 2, 1}}));
  // The last frame is like a and not like the merged picture between them, so the run continues
  // from a. The merged picture is the one shown.
  EXPECT_EQ(runsOf({a, merged, like}), (std::vector<BurstRun>{{0, 3, 1}}));
  // Another time: only a next frame at its time that continues the run keeps it.
  merged.captureMs = 9'950;
  // At 9'950 the merged picture shares its time with neither neighbour, which leaves a alone and
  // no run.
  EXPECT_TRUE(runsOf({a, merged, unlike}).empty());
  like.captureMs = 9'950;
  EXPECT_EQ(runsOf({a, merged, like}), (std::vector<BurstRun>{{0, 3, 1}}));
  // A run that begins with a merged picture takes frames of its time only.
  merged.captureMs = 10'000;
  // Frame a has the time of the merged picture and joins it; the last frame then joins through its
  // likeness to a, although it is 50 ms earlier.
  EXPECT_EQ(runsOf({merged, a, like}), (std::vector<BurstRun>{{0, 3, 0}}));
}

TEST(BurstRule, PicksTheFrameShownFirst) {
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;
    std::vector<int> ratings;
    std::vector<bool> favorites;
    std::vector<bool> merged;
    std::pair<int, BurstPick> expected;
  };
  // Marks come before size, and a favourite before stars. A largest file must lead clearly:
  // 3'100'000 over 3'000'000 is enough, 3'050'000 is not. Without a clear lead the middle wins,
  // index 3 / 2 = 1 of three and 4 / 2 = 2 of four.
  const Case cases[] = {
      {"clearly largest", {3'000'000, 3'100'000, 2'000'000}, {}, {}, {}, {1, BurstPick::largestFile}},
      {"barely largest", {3'000'000, 3'050'000, 2'000'000}, {}, {}, {}, {1, BurstPick::middle}},
      {"equal sizes", {2'000'000, 2'000'000, 2'000'000, 2'000'000}, {}, {}, {}, {2, BurstPick::middle}},
      {"unknown sizes", {0, 0}, {}, {}, {}, {1, BurstPick::middle}},
      {"a favourite over five stars", {1, 1, 1}, {0, 5, 0}, {false, false, true}, {}, {2, BurstPick::marked}},
      {"two favourites alike", {1, 1, 1}, {}, {false, true, true}, {}, {1, BurstPick::marked}},
      {"ratings, then sizes", {9, 1, 2}, {0, 3, 3}, {}, {}, {2, BurstPick::marked}},
      {"merged", {5'000'000, 1, 1}, {}, {}, {false, false, true}, {2, BurstPick::merged}},
  };
  for (const auto& c : cases) {
    std::vector<BurstFrame> frames(c.sizes.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      frames[i].sizeBytes = c.sizes[i];
      // Lists shorter than sizes stand for no stars and no marks, so a case names only what
      // matters to it.
      frames[i].rating = i < c.ratings.size() ? c.ratings[i] : 0;
      frames[i].favorite = i < c.favorites.size() && c.favorites[i];
      frames[i].merged = i < c.merged.size() && c.merged[i];
    }
    EXPECT_EQ(bestBurstFrame(std::span<const BurstFrame>(frames)), c.expected) << c.name;
  }
}

TEST(BurstRule, GroupsKeepMarkedFramesAndListOldestFirst) {
  std::vector<BurstFrame> frames(4);
  const char* ids[] = {"d", "c", "b", "a"};
  for (size_t i = 0; i < 4; ++i) {
    frames[i].id = ids[i];
    frames[i].sizeBytes = 1'000;
  }
  // Frame d is kept for its pair, c for its stars and a for being merged. Only b has no reason to
  // stay.
  frames[0].paired = true;
  frames[1].rating = 2;
  frames[3].merged = true;
  auto group = burstGroupOf(frames, [](const BurstFrame& f) { return duplicates::NearInput{.id = f.id}; });
  // The rated frame is suggested although the group also holds a merged picture.
  EXPECT_EQ(group.suggested, "c");
  EXPECT_EQ(group.keep, (std::vector<std::string>{"d", "c", "a"}));
  EXPECT_EQ(group.ratings, (std::map<std::string, int>{{"c", 2}}));
  EXPECT_TRUE(group.favorites.empty());
  // Stops the test on a wrong count, since front() on an empty list is undefined.
  ASSERT_EQ(group.group.files.size(), 4u);
  EXPECT_EQ(group.group.files.front().id, "a");
  EXPECT_EQ(group.key(), "burst:a|b|c|d");
}

}  // namespace ombrel::bursts::rule_test
