/*
 * Checks the planning rules with made-up candidates and packs, without any store or database: how
 * files are grouped for new packs, how groups are cut by bytes, and which small packs are merged.
 * The helpers give each file a predictable id, date and size, so a test can name the files at the
 * ends of a group. Dated files are expected newest first, undated ones by id.
 */
#include "features/library/packs/thumb_pack_planning.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace ombrel::library {
namespace {

// Midnight UTC of the given day. The default day lies mid-month, so the seconds the helpers add
// per file cannot push a date into another month.
int64_t msOf(int year, unsigned month, unsigned day = 15) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(sys_days{std::chrono::year{year} / month / day}.time_since_epoch())
      .count();
}

// Zero padding makes text order equal number order: a00009 sorts before a00010.
std::string idOf(const std::string& prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix.c_str(), i);
  return text;
}

// `count` candidates of one month (month 0: undated), the later-numbered ones captured later.
std::vector<PackCandidate> candidates(const std::string& prefix, int count, int year, unsigned month,
                                      int64_t bytes = 1000) {
  std::vector<PackCandidate> list;
  for (int i = 0; i < count; ++i) {
    std::optional<int64_t> at;
    if (month) at = msOf(year, month) + i * 1000;
    list.push_back({idOf(prefix, i), at, std::nullopt, bytes});
  }
  return list;
}

std::vector<size_t> sizes(const std::vector<std::vector<PackCandidate>>& groups) {
  std::vector<size_t> out;
  for (const auto& group : groups)
    out.push_back(group.size());
  return out;
}

