/*
 * Checks noise reduction and sharpening of RGBA pictures on synthetic input, so no picture files
 * are needed. Pictures are built from fixed random seeds, passed through the detail functions, and
 * then either compared byte for byte or measured by the mean and spread of the green channel over
 * a range of columns. The later tests tie the entry points together: tone followed by detail must
 * equal the two steps made by hand, and working in bands or in place must give the same bytes as
 * one pass over a copy.
 */
#include "core_media/src/edit/photo_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core_media/src/edit/tone_rendering.h"

namespace ombrel::media {
namespace {

// Grey `level` (or a step from `level` to `right` at the middle column) with Gaussian noise of `sigma` on
// each channel alike, alpha 200.
Bytes noisyPicture(int w, int h, double level, double sigma, double right = -1) {
  // The fixed seed makes two calls with the same arguments return the same bytes, so tests can
  // compare results exactly.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, sigma);
  Bytes pixels(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double base = right >= 0 && x >= w / 2 ? right : level;
      // Noise can carry a value out of 0 to 255; clamping before the cast keeps it from wrapping
      // or being undefined. One draw serves all three channels, so the noise stays grey.
      const double v = std::clamp(std::round(base + noise(random)), 0.0, 255.0);
      uint8_t* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      p[0] = p[1] = p[2] = uint8_t(v);
      p[3] = 200;
    }
  return pixels;
}

// The spread of the green channel over columns [from, to).
double spread(const Bytes& pixels, int w, int h, int from, int to) {
  double sum = 0, sumSq = 0;
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = from; x < to; ++x) {
      const double v = pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 1];
      sum += v;
      sumSq += v * v;
      ++n;
    }
  const double mean = sum / n;
  // Rounding errors can push the variance of a flat area slightly below zero, and the square root
  // would then be NaN.
  return std::sqrt(std::max(sumSq / n - mean * mean, 0.0));
}

double meanOf(const Bytes& pixels, int w, int h, int from, int to) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = from; x < to; ++x)
      sum += pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 1];
  return sum / (double(h) * (to - from));
}

