#include "features/duplicates/prints/near_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace ombrel::duplicates {
namespace {

// A grey picture whose level at (x, y) is `level(x, y)`; luma of equal channels is the level itself.
Bytes greyPicture(int width, int height, const std::function<int(int, int)>& level) {
  Bytes rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(level(x, y));
      p[3] = 7;  // alpha is never read
    }
  }
  return rgba;
}

TEST(NearPrint, UniformGreyHasNoBitsAndEqualLevels) {
  auto print = nearPrintOf(greyPicture(64, 48, [](int, int) { return 131; }), 64, 48);
  EXPECT_EQ(print.dhash, 0);
  for (uint8_t g : print.gray)
    EXPECT_EQ(g, 131);
}

TEST(NearPrint, LumaWeightsTheChannels) {
  Bytes rgba = {255, 0, 0, 0};  // one red pixel: 299·255 ÷ 1000 = 76
  auto print = nearPrintOf(rgba, 1, 1);
  EXPECT_EQ(print.gray[0], 76);
  Bytes blue = {0, 0, 255, 0};  // 114·255 ÷ 1000 = 29
  EXPECT_EQ(nearPrintOf(blue, 1, 1).gray[0], 29);
}

TEST(NearPrint, DarkeningToTheRightSetsEveryBitAndItsMirrorNone) {
  // 90 columns: each ninth is 10 columns, 20 levels darker than the one to its left.
  auto darkening = greyPicture(90, 40, [](int x, int) { return 250 - 2 * x; });
  EXPECT_EQ(nearPrintOf(darkening, 90, 40).dhash, -1);
  auto brightening = greyPicture(90, 40, [](int x, int) { return 72 + 2 * x; });
  EXPECT_EQ(nearPrintOf(brightening, 90, 40).dhash, 0);
}

TEST(NearPrint, ThreeLevelsApartIsNotADifferenceAndFourIs) {
  struct Case {
    int step;
    bool set;
  };
  for (auto c : {Case{3, false}, Case{4, true}}) {
    // Each ninth of 9 columns is one column; column x has level 200 - step·x.
    auto picture = greyPicture(9, 8, [&](int x, int) { return 200 - c.step * x; });
    auto print = nearPrintOf(picture, 9, 8);
    EXPECT_EQ(print.dhash, c.set ? -1 : 0) << c.step;
  }
}

TEST(NearPrint, NarrowPictureLeavesEmptyCellsOutOfTheHash) {
  // 8 columns: c9 = 9x ÷ 8 gives 0,1,2,3,4,5,6,7 and cell 8 stays empty, so column 7's bit of each row
  // stays clear even though every neighbouring pair differs by 10 levels.
  auto picture = greyPicture(8, 8, [](int x, int) { return 200 - 10 * x; });
  auto print = nearPrintOf(picture, 8, 8);
  uint64_t expected = 0;
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < 7; ++l)
      expected |= uint64_t{1} << (8 * k + l);
  EXPECT_EQ(static_cast<uint64_t>(print.dhash), expected);
  // 16 × 16 grid: columns 2x and 2x + 1 of a 16-wide grid share one pixel column; the others are empty.
  EXPECT_EQ(print.gray[0], 200);
  EXPECT_EQ(print.gray[1], 0);
  EXPECT_EQ(print.gray[2], 190);
}

TEST(NearPrint, GreyGridHoldsTheTruncatedMeanOfEachCell) {
  // 32 × 32: each grey cell is 2 × 2 pixels with levels 10, 11, 11, 11 -> mean 10.75 -> 10.
  auto picture = greyPicture(32, 32, [](int x, int y) { return (x % 2 == 0 && y % 2 == 0) ? 10 : 11; });
  auto print = nearPrintOf(picture, 32, 32);
  for (uint8_t g : print.gray)
    EXPECT_EQ(g, 10);
}

TEST(NearPrint, EmptyPictureAndBadSizes) {
  EXPECT_EQ(nearPrintOf({}, 0, 5), NearPrint{});
  EXPECT_EQ(nearPrintOf({}, 7, 0), NearPrint{});
  Bytes three(3 * 4);
  EXPECT_THROW(nearPrintOf(three, 2, 2), NearPrintInputError);
  EXPECT_THROW(nearPrintOf(three, 4, 1), NearPrintInputError);
  EXPECT_THROW(nearPrintOf({}, -1, 0), NearPrintInputError);
  EXPECT_NO_THROW(nearPrintOf(three, 3, 1));
}

}  // namespace
}  // namespace ombrel::duplicates

namespace ombrel::duplicates::spread_test {

TEST(GreyStdDev, PopulationSpreadOfAPrintOnly) {
  Bytes flat(256, 90);
  EXPECT_EQ(greyStdDev(flat), 0);
  Bytes halves(256, 10);
  for (size_t i = 128; i < 256; ++i)
    halves[i] = 30;
  EXPECT_DOUBLE_EQ(greyStdDev(halves), 10);
  // A damaged grid is no print, whatever its levels.
  EXPECT_EQ(greyStdDev(ByteView(halves).first(200)), 0);
  Bytes longer = halves;
  longer.push_back(0);
  EXPECT_EQ(greyStdDev(longer), 0);
}

}  // namespace ombrel::duplicates::spread_test
