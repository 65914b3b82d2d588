/*
 * Checks how figures about storage become the page's words, rows and routes. Statistics and
 * breakdowns are built by hand and turned into parts, ranks or rows, and those are compared as
 * whole values, so a changed label, order or route is caught along with a wrong number. No test
 * keeps state for another. Where a row may be missing, the cases cover it both present and absent.
 */
#include "features/settings/storage/storage_texts.h"

#include <gtest/gtest.h>

namespace ombrel::settings::storage::texts_test {

using sync::db::UsageSlice;

// Photos, Videos and Thumbnails stay in the list at 0, while Files and Other are left out when
// there are none. What is in the trash, thumbnails included, goes to its own part: 3 MB + 1 MB = 4
// MB, with nothing added to Photos or Thumbnails.
TEST(StorageTexts, OverviewPartsOnlyTrashed) {
  StorageStats stats;
  stats.trashedImages = {2, 3'000'000, 1'000'000};
  auto parts = overviewParts(stats);
  std::vector<std::string> labels;
  for (const auto& part : parts)
    labels.push_back(part.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Photos", "Videos", "Thumbnails", "In the trash"}));
  EXPECT_EQ(parts.back().bytes, 4'000'000);
  // Trashed files are counted too, and the line says so. Without any trash the addition
  // disappears.
  EXPECT_EQ(countsLine(stats), "2 photos, trash included");
  EXPECT_EQ(legendReadout(parts.back()), "In the trash, 4.0 MB. Opens the trash.");
  EXPECT_EQ(legendReadout(parts[0]), "Photos, 0 MB. Lists them by size.");
  EXPECT_EQ(legendReadout(parts[2]), "Thumbnails, 0 MB");
  EXPECT_EQ(barLabel(parts), "Made of Photos 0 MB, Videos 0 MB, Thumbnails 0 MB, In the trash 4.0 MB");
  // No groups of near duplicates means no row for them, so the trash is the only one.
  auto rows = makeRoomRows(stats, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (LinkRow{"Trash", "4.0 MB, 2 items", "/trash"}));
}

TEST(StorageTexts, OverviewPartsWithEveryKind) {
  StorageStats stats;
  stats.images = {1, 10'000'000, 100'000};
  stats.videos = {1, 20'000'000, 100'000};
  // A single byte is enough for Files to get its part.
  stats.files = {1, 1, 0};
  stats.other = {1, 5'000'000, 300'000};
  auto parts = overviewParts(stats);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[2], (OverviewPart{"Files", 1, ColorRole::files, false, SizeKind::files}));
  // Other has no size kind, since there is no list by size to open for it.
  EXPECT_EQ(parts[3], (OverviewPart{"Other", 5'000'000, ColorRole::other, false, std::nullopt}));
  // Thumbnails are summed over the kinds: 100'000 + 100'000 + 0 + 300'000.
  EXPECT_EQ(parts[4].bytes, 500'000);
  EXPECT_EQ(countsLine(stats), "1 photo, 1 video");
  EXPECT_EQ(makeRoomRows(stats, 3), (std::vector<LinkRow>{{"Near duplicates", "3 groups", "/duplicates"}}));
}

// Rows are ordered by bytes, with Files taking its place among the sources: 900, 850, 800, 700,
// 600. A missing name becomes "Device folder", but an empty one is kept as it is.
TEST(StorageTexts, SourceRanksLabelsAndOrder) {
  StorageBreakdown breakdown;
  breakdown.sources = {{"lib", "Photos", {3, 900, 0}, 400},
                       {"linux", "Photos", {2, 800, 0}, 0},
                       {"dev", std::nullopt, {1, 700, 0}, 0},
                       {"empty", "", {1, 600, 0}, 0}};
  breakdown.files = {1, 850, 0};
  breakdown.albumsOnly = {0, 5000, 0};  // paired halves only: no row
  auto labels = [](const std::vector<SourceRank>& ranks) {
    std::vector<std::string> out;
    for (const auto& rank : ranks)
      out.push_back(rank.label);
    return out;
  };
  auto ranks = sourceRanks(breakdown, std::string("lib"));
  EXPECT_EQ(labels(ranks),
            (std::vector<std::string>{"Apple Photos", "Files", "Photos", "Device folder", ""}));
  // Files is not a collection, so its row has no id to open.
  EXPECT_EQ(ranks[1].collectionId, std::nullopt);
  // Without the key no folder is taken for the Photos library.
  EXPECT_EQ(labels(sourceRanks(breakdown, std::nullopt))[0], "Photos");
  // 900 bytes are shown as 1 kB.
  EXPECT_EQ(rankReadout(ranks[0]), "Apple Photos, 1 kB, 3 items");
  // The bar's length is measured against the largest row, not the sum of them all: 800 of 900.
  EXPECT_DOUBLE_EQ(rankFraction(ranks[2], ranks), 800.0 / 900.0);
  EXPECT_DOUBLE_EQ(rankVideoShare(ranks[0]), 400.0 / 900.0);
  // A row without bytes gives 0 instead of dividing by zero.
  EXPECT_EQ(rankVideoShare(SourceRank{}), 0);
}

TEST(StorageTexts, RankingFolds) {
  std::vector<SourceRank> ranks;
  for (int i = 0; i < 10; ++i)
    ranks.push_back({"s" + std::to_string(i), {1, 1'000'000, 0}, 0, "c"});
  // Nine rows are shown in full and ten fold to eight, so the folded line never stands for just
  // one row.
  EXPECT_EQ(foldRanks({ranks.begin(), ranks.begin() + 9}, false).shown, 9u);
  auto folded = foldRanks(ranks, false);
  EXPECT_EQ(folded.shown, 8u);
  // The two hidden rows hold 1 MB each, and the text gives their sum.
  EXPECT_EQ(folded.foldText, "2 more, 2.0 MB");
  EXPECT_EQ(foldRanks(ranks, true).shown, 10u);
  EXPECT_TRUE(foldRanks(ranks, true).foldText.empty());
}

TEST(StorageTexts, Facts) {
  StorageStats stats;
  auto date = [](const sync::db::CaptureEdge& edge) { return "day " + std::to_string(edge.captureMs); };
  // Without files or shared links there are no rows at all, so no average is taken over zero
  // files.
  EXPECT_TRUE(factRows(stats, 0, 0, date).empty());
  // 10'000'000 bytes over 3 files give 3.3 MB.
  stats.images = {3, 10'000'000, 0};
  stats.oldest = sync::db::CaptureEdge{5, std::nullopt};
  stats.newest = sync::db::CaptureEdge{9, 60};
  EXPECT_EQ(factRows(stats, 1, 2'000'000, date), (std::vector<FigureRow>{{"Average file size", "3.3 MB"},
                                                                         {"Oldest capture", "day 5"},
                                                                         {"Newest capture", "day 9"},
                                                                         {"Shared link, on top", "2.0 MB"}}));
  // The label turns plural above one link, and the number has no thousands separator.
  EXPECT_EQ(factRows(stats, 1200, 0, date).back().label, "1200 shared links, on top");
}

TEST(StorageTexts, S3HomeShowsOnlyTheHost) {
  struct Case {
    const char* endpoint;
    const char* region;
    const char* where;
  };
  // Scheme, user, port, path and query are dropped. The colons inside [::1] belong to the address,
  // so only what follows the bracket is cut as a port. A region is added after a comma unless it
  // is empty, and an endpoint without a scheme works as well.
  for (const auto& c : std::vector<Case>{{"https://s3.example.com:9000/base", "", "s3.example.com"},
                                         {"http://user@minio.lan/x?y", "eu-1", "minio.lan, eu-1"},
                                         {"https://[::1]:9000", "", "[::1]"},
                                         {"s3.example.com", "us", "s3.example.com, us"}})
    EXPECT_EQ(s3HomeRows("bucket", c.endpoint, c.region),
              (std::vector<FigureRow>{{"Home", "bucket"}, {"Endpoint", c.where}}))
        << c.endpoint;
}

TEST(StorageTexts, FreeUpSpace) {
  // A single folder leads straight to its own page, even with nothing to free yet; with two the
  // row opens the list of folders.
  EXPECT_EQ(
      freeUpSpaceRow({0, {"f1"}}),
      (LinkRow{"Free up space", "Nothing backed up yet in 1 watched folder", "/settings/folders/free/f1"}));
  EXPECT_EQ(freeUpSpaceRow({3'000'000, {"f1", "f2"}}),
            (LinkRow{"Free up space", "Up to 3.0 MB backed up in 2 watched folders", "/settings/folders"}));
  EXPECT_FALSE(isWide(859));
  EXPECT_TRUE(isWide(860));
}

}  // namespace ombrel::settings::storage::texts_test
