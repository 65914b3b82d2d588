#include "core_media/src/image_ops.h"

#include <gtest/gtest.h>

namespace ombrel::media {
namespace {

RasterImage greyRow(std::initializer_list<uint8_t> values) {
  RasterImage image = RasterImage::blank(static_cast<int>(values.size()), 1, 3);
  size_t i = 0;
  for (uint8_t v : values) {
    image.pixels[i++] = v;
    image.pixels[i++] = v;
    image.pixels[i++] = v;
  }
  return image;
}

TEST(AreaResize, AveragesTheCoveredAreaWithPartialWeights) {
  // 3 -> 2: each output pixel covers one and a half source pixels.
  RasterImage out = areaResize(greyRow({0, 90, 180}), 2, 1);
  EXPECT_EQ(out.pixels, (Bytes{30, 30, 30, 150, 150, 150}));
  // 4 x 2 -> 2 x 1: plain 2 x 2 blocks.
  RasterImage block = RasterImage::blank(4, 2, 4);
  const uint8_t values[] = {0, 100, 200, 40, 20, 60, 255, 255};
  for (size_t i = 0; i < 8; ++i)
    std::fill_n(&block.pixels[i * 4], 4, values[i]);
  RasterImage halved = areaResize(block, 2, 1);
  EXPECT_EQ(halved.pixels,
            (Bytes{45, 45, 45, 45, 188, 188, 188, 188}));  // (0+100+20+60)/4, (200+40+255+255)/4
}

TEST(AreaResize, KeepsAFlatColourFlat) {
  RasterImage flat = RasterImage::blank(997, 613, 3);
  std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{77});
  RasterImage out = areaResize(flat, 320, 197);
  for (uint8_t v : out.pixels)
    ASSERT_EQ(v, 77);
}

TEST(OrientUpright, MapsEveryOrientation) {
  // Stored 3 x 2:  a b c
  //                d e f
  RasterImage stored = RasterImage::blank(3, 2, 3);
  const char letters[] = "abcdef";
  for (int i = 0; i < 6; ++i)
    std::fill_n(&stored.pixels[static_cast<size_t>(i) * 3], 3, letters[i]);
  struct Case {
    int orientation;
    int width;
    std::string want;  // upright pixels, row by row
  } cases[] = {{1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"}, {5, 2, "adbecf"},
               {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"}, {0, 3, "abcdef"}};
  for (const Case& c : cases) {
    RasterImage out = orientUpright(stored, c.orientation);
    std::string got;
    for (size_t i = 0; i < out.pixels.size(); i += 3)
      got += static_cast<char>(out.pixels[i]);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    EXPECT_EQ(got, c.want) << c.orientation;
  }
}

}  // namespace
}  // namespace ombrel::media
