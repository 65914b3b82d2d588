/*
 * Feeds hand-made groups to GearStats::from and checks the lists that come out, with no database
 * involved. The cases cover merging and naming of cameras and lenses, the choice between
 * spellings, the rounding and folding of focal lengths, and input that names nothing. Expected
 * lists are compared in order, so they check the sorting as well.
 */
#include <gtest/gtest.h>

#include "features/gear/stats/gear_stats.h"

namespace ombrel::gear::stats_test {

// Defaults leave a field absent or undated, so a case spells out only what it is about. The id
// text is never a null pointer, but it may be empty, and an empty one is not collected.
GearRow row(std::string make, std::string model, int64_t n, std::optional<std::string> lens = std::nullopt,
            std::optional<double> mm = std::nullopt, std::optional<double> fn = std::nullopt, int64_t lo = 0,
            int64_t hi = 0, std::string ids = "") {
  return GearRow{std::move(make),
                 std::move(model),
                 std::move(lens),
                 mm,
                 fn,
                 n,
                 lo,
                 hi,
                 std::make_shared<const std::string>(std::move(ids))};
}

std::vector<std::string> names(const std::vector<GearItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(item.name);
  return out;
}

TEST(GearStatsFrom, NamesAndMergesCameras) {
  const auto stats = GearStats::from({
      row("apple", "iPhone 12", 1, std::nullopt, std::nullopt, std::nullopt, 5, 9, "a"),
      row("Apple", "iPhone 12", 2, std::nullopt, std::nullopt, std::nullopt, 3, 7, "b,c"),
      row("Canon", "Canon EOS R6", 2, " RF 50mm ", std::nullopt, std::nullopt, 0, 0, "d,e"),
      row("FUJIFILM", "X-T4", 1),
      row("SAMSUNG", "NX300", 1),
      row("samsung", "SM-G991B", 1),
      row("", "", 4, "RF 50mm", 50.0, 1.8),
  });
  // Counts are 3, 2, 1, 1 and 1; the three ties are ordered by lower-case name, which puts
  // FUJIFILM before both Samsung models.
  EXPECT_EQ(names(stats.cameras),
            (std::vector<std::string>{"Apple iPhone 12", "Canon EOS R6", "FUJIFILM X-T4", "SAMSUNG NX300",
                                      "samsung SM-G991B"}));
  EXPECT_EQ(stats.cameras[0].count, 3);
  EXPECT_EQ(stats.cameras[0].lo, 3);
  EXPECT_EQ(stats.cameras[0].hi, 9);
  EXPECT_TRUE(stats.cameras[0].phone);
  EXPECT_EQ(splitIds(stats.cameras[0].ids), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(stats.cameras[1].phone);
  EXPECT_FALSE(stats.cameras[3].phone);
  EXPECT_TRUE(stats.cameras[4].phone);
  EXPECT_EQ(stats.cameras[1].related, (std::vector<std::string>{"RF 50mm"}));
  EXPECT_EQ(stats.noCamera, 4);
  // The sum over all seven rows, 1 + 2 + 2 + 1 + 1 + 1 + 4, including the four files with no
  // camera.
  EXPECT_EQ(stats.files, 12);
  ASSERT_EQ(stats.lenses.size(), 1u);
  // The lens with spaces around it is trimmed and joins the plain one, 2 + 4 files. The second row
  // names no camera, so it adds files but no related entry.
  EXPECT_EQ(stats.lenses[0].count, 6);
  EXPECT_EQ(stats.lenses[0].related, (std::vector<std::string>{"Canon EOS R6"}));
  // The group's id text is the one row's text, not a copy.
  EXPECT_EQ(stats.lenses[0].ids.size(), 1u);
  ASSERT_EQ(stats.apertures.size(), 1u);
  EXPECT_EQ(stats.apertures[0].value, 1.8);
}

// Two separate groups with the same spelling add up, so "Apple" wins by 2 to 1 although "apple"
// came first. In the second call they tie at 1 and the first one met stays.
TEST(GearStatsFrom, AWrittenFormWithMoreFilesNamesTheCamera) {
  const auto stats = GearStats::from(
      {row("apple", "iPhone 12", 1), row("Apple", "iPhone 12", 1), row("Apple", "iPhone 12", 1)});
  EXPECT_EQ(names(stats.cameras), (std::vector<std::string>{"Apple iPhone 12"}));
  EXPECT_EQ(names(GearStats::from({row("apple", "iPhone 12", 1), row("Apple", "iPhone 12", 1)}).cameras),
            (std::vector<std::string>{"apple iPhone 12"}));
}

// Both limits are excluded: 0 and 10,000 for focal lengths, 0 and 1,000 for apertures. That leaves
// three of the five lengths and no aperture.
TEST(GearStatsFrom, RoundsAndBucketsFocalLengths) {
  std::vector<GearRow> rows{row("", "", 1, std::nullopt, 4.2),
                            row("", "", 1, std::nullopt, 35.4),
                            row("", "", 1, std::nullopt, 35.5),
                            row("", "", 1, std::nullopt, 0.0),
                            row("", "", 1, std::nullopt, 10'000.0),
                            row("", "", 1, std::nullopt, std::nullopt, 0.0),
                            row("", "", 1, std::nullopt, std::nullopt, 1'000.0)};
  auto stats = GearStats::from(rows);
  ASSERT_EQ(stats.focalLengths.size(), 3u);
  EXPECT_EQ(stats.focalLengths[0].value, 4.2);
  EXPECT_EQ(stats.focalLengths[1].value, 35);
  EXPECT_EQ(stats.focalLengths[2].value, 36);
  EXPECT_TRUE(stats.apertures.empty());

  // Builds lengths of 10, 11, 12 and so on with falling counts from 100, so the order by files
  // equals the order by value and the ids say which rows were folded.
  const auto lengths = [](int count) {
    std::vector<GearRow> rows;
    for (int i = 0; i < count; ++i)
      rows.push_back(row("", "", 100 - i, std::nullopt, 10.0 + i, std::nullopt, 0, 0, std::to_string(i)));
    return GearStats::from(rows).focalLengths;
  };
  EXPECT_EQ(lengths(12).size(), 12u);
  // The ten most used are 10 to 19 mm; 20, 21 and 22 mm fold into the last entry with 90, 89 and
  // 88 files, their ids kept in that order.
  const auto thirteen = lengths(13);
  ASSERT_EQ(thirteen.size(), 11u);
  EXPECT_EQ(thirteen[0].value, 10);
  EXPECT_EQ(thirteen[9].value, 19);
  EXPECT_FALSE(thirteen[10].value);
  EXPECT_EQ(thirteen[10].count, 90 + 89 + 88);
  EXPECT_EQ(splitIds(thirteen[10].ids), (std::vector<std::string>{"10", "11", "12"}));
}

// Emptiness looks only at the four lists, so three files that name no gear still leave the stats
// empty.
TEST(GearStatsFrom, NothingNamedIsEmpty) {
  const auto stats = GearStats::from({row("", "", 3)});
  EXPECT_TRUE(stats.isEmpty());
  EXPECT_EQ(stats.noCamera, 3);
}

}  // namespace ombrel::gear::stats_test
