#include "core_media/src/image_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// Every output pixel is the covered area's average, worked out here pixel by pixel in double precision: for
// shrinks of every tap count (up to a span of seven source pixels and past it), odd sizes and both channel
// counts, whose last spans end at the row's end; 3000 to 1600 is a 24 MP photo decoded at half its size and
// fitted to the large thumbnail, 1600 to 320 the small thumbnail made from the large one.
TEST(AreaResize, MatchesTheAreaAverageForEveryShrink) {
  struct Case {
    int width, height, toWidth, toHeight, channels;
  };
  const Case cases[] = {{7, 5, 7, 2, 3},         {9, 4, 5, 3, 3},      {2250, 60, 1600, 43, 3},
                        {3000, 60, 1600, 32, 3}, {301, 37, 97, 11, 4}, {641, 23, 160, 6, 3},
                        {1000, 9, 77, 3, 4},     {5, 3, 1, 1, 3},      {1600, 32, 320, 6, 3},
                        {40, 50, 5, 3, 4}};
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight) + ", " +
                 std::to_string(c.channels) + " channels");
    RasterImage image = RasterImage::blank(c.width, c.height, c.channels);
    for (uint8_t& v : image.pixels) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    RasterImage out = areaResize(image, c.toWidth, c.toHeight);
    ASSERT_EQ(out.width, c.toWidth);
    ASSERT_EQ(out.height, c.toHeight);
    const double sx = static_cast<double>(c.width) / c.toWidth;
    const double sy = static_cast<double>(c.height) / c.toHeight;
    auto overlap = [](double from, double to, int pixel) {
      return std::max(0.0, std::min(to, pixel + 1.0) - std::max(from, static_cast<double>(pixel)));
    };
    int worst = 0;
    for (int y = 0; y < c.toHeight; ++y)
      for (int x = 0; x < c.toWidth; ++x)
        for (int ch = 0; ch < c.channels; ++ch) {
          double sum = 0;
          double area = 0;
          for (int v = static_cast<int>(y * sy); v < c.height && v < (y + 1) * sy; ++v)
            for (int u = static_cast<int>(x * sx); u < c.width && u < (x + 1) * sx; ++u) {
              double weight = overlap(y * sy, (y + 1) * sy, v) * overlap(x * sx, (x + 1) * sx, u);
              sum += weight * image.pixels[(static_cast<size_t>(v) * c.width + u) * c.channels + ch];
              area += weight;
            }
          int expected = static_cast<int>(std::lround(sum / area));
          int got = out.pixels[(static_cast<size_t>(y) * c.toWidth + x) * c.channels + ch];
          worst = std::max(worst, std::abs(got - expected));
        }
    EXPECT_LE(worst, 1);
  }
}

// Slightly larger (a half-scale decode brought up to a size just above it): each output pixel is the
// average of the source area under it, mostly one pixel, now and then two.
TEST(AreaResize, EnlargesSlightlyByTheAreaUnderEachPixel) {
  RasterImage row = RasterImage::blank(125, 2, 3);
  for (size_t i = 0; i < row.pixels.size(); ++i)
    row.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  const RasterImage out = areaResize(row, 126, 3);
  const double sx = 125.0 / 126, sy = 2.0 / 3;
  auto overlap = [](double from, double to, int pixel) {
    return std::max(0.0, std::min(to, pixel + 1.0) - std::max(from, static_cast<double>(pixel)));
  };
  int worst = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 126; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        double sum = 0, area = 0;
        for (int v = static_cast<int>(y * sy); v < 2 && v < (y + 1) * sy; ++v)
          for (int u = static_cast<int>(x * sx); u < 125 && u < (x + 1) * sx; ++u) {
            const double weight = overlap(y * sy, (y + 1) * sy, v) * overlap(x * sx, (x + 1) * sx, u);
            sum += weight * row.pixels[(static_cast<size_t>(v) * 125 + u) * 3 + ch];
            area += weight;
          }
        const int got = out.pixels[(static_cast<size_t>(y) * 126 + x) * 3 + ch];
        worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(sum / area))));
      }
  EXPECT_LE(worst, 1);
  // The first and last pixels lie wholly inside the first and last source pixels.
  EXPECT_EQ(out.pixels[0], row.pixels[0]);
  EXPECT_EQ(out.pixels[125 * 3], row.pixels[124 * 3]);
}

TEST(AreaResize, KeepsAFlatColourFlat) {
  RasterImage flat = RasterImage::blank(997, 613, 3);
  std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t{77});
  RasterImage out = areaResize(flat, 320, 197);
  for (uint8_t v : out.pixels)
    ASSERT_EQ(v, 77);
}