void append(std::vector<PackCandidate>& to, const std::vector<PackCandidate>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(PackPlanning, TheLocalCalendarDecidesTheMonth) {
  int64_t newYearUtc = msOf(2024, 1, 1);
  // Midnight UTC on 1 January 2024, moved back by the offset, falls on 31 December 2023, so year
  // and month both change.
  EXPECT_EQ(localCaptureMonth(newYearUtc, -60).year, 2023);
  EXPECT_EQ(localCaptureMonth(newYearUtc, -60).month, 12);
  EXPECT_EQ(localCaptureMonth(newYearUtc, std::nullopt).month, 1);
}

TEST(PackPlanning, GroupsAreAtLeastAHundredAndYearsJoinUntilThen) {
  EXPECT_TRUE(groupCandidates(candidates("a", 99, 2020, 5)).empty());
  EXPECT_EQ(sizes(groupCandidates(candidates("a", 100, 2020, 5))), std::vector<size_t>{100});

  // 60 files of 2019 are too few alone, but with 50 of 2020 they make 110. With only 30 of 2020
  // the sum is 90, and nothing is grouped yet.
  auto twoYears = candidates("a", 60, 2019, 3);
  append(twoYears, candidates("b", 50, 2020, 3));
  auto groups = groupCandidates(twoYears);
  ASSERT_EQ(sizes(groups), std::vector<size_t>{110});
  EXPECT_EQ(groups[0].front().fileId, idOf("b", 49));
  EXPECT_EQ(groups[0].back().fileId, idOf("a", 0));

  auto tooFew = candidates("a", 60, 2019, 3);
  append(tooFew, candidates("b", 30, 2020, 3));
  EXPECT_TRUE(groupCandidates(tooFew).empty());

  auto undated = groupCandidates(candidates("u", 250, 0, 0));
  ASSERT_EQ(sizes(undated), std::vector<size_t>{250});
  EXPECT_EQ(undated[0].front().fileId, idOf("u", 0));
  EXPECT_TRUE(groupCandidates(candidates("u", 90, 0, 0)).empty());
}

TEST(PackPlanning, ABusyYearIsCutByMonthsAndABusyMonthByChunks) {
  std::vector<PackCandidate> year;
  for (unsigned month = 1; month <= 12; ++month)
    append(year, candidates("m" + std::to_string(month) + "-", 200, 2021, month));
  // The year holds 12 * 200 = 2,400 files: ten whole months fill 2,000 and the other two make 400.
  EXPECT_EQ(sizes(groupCandidates(year)), (std::vector<size_t>{2000, 400}));

  auto busy = candidates("x", 4500, 2022, 7);
  append(busy, candidates("y", 10, 2022, 8));
  auto groups = groupCandidates(busy);
  // July's chunks are batches of their own; August's 10 wait for later runs.
  EXPECT_EQ(sizes(groups), (std::vector<size_t>{2000, 2000, 500}));
  EXPECT_EQ(groups[0].front().fileId, idOf("x", 4499));
}

TEST(PackPlanning, PiecesStayUnderTheByteCapAndAShortLastPieceSharesTheBytes) {
  struct Case {
    int count;
    int64_t bytes;
    std::vector<size_t> pieces;
  };
  // 96 MiB is 100,663,296 bytes. At 60,000 each, 1,677 files fit and the 323 left are enough for a
  // piece. At 50,000 each, 2,013 fit and only 27 would be left, so the 2,040 are halved. In the
  // last case size 0 means unknown, and 2,000 * 40,960 stays under the cap.
  const Case cases[] = {{2000, 60'000, {1677, 323}}, {2040, 50'000, {1020, 1020}}, {2000, 0, {2000}}};
  for (const auto& c : cases) {
    EXPECT_EQ(sizes(splitByBytes(candidates("a", c.count, 2020, 1, c.bytes))), c.pieces) << c.count;
  }
  // Unknown sizes count 40,960 bytes: 2457 fit in 96 MiB.
  EXPECT_EQ(sizes(splitByBytes(candidates("a", 2500, 2020, 1, 0))), (std::vector<size_t>{1250, 1250}));
}

// Slots lie back to back from offset 0, and a year of 0 leaves them undated. `newestOffset` is in
// milliseconds and files are one millisecond apart, so steps of 1,000 keep packs of fewer than
// 1,000 files from overlapping in time.
std::vector<PackedThumb> pack(const std::string& packId, int count, int year, int64_t bytesEach = 1000,
                              int64_t newestOffset = 0) {
  std::vector<PackedThumb> thumbs;
  for (int i = 0; i < count; ++i) {
    std::optional<int64_t> at;
    if (year) at = msOf(year, 6) + newestOffset + i;
    thumbs.push_back({packId, idOf(packId, i), i * bytesEach, bytesEach, at, std::nullopt});
  }
  return thumbs;
}

std::vector<PackedThumb> joined(std::initializer_list<std::vector<PackedThumb>> packs) {
  std::vector<PackedThumb> all;
  for (const auto& p : packs)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PackPlanning, SmallPacksOfAYearMergeWhenTheyMakeFiveHundredFiles) {
  auto merges = planMerges(joined({pack("a", 300, 2020, 1000, 0), pack("b", 250, 2020, 1000, 1000)}));
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0].replaces, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(merges[0].thumbs.size(), 550u);
  EXPECT_EQ(merges[0].thumbs.front().fileId, idOf("b", 249));
  // 300 + 150 = 450 files stay below the 500 a merge needs.
  EXPECT_TRUE(planMerges(joined({pack("a", 300, 2020), pack("b", 150, 2020)})).empty());

  auto five = planMerges(
      joined({pack("p1", 450, 2020, 10, 0), pack("p2", 450, 2020, 10, 1000), pack("p3", 450, 2020, 10, 2000),
              pack("p4", 450, 2020, 10, 3000), pack("p5", 450, 2020, 10, 4000)}));
  ASSERT_EQ(five.size(), 1u);
  // Four packs make 1,800 files and a fifth would make 2,250, so p5 is left over, and a single
  // pack has nothing to merge with.
  EXPECT_EQ(five[0].replaces, (std::vector<std::string>{"p1", "p2", "p3", "p4"}));

  // 90 MiB then 10 MiB: the set starts again with the second, which alone merges nothing.
  EXPECT_TRUE(planMerges(joined({pack("big", 300, 2020, 90 * 1024 * 1024 / 300, 0),
                                 pack("next", 300, 2020, 10 * 1024 * 1024 / 300, 1000)}))
                  .empty());
  // A pack of 500 files no longer counts as small, so the 499 have no partner; 1 + 499 reaches
  // exactly 500 and merges.
  EXPECT_TRUE(planMerges(joined({pack("full", 500, 2020), pack("b", 499, 2020)})).empty());
  EXPECT_EQ(planMerges(joined({pack("a", 1, 2020), pack("b", 499, 2020)})).size(), 1u);
  auto undated = planMerges(joined({pack("u1", 300, 0), pack("u2", 300, 0), pack("d", 300, 2020)}));
  ASSERT_EQ(undated.size(), 1u);
  // Undated packs merge with each other but not with the pack of 2020.
  EXPECT_EQ(undated[0].replaces, (std::vector<std::string>{"u1", "u2"}));
}

TEST(PackPlanning, LargerMergesComeFirstThenEarlierYears) {
  auto merges = planMerges(
      joined({pack("x1", 300, 2019), pack("x2", 300, 2019), pack("y1", 200, 2021), pack("y2", 200, 2021),
              pack("y3", 200, 2021), pack("z1", 300, 2018), pack("z2", 300, 2018)}));
  ASSERT_EQ(merges.size(), 3u);
  // All three merges hold 600 files, so "larger" here means more packs replaced: the three of 2021
  // come first. The two that tie follow by year, 2018 before 2019, whatever the input order.
  EXPECT_EQ(merges[0].replaces.size(), 3u);
  EXPECT_EQ(merges[1].replaces.front(), "z1");
  EXPECT_EQ(merges[2].replaces.front(), "x1");
}

}  // namespace
}  // namespace ombrel::library
