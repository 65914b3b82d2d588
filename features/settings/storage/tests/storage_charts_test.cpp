/*
 * Checks the arithmetic and wording behind the storage charts with plain values: no window, index
 * or clock takes part. Years go in as small usage records, and out come filled gaps, a scale, bar
 * and segment sizes, the picked year and the texts for it. The tests share no state and can run in
 * any order; most cases sit on the edge of a rule, so a changed limit shows up as one failing
 * number.
 */
#include "features/settings/storage/storage_charts.h"

#include <gtest/gtest.h>

namespace ombrel::settings::storage::charts_test {

// The counts come after the bytes, so a call naming only bytes still has one photo and no video.
// yearOf(2000, 0) is therefore a year with a file of no size, not an empty year.
YearUsage yearOf(int64_t year, int64_t photoBytes, int64_t videoBytes = 0, int64_t photos = 1,
                 int64_t videos = 0) {
  // A usage slice is count, bytes, then the thumbnails' bytes, which stay 0 here so that they
  // can't blur the expected totals.
  return {year, {photos, photoBytes, 0}, {videos, videoBytes, 0}};
}

TEST(StorageCharts, FillYearsUnderThirtyYears) {
  EXPECT_TRUE(fillYears({}).empty());
  // 2001 to 2031 spans 31 years, one too many: the list comes back with its gaps. 2001 to 2030
  // spans 30 and is filled.
  EXPECT_EQ(fillYears({yearOf(2001, 5), yearOf(2031, 6)}).size(), 2u);
  auto filled = fillYears({yearOf(2001, 5), yearOf(2030, 6)});
  ASSERT_EQ(filled.size(), 30u);
  // A filled-in year has empty slices for photos and videos, which is what later marks it as
  // having nothing to open.
  EXPECT_EQ(filled[1], (YearUsage{2002, {}, {}}));
  EXPECT_EQ(filled.back().year, 2030);
}

// The scale is the largest year's total rounded up to one leading digit, and at least 1 MB. A
// total already round stays: 1'000'000'000 keeps its value, while one byte more gives
// 2'000'000'000.
TEST(StorageCharts, NiceScale) {
  struct Case {
    int64_t max;
    int64_t scale;
  };
  for (auto [max, scale] : std::vector<Case>{{0, 1'000'000},
                                             {1, 1'000'000},
                                             {7'000'000, 8'000'000},
                                             {9'000'000, 10'000'000},
                                             {999'999'999, 1'000'000'000},
                                             {1'000'000'000, 1'000'000'000},
                                             {1'000'000'001, 2'000'000'000},
                                             {2'500'000'000'000, 3'000'000'000'000},
                                             // Past the last nice value that fits: the total itself.
                                             {sync::db::kMaxFigure, sync::db::kMaxFigure},
                                             {sync::db::kMaxFigure - 7, sync::db::kMaxFigure - 7}})
    EXPECT_EQ(niceScale({yearOf(2000, max)}), scale) << max;
}

// The step is the smallest of 1, 2, 5, 10, 20 and so on whose columns together are at least as
// wide as a label. At width 3, ten columns give 30, too little for 40, so the step is 20 with 60.
TEST(StorageCharts, GridLabelsAndAxisStep) {
  EXPECT_EQ(gridLabel(2'000'000'000), "2 GB");
  EXPECT_EQ(gridLabel(3'000'000'000), "3 GB");
  EXPECT_EQ(gridLabel(1'500'000'000), "1.5 GB");
  struct Case {
    double width;
    int step;
  };
  for (auto [width, step] : std::vector<Case>{{40, 1}, {20, 2}, {3, 20}, {0.5, 100}, {8, 5}})
    EXPECT_EQ(axisStep(width, 40), step) << width;
}

TEST(StorageCharts, ColumnBars) {
  int64_t scale = 1'000'000;
  // The photos reach half the scale, 83.5 of 167. The single video byte would be far below one
  // pixel and is raised to 1.5, so that it can still be seen.
  auto bars = columnBars(yearOf(2000, 500'000, 1), scale, 20);
  EXPECT_EQ(bars.barWidth, 18);
  EXPECT_DOUBLE_EQ(bars.photoHeight, 500'000 * 167.0 / scale);
  EXPECT_EQ(bars.videoHeight, 1.5);
  // A bar is 2 narrower than its column, held between 3 and 24. Zero bytes get no minimum height,
  // unlike one byte above.
  EXPECT_EQ(columnBars(yearOf(2000, 0), scale, 1).barWidth, 3);
  EXPECT_EQ(columnBars(yearOf(2000, 0), scale, 100).barWidth, 24);
  EXPECT_EQ(columnBars(yearOf(2000, 0), scale, 20).photoHeight, 0);
}

TEST(StorageCharts, ShownYearScrubAndTaps) {
  std::vector<YearUsage> years{yearOf(2000, 5), yearOf(2001, 9), yearOf(2002, 9), {2003, {}, {}}};
  // With nothing selected the largest year is shown, and of the equal 2001 and 2002 the earlier
  // one. A selected year missing from the list, such as 1999, falls back the same way, but a
  // listed empty one is kept.
  EXPECT_EQ(shownYear(years, std::nullopt), 2001);
  EXPECT_EQ(shownYear(years, 2003), 2003);
  EXPECT_EQ(shownYear(years, 1999), 2001);
  EXPECT_EQ(shownYear({}, 2000), std::nullopt);
  // The columns begin at 48, and four of width 10 end at 88, which is already outside. At 87.9 the
  // offset 39.9 falls in column 3.
  EXPECT_EQ(scrubIndex(47.9, 10, 4), std::nullopt);
  EXPECT_EQ(scrubIndex(48, 10, 4), 0u);
  EXPECT_EQ(scrubIndex(87.9, 10, 4), 3u);
  EXPECT_EQ(scrubIndex(88, 10, 4), std::nullopt);
  EXPECT_EQ(columnTap(years[0], 2001), ColumnTap::select);
  EXPECT_EQ(columnTap(years[1], 2001), ColumnTap::open);
  EXPECT_EQ(columnTap(years[3], 2003), ColumnTap::nothing);
}

TEST(StorageCharts, ReadoutTexts) {
  EXPECT_EQ(photoVideoCounts(0, 0), "0 photos");
  EXPECT_EQ(photoVideoCounts(0, 2), "2 videos");
  EXPECT_EQ(photoVideoCounts(1, 0), "1 photo");
  EXPECT_EQ(photoVideoCounts(3, 1), "3 photos, 1 video");
  EXPECT_EQ(readoutText({2003, {}, {}}), "Nothing from this year");
  // Bytes of paired halves alone: still no file.
  EXPECT_EQ(readoutText({2003, {}, {0, 5, 0}}), "Nothing from this year");
  EXPECT_EQ(readoutText(yearOf(2004, 2'000'000, 0, 2)), "2.0 MB, 2 photos");
  EXPECT_EQ(columnLabel({2003, {}, {}}), "2003, nothing");
  EXPECT_EQ(columnLabel(yearOf(2004, 2'000'000, 0, 2)), "2004, 2.0 MB, 2 photos");
  EXPECT_EQ(undatedLine({}), "");
  EXPECT_EQ(undatedLine({1, 2'000'000, 500'000}), "1 file without a date, 2.5 MB");
}

TEST(StorageCharts, SegmentWidths) {
  EXPECT_EQ(segmentWidths({}, 300), std::vector<double>{});
  EXPECT_EQ(segmentWidths({0, 0}, 300), (std::vector<double>{0, 0}));
  // Segments that have bytes are separated by gaps of 2. Here 298 is left to share, the one byte
  // is raised to the minimum of 4, and the large segment gives up the room: 294.
  EXPECT_EQ(segmentWidths({1'000'000, 1}, 300), (std::vector<double>{294, 4}));
  // A zero takes neither width nor a gap, so 102 less one gap leaves 50 for each of the others.
  EXPECT_EQ(segmentWidths({1, 0, 1}, 102), (std::vector<double>{50, 0, 50}));
  EXPECT_EQ(segmentWidths({sync::db::kMaxFigure, sync::db::kMaxFigure}, 102), (std::vector<double>{50, 50}));
}

TEST(StorageCharts, RankBar) {
  struct Case {
    double fraction, share, width;
    RankBarParts parts;
  };
  for (const auto& c : std::vector<Case>{{0, 0, 100, {3, 0}},
                                         {1, 0.01, 100, {95, 3}},
                                         {1, 0.5, 100, {48, 50}},
                                         {1, 1, 100, {0, 100}},
                                         {0, 1, 100, {0, 3}},
                                         {NAN, 2, 100, {0, 3}}})
    EXPECT_EQ(rankBar(c.fraction, c.share, c.width), c.parts) << c.fraction << " " << c.share;
}

TEST(StorageCharts, ColoursByTheme) {
  // These are C strings, so STREQ compares their text; EXPECT_EQ would compare the addresses.
  EXPECT_STREQ(StorageColors::of(true).photos, StorageColors::of(false).photos);
  EXPECT_STREQ(StorageColors::of(true).videos, "#D95926");
  EXPECT_STREQ(StorageColors::of(false).trash, "#EDA100");
}

}  // namespace ombrel::settings::storage::charts_test