// Pixels resized where they lie, rows padded apart as a decoder's picture has them, come out as the packed
// image's do; the padding is never read into them.
TEST(AreaResize, ResizesPaddedRowsInPlaceAsPackedOnes) {
  struct Case {
    int width, height, toWidth, toHeight, channels;
    size_t padding;
  };
  const Case cases[] = {
      {301, 37, 97, 11, 3, 0}, {301, 37, 97, 11, 3, 61}, {160, 90, 41, 23, 4, 32}, {9, 4, 5, 3, 4, 3}};
  uint32_t seed = 777;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.padding) +
                 " bytes of padding");
    RasterImage packed = RasterImage::blank(c.width, c.height, c.channels);
    for (uint8_t& v : packed.pixels) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    const size_t row = static_cast<size_t>(c.width) * c.channels;
    const size_t stride = row + c.padding;
    Bytes padded(stride * c.height, 0xff);
    for (int y = 0; y < c.height; ++y)
      std::copy_n(packed.pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                  padded.begin() + static_cast<std::ptrdiff_t>(y * stride));
    RasterImage out =
        areaResize(PixelView{padded.data(), c.width, c.height, c.channels, stride}, c.toWidth, c.toHeight);
    EXPECT_EQ(out.width, c.toWidth);
    EXPECT_EQ(out.height, c.toHeight);
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.pixels, areaResize(packed, c.toWidth, c.toHeight).pixels);
  }
}

TEST(AreaResize, WithAlphaGivesTheResizedColoursAndAlpha255) {
  RasterImage noisy = RasterImage::blank(301, 203, 3);
  uint32_t state = 17;
  for (uint8_t& byte : noisy.pixels) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  for (auto [w, h] : {std::pair{150, 101}, std::pair{97, 64}, std::pair{301, 203}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const RasterImage four = areaResizeWithAlpha(noisy, w, h);
    EXPECT_EQ(four.channels, 4);
    EXPECT_TRUE(four.pixels == addOpaqueAlpha(areaResize(noisy, w, h)).pixels);
  }
  // Four channels keep their own alpha.
  RasterImage translucent = RasterImage::blank(8, 8, 4);
  std::fill(translucent.pixels.begin(), translucent.pixels.end(), uint8_t(100));
  EXPECT_EQ(areaResizeWithAlpha(translucent, 4, 4).pixels, Bytes(4 * 4 * 4, 100));
}

// A picture handed over from the top down, a band of rows at a time, resizes to the pixels of the whole
// picture resized, every row asked for once and in order: spans of one to many rows, with and without alpha
// added; a feed that fails part way gives nothing.
TEST(AreaResize, FedRowsGiveThePixelsOfTheWholePicture) {
  struct Case {
    int width, height, toWidth, toHeight, channels;
    bool withAlpha;
  };
  const Case cases[] = {
      {301, 203, 150, 101, 3, true}, {301, 203, 97, 64, 3, false}, {160, 90, 41, 23, 4, false},
      {40, 50, 40, 7, 3, true},      {9, 400, 5, 3, 3, false},     {1000, 9, 77, 3, 4, true},
      {64, 48, 63, 47, 3, true},     {125, 40, 126, 41, 3, true},  {40, 50, 45, 51, 4, false}};
  uint32_t seed = 4242;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight) + ", " +
                 std::to_string(c.channels) + (c.withAlpha ? " channels, alpha added" : " channels"));
    RasterImage image = RasterImage::blank(c.width, c.height, c.channels);
    for (uint8_t& v : image.pixels) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    const size_t row = static_cast<size_t>(c.width) * c.channels;
    int next = 0;
    const RowFeed feed = [&](uint8_t* rows, int count, size_t stride) {
      EXPECT_GE(stride, row);
      if (count < 1 || next + count > c.height) {
        ADD_FAILURE() << count << " rows asked for at row " << next;
        return false;
      }
      for (int i = 0; i < count; ++i, ++next)
        std::copy_n(image.pixels.data() + static_cast<size_t>(next) * row, row, rows + i * stride);
      return true;
    };
    auto fed = areaResizeFed(c.width, c.height, c.channels, c.toWidth, c.toHeight, c.withAlpha, feed);
    ASSERT_TRUE(fed);
    EXPECT_EQ(next, c.height);
    const RasterImage whole = c.withAlpha ? areaResizeWithAlpha(image, c.toWidth, c.toHeight)
                                          : areaResize(image, c.toWidth, c.toHeight);
    EXPECT_EQ(fed->width, c.toWidth);
    EXPECT_EQ(fed->height, c.toHeight);
    EXPECT_EQ(fed->channels, whole.channels);
    EXPECT_TRUE(fed->pixels == whole.pixels);

    int given = 0;
    const RowFeed failing = [&](uint8_t* rows, int count, size_t stride) {
      std::fill_n(rows, static_cast<size_t>(count - 1) * stride + row, uint8_t{0});
      given += count;
      return given < c.height / 2;
    };
    EXPECT_FALSE(areaResizeFed(c.width, c.height, c.channels, c.toWidth, c.toHeight, c.withAlpha, failing));
  }
  EXPECT_THROW(areaResizeFed(10, 10, 2, 5, 5, false, [](uint8_t*, int, size_t) { return true; }),
               std::invalid_argument);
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