// The three numbers after the size are noise reduction, scale and sharpening. Strengths that are
// zero, negative, NaN or infinite count as nothing to do, so infinity is not clamped to full
// strength.
TEST(PhotoDetail, WhatHasNothingToDoComesBackAsItWas) {
  const Bytes noisy = noisyPicture(32, 24, 120, 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(applyPhotoDetail(noisy, 32, 24, 0, 1, 0), noisy);
  EXPECT_EQ(applyPhotoDetail(noisy, 32, 24, -1, 1, nan), noisy);
  EXPECT_EQ(applyPhotoDetail(noisy, 32, 24, inf, 1, 0), noisy);
  // Sharpening fades out as the picture stands for more of the original: nothing left at 4.8.
  EXPECT_EQ(applyPhotoDetail(noisy, 32, 24, 0, 4.8, 1), noisy);
  // The counterpart to the line above: at 2.52 sharpening must still change something, so the fade
  // may not end too early.
  EXPECT_NE(applyPhotoDetail(noisy, 32, 24, 0, 2.52, 1), noisy);
  // Seven columns are too few to work on: the picture comes back unchanged even with both
  // strengths at 1.
  const Bytes narrow = noisyPicture(7, 20, 120, 8);
  EXPECT_EQ(applyPhotoDetail(narrow, 7, 20, 1, 1, 1), narrow);
  // One pixel short: 3068 bytes where 32 × 24 × 4 = 3072 are needed. The input must come back
  // rather than be read past its end.
  const Bytes shorter(noisy.begin(), noisy.end() - 4);
  EXPECT_EQ(applyPhotoDetail(shorter, 32, 24, 1, 1, 1), shorter);
  // A flat picture is left alone by both, at any scale.
  const Bytes flat = noisyPicture(40, 30, 90, 0);
  for (double scale : {1.0, 2.52, 0.0, -3.0, nan})
    EXPECT_EQ(applyPhotoDetail(flat, 40, 30, 1, scale, 1), flat) << scale;
}

TEST(PhotoDetail, NoiseReductionHalvesNoiseAndKeepsEdges) {
  const int w = 96, h = 64;
  // The step lies at column 48: about 80 to its left and 170 to its right, with the same noise on
  // both sides.
  const Bytes noisy = noisyPicture(w, h, 80, 8, 170);
  for (double scale : {1.0, 2.52}) {
    const Bytes out = applyPhotoDetail(noisy, w, h, 1, scale, 0);
    ASSERT_EQ(out.size(), noisy.size());
    // Columns 4 to 35 here and 60 to 91 below. The 12 columns left out on either side of the step
    // keep its height from counting as noise, and the outer 4 keep the picture's border out.
    EXPECT_LT(spread(out, w, h, 4, w / 2 - 12), spread(noisy, w, h, 4, w / 2 - 12) / 2) << scale;
    EXPECT_LT(spread(out, w, h, w / 2 + 12, w - 4), spread(noisy, w, h, w / 2 + 12, w - 4) / 2) << scale;
    // The edge stays where and as high as it was.
    EXPECT_NEAR(meanOf(out, w, h, w / 2 - 3, w / 2), 80, 10) << scale;
    // Columns 48 to 50, against 45 to 47 above. A plain blur would pull both means towards 125,
    // the middle of the step, and miss the tolerance of 10.
    EXPECT_NEAR(meanOf(out, w, h, w / 2, w / 2 + 3), 170, 10) << scale;
    for (size_t i = 3; i < out.size(); i += 4)
      ASSERT_EQ(out[i], 200) << "alpha is kept";
  }
}

TEST(PhotoDetail, SharpeningSteepensEdgesWithinTheirRange) {
  const int w = 64, h = 32;
  const Bytes soft = [&] {
    // Taken for its size and its alpha of 200; the loop below overwrites the colours.
    Bytes pixels = noisyPicture(w, h, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A smooth rise from 60 to 180, centred on column 32. Column 30 gets 85 and column 34 gets
        // 155, so sharpening must push the first below 85 and the second above 155.
        const double v = 60 + 120 / (1 + std::exp(-(x - w / 2.0) / 1.5));
        uint8_t* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        p[0] = p[1] = p[2] = uint8_t(std::round(v));
      }
    return pixels;
  }();
  const Bytes out = applyPhotoDetail(soft, w, h, 0, 1, 1);
  const auto at = [&](const Bytes& b, int x) {
    // Reads green in the middle row, away from the top and bottom borders; the rows are all alike.
    return int(b[(size_t(h / 2) * size_t(w) + size_t(x)) * 4 + 1]);
  };
  EXPECT_LT(at(out, w / 2 - 2), at(soft, w / 2 - 2));
  EXPECT_GT(at(out, w / 2 + 2), at(soft, w / 2 + 2));
  // Never far past the values around it.
  for (int x = 0; x < w; ++x) {
    EXPECT_GE(at(out, x), 60 - 12) << x;
    EXPECT_LE(at(out, x), 180 + 12) << x;
  }
}

TEST(PhotoDetail, ToneComesFirstThenDetail) {
  const Bytes noisy = noisyPicture(32, 24, 100, 6);
  const PhotoTone tone{.exposure = 0.4, .denoise = 0.5};
  // The tone step leaves the detail fields alone: this result, made with denoise 0.5 set, is also
  // what the last check expects from exposure by itself.
  const Bytes toned = applyPhotoTone(noisy, 32, 24, tone);
  EXPECT_EQ(applyToneAndDetail(noisy, 32, 24, tone, 1), applyPhotoDetail(toned, 32, 24, 0.5, 1, 0));
  EXPECT_EQ(applyToneAndDetail(noisy, 32, 24, PhotoTone{.sharpen = 0.7}, 2),
            applyPhotoDetail(noisy, 32, 24, 0, 2, 0.7));
  EXPECT_EQ(applyToneAndDetail(noisy, 32, 24, PhotoTone{.exposure = 0.4}, 1), toned);
}

TEST(PhotoDetail, BandsOfRowsGiveTheWholePicturesBytes) {
  // A picture with edges, gradients and noise, alpha varying.
  const auto scene = [](int w, int h) {
    std::mt19937 random(11);
    Bytes pixels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        // The base runs from -20 to 205; the channel offset of up to 50 and noise of ±15 can take
        // it past both ends, hence the clamp before the cast.
        const double base = 70 + 90 * std::sin(x * 0.05) * std::cos(y * 0.03) + (x > w / 2 ? 45 : 0);
        for (int c = 0; c < 3; ++c)
          p[c] = uint8_t(std::clamp(base + c * 25 + double(random() % 31) - 15, 0.0, 255.0));
        p[3] = uint8_t(random());
      }
    return pixels;
  };
  struct Case {
    int w, h;
    double denoise, scale, sharpen;
    // Limits how much is worked on at once, in pixels: 200 * 20 is the area of twenty full rows of
    // a picture 200 wide. The result may not depend on it.
    size_t planePixels;
  } cases[] = {
      {200, 333, 0.5, 1, 0.7, 200 * 20},   // bands narrower than their halo
      {200, 333, 0.5, 1, 0.7, 200 * 120},  // bands wider than it
      {200, 333, 1, 2.52, 1, 200 * 50},    // fewer wavelet levels, a smaller radius
      {123, 517, 0.3, 0.5, 0.9, 1},        // the smallest bands, a radius of 8
      {300, 90, 0.8, 1, 0, 300 * 10},      // noise reduction alone
      {64, 700, 0, 1, 0.6, 64 * 100},      // sharpening alone
      {17, 400, 1, 1, 0, 17 * 5},          // a narrow picture, its chroma grid coarse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", planes of " +
                 std::to_string(c.planePixels));
    const Bytes picture = scene(c.w, c.h);
    // The limit of 2^30 pixels is far above the largest case, 200 × 333 = 66,600, so this
    // reference is made in one piece.
    const Bytes whole = applyPhotoDetail(picture, c.w, c.h, c.denoise, c.scale, c.sharpen, size_t(1) << 30);
    // Were the detail step to do nothing, the comparison below would hold without proving anything
    // about bands.
    ASSERT_NE(whole, picture);
    EXPECT_TRUE(applyPhotoDetail(picture, c.w, c.h, c.denoise, c.scale, c.sharpen, c.planePixels) == whole);
  }
}

TEST(PhotoDetail, InPlaceGivesTheCopysBytes) {
  const Bytes noisy = noisyPicture(64, 48, 110, 7);
  const PhotoTone tone{.exposure = 0.3, .clarity = 0.4, .denoise = 0.6, .sharpen = 0.5};
  Bytes pixels = noisy;
  applyToneAndDetailInPlace(pixels, 64, 48, tone, 1.5);
  EXPECT_EQ(pixels, applyToneAndDetail(noisy, 64, 48, tone, 1.5));
  Bytes toned = noisy;
  applyPhotoToneInPlace(toned, 64, 48, tone);
  EXPECT_EQ(toned, applyPhotoTone(noisy, 64, 48, tone));
  // Bytes past the picture are left as they were.
  Bytes longer = noisy;
  // 64 × 48 × 4 = 12,288 bytes belong to the picture and three follow. Unlike a buffer that is too
  // short, a longer one is still worked on.
  longer.insert(longer.end(), {1, 2, 3});
  applyToneAndDetailInPlace(longer, 64, 48, tone, 1.5);
  EXPECT_EQ(Bytes(longer.begin(), longer.end() - 3), pixels);
  EXPECT_EQ(Bytes(longer.end() - 3, longer.end()), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace ombrel::media
