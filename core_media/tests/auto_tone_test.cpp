/*
 * Checks the automatic tone from the pixel measures through the strength rules to the finished
 * proposal, on pictures made in memory from flat fills, painted rectangles and seeded generators.
 * Several measures are compared with a plain reference walk written out here, and by exact
 * equality, so a faster implementation has to produce the same doubles. Noise and edge cases are
 * checked against sizes and levels chosen just on either side of a limit. The last test runs the
 * whole chain and compares its figures as text, so a change to a measure that moves one of them
 * shows there even if the narrower tests still pass.
 */
#include "core_media/src/auto_tone/auto_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "core_media/src/auto_tone/tone_measures.h"
#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace {

// Four bytes per pixel in rows without padding, the layout that the other helpers index into.
Bytes toneFlat(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Bytes rgba(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = a;
  }
  return rgba;
}

// The rectangle excludes x1 and y1 and must lie inside the picture, since nothing is clipped.
// Alpha stays as it was, so painting over a transparent part does not make it opaque.
void tonePaint(Bytes& rgba, int width, int x0, int y0, int x1, int y1, std::array<uint8_t, 3> colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c)
        rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] = colour[size_t(c)];
}

// A textured scene from integers alone (no library maths, so every machine makes the same bytes): a base
// colour sloping across, a triangle wave, grain from a seeded generator, an optional sky band on top and
// an optional transparent corner.
struct SceneLook {
  // The base colour, before slope, wave and grain are added; the sum is clamped to a byte.
  int r, g, b;
  // The colour change from the middle to either side: red and green rise to the right while blue
  // falls, so the cast changes across the picture.
  int slope;
  // The largest step of the grain up or down; 0 gives none.
  int grain;
  int skyRows;
  // The side in pixels of the transparent square at the top left.
  int clearCorner;
};

Bytes seededScene(int width, int height, uint32_t seed, SceneLook look) {
  std::mt19937 random(seed);
  // The generator's numbers are fixed by the C++ standard, those of the library distributions are
  // not, hence the plain remainder. A grain of 8 takes the remainder by 17 and gives -8 to 8.
  const auto grain = [&] { return int(random() % uint32_t(2 * look.grain + 1)) - look.grain; };
  Bytes rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // With slope 60 and width 1280 this runs from -60 in the first column to 59 in the last, in
      // whole numbers.
      const int across = look.slope * (2 * x - width) / width;
      // The phase repeats every 64 steps: 0 gives 16, 32 gives -16 and 63 gives 15.
      const int wave = std::abs((x * 7 + y * 3 + int(seed)) % 64 - 32) - 16;
      int c[3] = {look.r + across + wave, look.g + across - wave / 2, look.b - across + wave};
      // The sky replaces the sloped colour but still gets grain below, so its rows are not flat.
      if (y < look.skyRows) {
        c[0] = 110 + y % 9;
        c[1] = 150 + x % 7;
        c[2] = 225;
      }
      // Three numbers are drawn per pixel, in row order and red first, even under the sky and the
      // clear corner. Changing that order changes the bytes and with them the expected figures of
      // the last test.
      for (int k = 0; k < 3; ++k)
        p[k] = uint8_t(std::clamp(c[k] + grain(), 0, 255));
      p[3] = x < look.clearCorner && y < look.clearCorner ? 0 : 255;
    }
  return rgba;
}

// The tolerance is needed because a hundredth is seldom exact in binary: 0.07 * 100 comes out
// slightly above 7.
bool inHundredths(double v) {
  return std::abs(v * 100 - std::round(v * 100)) < 1e-9;
}

TEST(ToneMeasures, SamplingAndTheirExactEdges) {
  // The expected steps fit the smallest whole step that leaves at most 65536 samples. For 4000 x
  // 3000 a step of 13 would leave about 71006, a step of 14 about 61224.
  EXPECT_EQ(sampleStep(1), 1);
  EXPECT_EQ(sampleStep(65536), 1);
  EXPECT_EQ(sampleStep(65537), 2);
  EXPECT_EQ(sampleStep(int64_t(4000) * 3000), 14);

  EXPECT_FALSE(measureTone({}, 0, 0));
  EXPECT_FALSE(measureTone(Bytes(20 * 20 * 4 - 1), 20, 20)) << "a short buffer";
  // Alpha 127 is one below the 128 from which a pixel counts as opaque.
  EXPECT_FALSE(measureTone(toneFlat(20, 20, 90, 90, 90, 127), 20, 20)) << "nothing opaque";

  // Brightness 1.0 lands in the last bin; one brightness gives four equal percentiles.
  const auto white = measureTone(toneFlat(30, 30, 255, 255, 255), 30, 30);
  ASSERT_TRUE(white);
  // 30 x 30 pixels at step 1.
  EXPECT_EQ(white->samples, 900);
  EXPECT_EQ(white->brightP05, 1.0);
  EXPECT_EQ(white->brightP99, 1.0);
  EXPECT_EQ(white->highlightShare, 1.0);
  EXPECT_EQ(white->clippedShare, 1.0);
  EXPECT_EQ(white->meanSaturation, 0) << "no mid-tones";
  const auto grey = measureTone(toneFlat(30, 30, 100, 100, 100), 30, 30);
  EXPECT_EQ(grey->brightP05, grey->brightP99);
  EXPECT_EQ(grey->maxMedian, 100 / 255.0);
  EXPECT_EQ(grey->warmP06, 0) << "fewer than 256 colour samples";

  // Noise sites: a 20 x 20 picture has exactly 256, a 19 x 19 one too few; lumas at the black end count none.
  EXPECT_EQ(measureNoise(toneFlat(20, 20, 128, 128, 128), 20, 20), 0.0);
  // A site needs two pixels on every side, so 20 x 20 leaves 16 x 16 = 256 sites and 19 x 19
  // leaves 15 x 15 = 225.
  EXPECT_FALSE(measureNoise(toneFlat(19, 19, 128, 128, 128), 19, 19));
  // 7 / 255 is about 0.027, under the 0.03 a site's luma has to exceed.
  EXPECT_FALSE(measureNoise(toneFlat(40, 40, 7, 7, 7), 40, 40));
  // Detail: the 80 x 80 quarter plane has 256 sites, the 79 x 79 one not; under 16 pixels nothing at all.
  EXPECT_EQ(measureDetail(toneFlat(80, 80, 128, 128, 128), 80, 80), 0.0);
  // The quarter plane of 79 x 79 is 19 x 19 after whole division, which again leaves 225 sites.
  EXPECT_FALSE(measureDetail(toneFlat(79, 79, 128, 128, 128), 79, 79));
  EXPECT_FALSE(measureDetail(toneFlat(15, 200, 128, 128, 128), 15, 200));
}

// All three channels get the same value, so the luma carries the full deviation. The figure is in
// byte levels, as sigma is. Rounding to bytes adds little: a sigma of 2 becomes about 2.02, well
// inside the tenth allowed.
TEST(ToneMeasures, WhiteNoiseIsMeasuredAtItsDeviation) {
  for (double sigma : {2.0, 5.0, 10.0}) {
    std::mt19937 random(uint32_t(sigma * 10));
    std::normal_distribution<double> noise(0, sigma);
    Bytes rgba = toneFlat(512, 512, 0, 0, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      const auto v = uint8_t(std::clamp(std::lround(128 + noise(random)), 0L, 255L));
      rgba[i] = rgba[i + 1] = rgba[i + 2] = v;
    }
    const auto measured = measureNoise(rgba, 512, 512);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(*measured, sigma, 0.1 * sigma) << sigma;
  }
}

// The k-th smallest is the sorted list's k-th value, near the ends (where a sample's pivot narrows the
// search) and in the middle, for orders and repeats that put a sample's pivot anywhere.
TEST(ToneMeasures, SelectingTheKthSmallest) {
  std::mt19937 random(11);
  // The plus turns each lambda into a plain function pointer, so that all share one type and fit
  // in one list. The patterns are a wide spread, rising, falling, three repeated values, and two
  // long runs with an outlier at every 64th place.
  const auto patterns = {
      +[](size_t, size_t, std::mt19937& r) { return double(r() % 100000) / 7; },
      +[](size_t i, size_t, std::mt19937&) { return double(i); },
      +[](size_t i, size_t n, std::mt19937&) { return double(n - i); },
      +[](size_t, size_t, std::mt19937& r) { return double(r() % 3); },
      +[](size_t i, size_t n, std::mt19937&) { return i % 64 == 0 ? -1.0 : double(i < n / 2); },
  };
  for (const size_t n : {size_t(300), size_t(4095), size_t(4096), size_t(5000), size_t(65536)})
    for (const auto& pattern : patterns) {
      std::vector<double> values(n);
      for (size_t i = 0; i < n; ++i)
        values[i] = pattern(i, n, random);
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      // Both ends, the places beside an eighth from either end, a hundredth from either end and
      // the middle. For n = 4096 the eighths give 511, 512 and 3583.
      for (const size_t k :
           {size_t(0), size_t(1), n / 100, n / 8 - 1, n / 8, n / 2, n - 1 - n / 8, n - n / 100, n - 1}) {
        // The selection gets a writable pointer and may reorder the values, so each k starts from
        // an untouched copy.
        std::vector<double> copy = values;
        EXPECT_EQ(selectKth(copy.data(), n, k), sorted[k]) << "n " << n << ", k " << k;
      }
    }
}

// Sites are taken several at a time along a row: rows of 17 and 15 usable sites must count each site once,
// so 256 of them give a figure and 255 none, on a plane and on a picture; and white noise on a plane reads
// at its deviation as on a picture.
TEST(ToneMeasures, EverySiteCountsOnceAlongItsRow) {
  const int w = 21, h = 20;  // sites at columns 2..18 and rows 2..17: 17 x 16
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 4.0 / 255);
  std::vector<double> plane(size_t(w) * size_t(h));
  for (double& v : plane)
    v = 0.5 + noise(random);
  // Eight odd rows lose two sites each, as 0.99 is too bright for a site. That leaves 8 x 17 + 8 x
  // 15 = 256 of the 272.
  for (int y = 3; y <= 17; y += 2)
    plane[size_t(y) * w + 5] = plane[size_t(y) * w + 12] = 0.99;
  EXPECT_TRUE(noiseOfPlane(plane, w, h)) << "256 sites";
  // The last usable column of the first usable row: a walk that dropped or repeated the end of a
  // row would miss the step from 256 to 255.
  plane[size_t(2) * w + 18] = 0.99;
  EXPECT_FALSE(noiseOfPlane(plane, w, h)) << "255 sites";
  // The same rows on a picture, where a transparent site is out.
  Bytes picture = toneFlat(w, h, 128, 128, 128);
  // Only alpha changes, so the colours remain flat and the noise stays exactly 0.
  for (int y = 3; y <= 17; y += 2)
    picture[(size_t(y) * w + 5) * 4 + 3] = picture[(size_t(y) * w + 12) * 4 + 3] = 0;
  EXPECT_EQ(measureNoise(picture, w, h), 0.0) << "256 sites";
  picture[(size_t(2) * w + 18) * 4 + 3] = 0;
  EXPECT_FALSE(measureNoise(picture, w, h)) << "255 sites";

  for (double sigma : {2.0, 5.0, 10.0}) {
    // A plane holds lumas from 0 to 1 while the figure is in byte levels, hence the division by
    // 255.
    std::normal_distribution<double> grain(0, sigma / 255);
    // 301 x 217 is 65317 values, just few enough for step 1.
    std::vector<double> flat(size_t(301) * 217);
    for (double& v : flat)
      v = 0.5 + grain(random);
    const auto measured = noiseOfPlane(flat, 301, 217);
    ASSERT_TRUE(measured) << sigma;
    EXPECT_NEAR(*measured, sigma, 0.1 * sigma) << sigma;
  }
}

// The figure of a plane walked site by site, each site's ring read straight off the plane.
std::optional<double> noiseSiteBySite(const std::vector<double>& plane, int w, int h) {
  // The ring is the sixteen outer cells of the 5 x 5 block around a site, listed row by row.
  // Floating-point sums depend on their order, and the results are compared exactly, so the order
  // here matters.
  const int ringX[16] = {-2, -1, 0, 1, 2, -2, 2, -2, 2, -2, 2, -2, -1, 0, 1, 2};
  const int ringY[16] = {-2, -2, -2, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 2, 2, 2};
  const int64_t step = sampleStep(int64_t(w) * h);
  std::vector<double> responses, energies;
  // The grid starts half a step in: step 5 visits 2, 7, 12 and so on.
  for (int64_t y = step / 2; y < h; y += step)
    for (int64_t x = step / 2; x < w; x += step) {
      // Sites nearer than two pixels to an edge are skipped, because their ring would leave the
      // plane.
      if (y <= 1 || y >= h - 2 || x <= 1 || x >= w - 2) continue;
      const auto at = [&](int dx, int dy) { return plane[size_t(y + dy) * size_t(w) + size_t(x + dx)]; };
      // Only the centre is tested for brightness; neighbours near black or white still enter the
      // sums. Exactly 0.03 or 0.97 is out.
      if (std::isnan(at(0, 0)) || at(0, 0) <= 0.03 || at(0, 0) >= 0.97) continue;
      // The weights cancel on a flat area and on an even slope, so what remains comes from grain
      // and fine texture.
      const double response = std::abs(at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1) -
                                       2 * (at(0, -1) + at(-1, 0) + at(1, 0) + at(0, 1)) + 4 * at(0, 0));
      double sum = 0, sumSq = 0, sumX = 0, sumY = 0;
      for (int i = 0; i < 16; ++i) {
        const double v = at(ringX[i], ringY[i]);
        sum += v;
        sumSq += v * v;
        sumX += ringX[i] * v;
        sumY += ringY[i] * v;
      }
      // What is left of the ring's squares once its mean and its even slope are taken out. 44 is
      // the sum of the squared x offsets, ten of 4 and four of 1, and the same holds for y.
      const double energy = sumSq - sum * sum / 16 - (sumX * sumX + sumY * sumY) / 44;
      // A NaN anywhere in the block reaches one of these two figures, so the site drops out
      // without each neighbour being tested. Infinities in the ring end the same way, as infinity
      // less infinity is NaN.
      if (std::isnan(response) || std::isnan(energy)) continue;
      responses.push_back(response);
      energies.push_back(energy);
    }
  return noiseOfSites(responses, energies, responses.size(), 0.03);
}

// Planes are walked at steps 1, 2, 3 and 5, several sites at a time: on a texture where every neighbour
// differs, the figure is the double of the site-by-site walk, holes of NaN and rows of every length alike.
TEST(ToneMeasures, PlaneSitesReadTheirOwnNeighboursAtEveryStep) {
  struct Case {
    int w, h;
    int64_t step;
  };
  for (const Case c : {Case{301, 217, 1}, Case{299, 219, 1}, Case{603, 401, 2}, Case{604, 403, 2},
                       Case{801, 599, 3}, Case{1207, 1003, 5}}) {
    // Guards the table: if the step rule changed, the sizes would no longer cover the steps they
    // were chosen for.
    ASSERT_EQ(sampleStep(int64_t(c.w) * c.h), c.step) << c.w;
    std::mt19937 random(uint32_t(c.w));
    std::normal_distribution<double> grain(0, 3.0 / 255);
    std::vector<double> plane(size_t(c.w) * size_t(c.h));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        plane[size_t(y) * size_t(c.w) + size_t(x)] =
            0.5 + 0.3 * std::sin(0.37 * x + 0.011 * y * y) * std::cos(0.05 * x * y / c.w) + grain(random);
    // None of the widths is a multiple of 97, so the holes move to other columns from row to row.
    for (size_t i = 0; i < plane.size(); i += 97)
      plane[i] = std::numeric_limits<double>::quiet_NaN();
    const auto expected = noiseSiteBySite(plane, c.w, c.h);
    ASSERT_TRUE(expected) << c.w;
    EXPECT_EQ(noiseOfPlane(plane, c.w, c.h), expected) << c.w;
  }
  // Values past 0..1 and infinities in the rings: the terms of offset 0 that the sums leave out change
  // nothing there either.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> wide(-0.4, 1.4);
  std::vector<double> plane(size_t(301) * 217);
  for (double& v : plane)
    v = wide(random);
  // Odd places get plus and even places minus infinity, so both signs occur among the neighbours.
  for (size_t i = 0; i < plane.size(); i += 89)
    plane[i] = i % 2 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  const auto expected = noiseSiteBySite(plane, 301, 217);
  ASSERT_TRUE(expected);
  EXPECT_EQ(noiseOfPlane(plane, 301, 217), expected);
}

// The warm and tint percentiles are the sorted ratios' own, whether the colours spread, fall on a few
// values (ties at either pivot) or on two.
TEST(ToneMeasures, AxisPercentilesAreTheSortedRatios) {
  const auto& u = tone::unitTable();
  // Repeats the measure the slow way: collect the ratios of every usable sample, sort them fully
  // and read off the percentiles.
  const auto reference = [&](const Bytes& rgba, int w, int h) {
    const int64_t step = sampleStep(int64_t(w) * h);
    std::vector<double> warm, tint;
    for (int64_t y = step / 2; y < h; y += step)
      for (int64_t x = step / 2; x < w; x += step) {
        const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        const double r = u[p[0]], g = u[p[1]], b = u[p[2]], luma = tone::lumaOf(p);
        const double largest = std::max({r, g, b}), smallest = std::min({r, g, b});
        // A black pixel makes this 0 / 0, but its luma is below 0.08, so the test below still
        // rejects it.
        const double saturation = (largest - smallest) / largest;
        if (p[3] < 128 || luma < 0.08 || luma > 0.95 || luma <= 0.12 || largest >= 0.97 || smallest <= 0.02 ||
            saturation >= 0.7)
          continue;
        warm.push_back(r / b);
        tint.push_back(g * g / (r * b));
      }
    std::sort(warm.begin(), warm.end());
    std::sort(tint.begin(), tint.end());
    const auto at = [](const std::vector<double>& v, double q) {
      // The logarithm keeps the order, so it is taken after sorting and of the picked ratio alone.
      // With 1001 ratios, 0.06 picks index 60.
      return std::log(v[size_t(std::round(q * double(v.size() - 1)))]) / 2;
    };
    return std::array{at(warm, 0.06), at(warm, 0.94), at(tint, 0.94) - at(tint, 0.06)};
  };
  // The two halves swap red and blue, so the warm ratio has two values while g * g / (r * b) is
  // the same in both, and the tint spread is 0.
  Bytes twoColours = toneFlat(600, 400, 150, 120, 90);
  tonePaint(twoColours, 600, 0, 0, 300, 400, {90, 120, 150});
  Bytes fewValues = seededScene(600, 400, 8, {130, 120, 110, 20, 1, 0, 0});
  // Clearing the low four bits leaves red at multiples of 16, so many ratios repeat.
  for (size_t i = 0; i < fewValues.size(); i += 4)
    fewValues[i] = uint8_t(fewValues[i] & 0xf0);
  const Bytes spread = seededScene(600, 400, 9, {140, 120, 100, 50, 20, 0, 0});
  const Bytes* const scenes[] = {&twoColours, &fewValues, &spread};
  for (const Bytes* scene : scenes) {
    const auto measured = measureTone(*scene, 600, 400);
    ASSERT_TRUE(measured);
    EXPECT_EQ((std::array{measured->warmP06, measured->warmP94, measured->tintSpread}),
              reference(*scene, 600, 400));
  }
}

// A detail crop's figure is the half plane's noise less half the quarter plane's, whatever steps the two
// planes are walked at: (1, 1), (2, 1) and (3, 2) here, with transparent blocks in each.
TEST(ToneMeasures, DetailIsItsTwoPlanesAtEveryStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Size {
    int w, h;
  };
  // The half planes have 15150, 262144 and 269360 cells, which gives steps 1, 2 and 3. The quarter
  // planes have 3750, 65536 and 67340, which gives 1, 1 and 2. 262144 and 65536 are the last
  // counts before a larger step.
  for (const Size size : {Size{301, 203}, Size{1024, 1024}, Size{1040, 1036}}) {
    const int w = size.w, h = size.h;
    const Bytes rgba = seededScene(w, h, uint32_t(w), {120, 110, 100, 30, 7, 0, 9});
    const auto lumaAt = [&](int x, int y) {
      return tone::lumaOf(&rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]);
    };
    const auto opaqueAt = [&](int x, int y) {
      return rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] >= 128;
    };
    // Whole division drops the odd last column and row: 301 x 203 gives 150 x 101 and then 75 x
    // 50.
    const int hw = w / 2, hh = h / 2, qw = w / 4, qh = h / 4;
    std::vector<double> half(size_t(hw) * size_t(hh)), quarter(size_t(qw) * size_t(qh));
    for (int i = 0; i < hh; ++i)
      for (int j = 0; j < hw; ++j) {
        // One transparent pixel is enough to make its cell a hole.
        const bool opaque = opaqueAt(2 * j, 2 * i) && opaqueAt(2 * j + 1, 2 * i) &&
                            opaqueAt(2 * j, 2 * i + 1) && opaqueAt(2 * j + 1, 2 * i + 1);
        half[size_t(i) * size_t(hw) + size_t(j)] =
            opaque ? (lumaAt(2 * j, 2 * i) + lumaAt(2 * j + 1, 2 * i) + lumaAt(2 * j, 2 * i + 1) +
                      lumaAt(2 * j + 1, 2 * i + 1)) /
                         4
                   : nan;
      }
    // Built from the half plane, not from the picture, so a NaN in one of four cells makes the
    // quarter cell NaN without a further alpha test.
    for (int i = 0; i < qh; ++i)
      for (int j = 0; j < qw; ++j) {
        const auto at = [&](int r, int c) { return half[size_t(r) * size_t(hw) + size_t(c)]; };
        quarter[size_t(i) * size_t(qw) + size_t(j)] =
            (at(2 * i, 2 * j) + at(2 * i, 2 * j + 1) + at(2 * i + 1, 2 * j) + at(2 * i + 1, 2 * j + 1)) / 4;
      }
    const auto a = noiseOfPlane(half, hw, hh), b = noiseOfPlane(quarter, qw, qh);
    ASSERT_TRUE(a && b) << w;
    // Exact equality again, so the four lumas of a cell must be added in the same order as above.
    EXPECT_EQ(measureDetail(rgba, w, h), *a - 0.5 * *b) << w;
  }
}

// The measures keep their scratch lists per thread between calls: whatever a thread measured before, a
// picture's figures are the ones a fresh thread finds.
TEST(ToneMeasures, FiguresDoNotDependOnWhatTheThreadMeasuredBefore) {
  const auto grained = [](int w, int h, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    Bytes rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        const int base = int(120 + 60 * std::sin(x * 0.05 + seed) * std::cos(y * 0.03));
        p[0] = uint8_t(std::clamp(base + 30 + grain(random), 0, 255));
        p[1] = uint8_t(std::clamp(base + grain(random), 0, 255));
        p[2] = uint8_t(std::clamp(base - 40 + grain(random), 0, 255));
        p[3] = x < 40 && y < 30 ? 0 : 255;
      }
    return rgba;
  };
  struct Figures {
    std::optional<ToneMeasures> tone;
    std::optional<double> noise, detail;
  };
  const auto figuresOf = [](const Bytes& rgba, int w, int h) {
    return Figures{measureTone(rgba, w, h), measureNoise(rgba, w, h), measureDetail(rgba, w, h)};
  };
  const Bytes small = grained(300, 220, 3), large = grained(900, 700, 4);
  Figures fresh;
  // A new thread starts with empty scratch lists. It is joined at once, so its figures are
  // complete before they are read.
  std::thread([&] { fresh = figuresOf(small, 300, 220); }).join();
  // The result is dropped; the call is there to leave longer lists behind. This picture has 39375
  // grid points at step 4, the small one 16500 at step 2.
  figuresOf(large, 900, 700);
  const Figures after = figuresOf(small, 300, 220);
  ASSERT_TRUE(fresh.tone && after.tone && fresh.noise && fresh.detail);
  EXPECT_EQ(after.tone->samples, fresh.tone->samples);
  EXPECT_EQ(after.tone->warmP06, fresh.tone->warmP06);
  EXPECT_EQ(after.tone->warmP94, fresh.tone->warmP94);
  EXPECT_EQ(after.tone->tintSpread, fresh.tone->tintSpread);
  // A spread of 0 on both sides would also be equal and prove nothing about the selection.
  EXPECT_NE(fresh.tone->tintSpread, 0) << "enough colour samples to select from";
  EXPECT_EQ(after.noise, fresh.noise);
  EXPECT_EQ(after.detail, fresh.detail);
}

TEST(ToneMeasures, FaceLightFromTheUsableBoxesOnly) {
  const Bytes picture = toneFlat(400, 400, 90, 150, 60);
  // Boxes are fractions of the picture: this one covers pixels 180 to 220 each way, an area of 0.1
  // x 0.1.
  const auto light = measureFaceLight(picture, 400, 400, {{0.45, 0.45, 0.1, 0.1}});
  ASSERT_TRUE(light);
  EXPECT_NEAR(light->area, 0.01, 1e-12);
  // The level comes from the largest channel, here green at 150, and not from the luma.
  EXPECT_EQ(light->level, 150 / 255.0);
  // 0.009 x 0.009 is 0.000081.
  EXPECT_FALSE(measureFaceLight(picture, 400, 400, {{0.5, 0.5, 0.009, 0.009}})) << "below 0.0001";
  EXPECT_FALSE(measureFaceLight(picture, 400, 400, {})) << "no boxes";
  // 3 x 5 = 15 samples in all.
  EXPECT_FALSE(measureFaceLight(picture, 400, 400, {{0.0, 0.0, 0.00875, 0.015}}));

  // Boxes of other devices with numbers that are not finite or far out are left out, never converted.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<FaceBox> broken{{nan, 0.1, 0.2, 0.2},
                                    {0.1, 0.1, nan, nan},
                                    {0.1, inf, 0.2, 0.2},
                                    {1e30, 1e30, 0.2, 0.2},
                                    {0.1, 0.1, 1e300, 1e300}};
  // The broken boxes come first and the good one last, so one that spoiled the running sums or
  // ended the loop would change the level.
  std::vector<FaceBox> withBroken = broken;
  withBroken.push_back({0.45, 0.45, 0.1, 0.1});
  const auto kept = measureFaceLight(picture, 400, 400, withBroken);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->level, light->level);
  EXPECT_FALSE(measureFaceLight(picture, 400, 400, {{1e30, 1e30, 0.2, 0.2}}))
      << "a far box is clamped onto one last pixel";
}

TEST(PhotoToneStrength, ScaledBakedAndDenoiseRules) {
  const PhotoTone full{.exposure = 0.4,
                       .contrast = -0.3,
                       .vibrance = 0.21,
                       .faceLight = 0.5,
                       .faces = {{0.1, 0.1, 0.2, 0.2}},
                       .sky = 0.1,
                       .denoise = 0.6,
                       .sharpen = 0.15,
                       .autoTone = true};
  // Scaling multiplies the strengths and records the factor in the amount, while the face boxes
  // and the automatic mark pass through.
  const PhotoTone half = full.scaled(0.5);
  EXPECT_EQ(half.exposure, 0.2);
  EXPECT_EQ(half.contrast, -0.15);
  EXPECT_EQ(half.denoise, 0.3);
  EXPECT_EQ(half.amount, 0.5);
  EXPECT_EQ(half.faces, full.faces);
  EXPECT_TRUE(half.autoTone);
  // Baking divides the strengths by the amount and sets it back to 1: 0.2 / 0.5 = 0.4 and -0.15 /
  // 0.5 = -0.3.
  EXPECT_EQ(half.bakeAmount(), full) << "doubled back, to hundredths";
  // The factor is clamped to 0..1, so 2 acts as 1 and -1 as 0.
  EXPECT_EQ(full.scaled(2).amount, 1);
  EXPECT_EQ(full.scaled(-1).exposure, 0);
  for (double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(full.scaled(odd), full) << "fields kept, amount 1";
  // Division clamps to -1..1; an amount of 1 or 0 only becomes 1.
  const PhotoTone overScaled{.exposure = 0.6, .amount = 0.3};
  // 0.6 / 0.3 would be 2.
  EXPECT_EQ(overScaled.bakeAmount().exposure, 1);
  const PhotoTone stored{.exposure = 0.6};
  // Nothing can be divided by an amount of 0, so the strengths stay as stored.
  EXPECT_EQ(stored.copyWith({.amount = 0}).bakeAmount(), stored);
  EXPECT_EQ(stored.bakeAmount(), stored);

  // The check covers more than denoise: sharpening alone passes, but an exposure of 0.01 already
  // fails it.
  EXPECT_TRUE(PhotoTone{.sharpen = 0.2}.isDenoiseFree());
  EXPECT_FALSE(PhotoTone{.denoise = 0.01}.isDenoiseFree());
  EXPECT_FALSE(PhotoTone{.exposure = 0.01}.isDenoiseFree());
  EXPECT_EQ(full.keepDenoise(true), full);
  EXPECT_EQ(full.keepDenoise(false).denoise, 0);
}

// The values from 400 up fit 0.2 for each doubling, held at 0.8: 3200 is three doublings of 400
// and gives 0.6. A missing, zero or negative ISO gives 0. The largest integer checks that the cap
// holds far out.
TEST(AutoTone, DenoiseFollowsTheIso) {
  const std::pair<std::optional<int64_t>, double> cases[] = {
      {std::nullopt, 0}, {-3200, 0},   {0, 0},
      {400, 0},          {800, 0.2},   {3200, 0.6},
      {6400, 0.8},       {12800, 0.8}, {std::numeric_limits<int64_t>::max(), 0.8}};
  for (const auto& [iso, denoise] : cases)
    EXPECT_NEAR(denoiseForIso(iso), denoise, 1e-12) << (iso ? *iso : -1);
}

// Greys stacked in columns so that every score of the proposal is 0: mid-tones over a wide spread, a few
// deep and bright ends, no colour.
Bytes toneCalmScene(int width, int height) {
  Bytes rgba = toneFlat(width, height, 0, 0, 0);
  for (int x = 0; x < width; ++x) {
    // Runs from 0 in the first column to 1 in the last, so the width must be at least 2. At width
    // 400, column 200 gives 0.501, falls into the long middle ramp and becomes 0.3 + 0.371 / 0.74
    // * 0.4 = 0.5007, byte 128.
    const double t = double(x) / (width - 1);
    double v = 0;
    if (t < 0.03)
      v = t / 0.03 * 0.05;
    else if (t < 0.13)
      v = 0.15;
    else if (t < 0.87)
      v = 0.3 + (t - 0.13) / 0.74 * 0.4;
    else if (t < 0.97)
      v = 0.84;
    else
      v = 0.95 + (t - 0.97) / 0.03 * 0.05;
    const auto byte = uint8_t(std::lround(v * 255));
    tonePaint(rgba, width, x, 0, x + 1, height, {byte, byte, byte});
  }
  return rgba;
}

// The first case passes ISO 800, which alone would ask for a denoise of 0.2, and still expects the
// neutral tone: without an opaque pixel the proposal ends before the ISO counts.
TEST(AutoTone, WhatItProposesAtTheEdges) {
  // Nothing measurable: the neutral automatic tone.
  EXPECT_EQ(autoTone(toneFlat(20, 20, 50, 50, 50, 0), 20, 20, 0, std::nullopt, 0, {}, 800),
            neutralAutoTone());
  EXPECT_TRUE(neutralAutoTone().autoTone);
  EXPECT_TRUE(neutralAutoTone().isDenoiseFree());

  // A calm picture: every score 0, so only the denoise of the ISO is left.
  const Bytes calm = toneCalmScene(400, 300);
  // The 0, nothing, 0 after the size stand for the height, pixels and width of a detail crop, so
  // this picture has none.
  const PhotoTone quiet = autoTone(calm, 400, 300, 0, std::nullopt, 0, {}, std::nullopt);
  EXPECT_EQ(quiet, neutralAutoTone());
  const PhotoTone iso3200 = autoTone(calm, 400, 300, 0, std::nullopt, 0, {}, 3200);
  EXPECT_EQ(iso3200, neutralAutoTone().copyWith({.denoise = 0.6}));
  EXPECT_EQ(autoTone(calm, 400, 300, 0, std::nullopt, 0, {}, 800).denoise, 0.2);
  EXPECT_EQ(autoTone(calm, 400, 300, 0, std::nullopt, 0, {}, 12800).denoise, 0.8);

  // Dark pictures: exposure up to 0.7, less when much of it is deep shadow.
  const PhotoTone dark = autoTone(toneFlat(200, 150, 51, 51, 51), 200, 150, 0, std::nullopt, 0, {}, 3200);
  // The grey of 51 is a brightness of 0.2, dark enough for the full exposure.
  EXPECT_EQ(dark.exposure, 0.7);
  EXPECT_EQ(dark.denoise, 0.6);
  EXPECT_LE(dark.sharpen, 0.15);
  Bytes night = toneFlat(200, 150, 51, 51, 51);
  // Paints 80 of the 200 columns almost black, 40 percent of the picture; the exposure expected
  // for it is 0.42.
  tonePaint(night, 200, 0, 0, 80, 150, {2, 2, 2});
  EXPECT_EQ(autoTone(night, 200, 150, 0, std::nullopt, 0, {}, std::nullopt).exposure,
            roundedTo(0.7 * (1 - 0.8 * 0.5), 2));

  // Near-neutral casts and tints below 0.02 are dropped; a clear one stays.
  EXPECT_EQ(autoTone(toneFlat(100, 100, 129, 128, 128), 100, 100, 0, std::nullopt, 0, {}, {}).warmth, 0);
  EXPECT_EQ(autoTone(toneFlat(100, 100, 129, 128, 128), 100, 100, 0, std::nullopt, 0, {}, {}).tint, 0);
  // The correction runs against the cast, so a reddish picture gets a negative warmth.
  EXPECT_LT(autoTone(toneFlat(100, 100, 140, 128, 128), 100, 100, 0, std::nullopt, 0, {}, {}).warmth, -0.1);
}

TEST(AutoTone, FacesInShadeGetTheirLight) {
  // A bright scene with nine darker faces; the smallest one is the ninth.
  Bytes scene = toneFlat(400, 400, 153, 153, 153);
  std::vector<FaceBox> faces;
  // A grid of three by three; index 4, the centre one, is the smaller face.
  for (int i = 0; i < 9; ++i) {
    const double size = i == 4 ? 0.06 : 0.1;
    const FaceBox box{0.05 + 0.3 * (i % 3), 0.05 + 0.3 * (i / 3), size, size};
    faces.push_back(box);
    tonePaint(scene, 400, int(box.x * 400), int(box.y * 400), int((box.x + box.w) * 400),
              int((box.y + box.h) * 400), {102, 80, 70});
  }
  // A box with a NaN must neither stop the proposal nor take one of the eight places.
  faces.push_back({0.5, 0.5, std::numeric_limits<double>::quiet_NaN(), 0.1});
  faces.push_back({0.95, 0.95, 0.2, 0.2});  // runs off the picture
  const PhotoTone lit = autoTone(scene, 400, 400, 0, std::nullopt, 0, faces, std::nullopt);
  // The faces' largest channel is red, 102 / 255 = 0.4, and they are to be lifted towards 0.62.
  // The whole need is capped at 1.
  const double need = std::min(logitGain(0.4, 0.62) * ((0.6 * 1 + 0.4) * 0.8), 1.0);
  // The need is split: 35 percent brightens the whole picture and the rest goes to the faces. The
  // face part is taken from the unrounded exposure, so the two are rounded separately.
  const double exposure = 0.35 * need;
  EXPECT_EQ(lit.exposure, roundedTo(exposure, 2));
  EXPECT_EQ(lit.faceLight, roundedTo(need - exposure, 2));
  // At most eight faces are kept.
  ASSERT_EQ(lit.faces.size(), 8u);
  EXPECT_EQ(std::count(lit.faces.begin(), lit.faces.end(), faces[4]), 0) << "the smallest is left out";

  // Faces lit at 0.62 or more need nothing.
  Bytes bright = toneFlat(400, 400, 153, 153, 153);
  // Pixels 40 to 120 match the box of 0.1 to 0.3 below, and red 170 / 255 is about 0.67.
  tonePaint(bright, 400, 40, 40, 120, 120, {170, 150, 140});
  const PhotoTone unlit =
      autoTone(bright, 400, 400, 0, std::nullopt, 0, {{0.1, 0.1, 0.2, 0.2}}, std::nullopt);
  EXPECT_EQ(unlit.faceLight, 0);
  // Without face light the boxes are not stored either.
  EXPECT_TRUE(unlit.faces.empty());
}

TEST(AutoTone, EveryFieldInHundredthsWithoutSaturation) {
  std::mt19937 random(75);
  for (int round = 0; round < 12; ++round) {
    // Sizes go from 60 x 40 to 247 x 161, mostly odd shapes that do not divide evenly.
    const int width = 60 + round * 17, height = 40 + round * 11;
    Bytes rgba(size_t(width) * size_t(height) * 4);
    const int base = int(random() % 200), tintR = int(random() % 60), tintB = int(random() % 60);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      // At most 199 + 55 = 254, so green needs no clamp, while the tinted channels can pass 255
      // and do.
      const int v = base + int(random() % 56);
      rgba[i] = uint8_t(std::min(255, v + tintR));
      rgba[i + 1] = uint8_t(v);
      rgba[i + 2] = uint8_t(std::min(255, v + tintB));
      // About one pixel in ten is transparent, scattered and not in a block.
      rgba[i + 3] = random() % 10 == 0 ? 0 : 255;
    }
    const Bytes detail = toneFlat(64, 64, uint8_t(base), uint8_t(base), uint8_t(base));
    const PhotoTone t = autoTone(rgba, width, height, 64, ByteView(detail), 64, {{0.2, 0.2, 0.3, 0.3}},
                                 int64_t(random() % 6400));
    // Colour strength is proposed through vibrance; saturation stays untouched.
    EXPECT_EQ(t.saturation, 0);
    EXPECT_TRUE(t.autoTone);
    EXPECT_EQ(t.amount, 1);
    for (double v : {t.exposure, t.blacks, t.whites, t.contrast, t.highlights, t.shadows, t.warmth, t.tint,
                     t.vibrance, t.clarity, t.faceLight, t.sky, t.denoise, t.sharpen})
      EXPECT_TRUE(inHundredths(v)) << v << " in round " << round;
  }
}

// Hexadecimal notation writes a double exactly, so equal text means equal bits, which a rounded
// decimal would not show.
std::string hexOf(std::optional<double> v) {
  if (!v) return "none";
  char text[40];
  std::snprintf(text, sizeof text, "%a", *v);
  return text;
}

// Every figure the measures give and the proposal built from them, doubles to the last bit.
std::string figuresText(const Bytes& rgba, int w, int h, const Bytes& detail, int dw, int dh,
                        const std::vector<FaceBox>& faces, std::optional<int64_t> iso) {
  std::string text;
  // An unmeasurable picture adds nothing here, and the text then starts at the noise part.
  if (const auto m = measureTone(rgba, w, h)) {
    text += "samples " + std::to_string(m->samples);
    for (double v :
         {m->brightP05,   m->brightP50,      m->brightP95,     m->brightP99,      m->deepShadowShare,
          m->shadowShare, m->highlightShare, m->clippedShare,  m->meanSaturation, m->skinShare,
          m->vividShare,  m->greyR,          m->greyG,         m->greyB,          m->greyWeight,
          m->darkFloor,   m->maxMedian,      m->brightCeiling, m->warmP06,        m->warmP94,
          m->tintSpread})
      text += " " + hexOf(v);
  }
  text += "; noise " + hexOf(measureNoise(rgba, w, h));
  text += "; detail " + hexOf(dw > 0 ? measureDetail(detail, dw, dh) : std::nullopt);
  const auto light = measureFaceLight(rgba, w, h, faces);
  text += "; faces " + (light ? hexOf(light->area) + " " + hexOf(light->level) : "none");
  // The crop's height goes before its width in this call, unlike in the measures above. A width of
  // 0 means there is no crop.
  const PhotoTone t =
      autoTone(rgba, w, h, dh, dw > 0 ? std::optional<ByteView>(detail) : std::nullopt, dw, faces, iso);
  // Two decimals lose nothing, because the proposed strengths are whole hundredths.
  char tone[400];
  std::snprintf(tone, sizeof tone,
                "; tone %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f, %zu faces",
                t.exposure, t.blacks, t.whites, t.contrast, t.highlights, t.shadows, t.warmth, t.tint,
                t.vibrance, t.clarity, t.faceLight, t.sky, t.denoise, t.sharpen, t.faces.size());
  return text + tone;
}

// Seeded scenes keep every figure to the last bit: a preview with a 1024 x 1024 crop (a half plane walked
// at step 2), a dark one with a sky and faces in shade that measures its own noise, and an odd-sized warm
// one with transparent parts in the picture and its crop.
TEST(AutoTone, SeededScenesKeepTheirFigures) {
  struct Case {
    const char* name;
    int w, h;
    uint32_t seed;
    SceneLook look;
    int dw, dh;
    SceneLook detailLook;
    std::vector<FaceBox> faces;
    std::optional<int64_t> iso;
    // The text recorded for this scene; a change meant to move a figure needs this text taken
    // anew.
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sample counts can be checked by hand. 1280 x 960 at step 5 gives 256 x 192 = 49152, and
  // 640 x 480 at step 3 gives 213 x 160 = 34080. 333 x 251 at step 2 gives 166 x 125 = 20750, less
  // the 18 x 18 = 324 in the clear corner, so 20426. The last scene keeps no faces, since its
  // usable one reads 171 / 255, above 0.62.
  const Case cases[] = {
      {"preview",
       1280,
       960,
       1,
       {120, 110, 100, 60, 8, 0, 0},
       1024,
       1024,
       {125, 112, 98, 20, 6, 0, 0},
       {{0.2, 0.2, 0.1, 0.12}, {0.5, 0.3, 0.08, 0.1}, {0.7, 0.25, 0.06, 0.08}},
       1600,
       "samples 49152 0x1.999999999999ap-2 0x1.e1e1e1e1e1e1ep-2 0x1.4b4b4b4b4b4b5p-1 "
       "0x1.5b5b5b5b5b5b6p-1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x1.d2c2c3b127977p-2 "
       "0x1.65eaaaaaaaaabp-4 0x1.6555555555555p-9 0x1.aae879fcc36ep+9 0x1.9baa75ad22e0dp+9 "
       "0x1.9f2560a35a7bfp+9 0x1.f71bd0eea132cp+10 0x1.d1d1d1d1d1d1dp-4 0x1.1b1b1b1b1b1b2p-1 "
       "0x1.8181818181818p-1 -0x1.9c7ae6c850816p-2 0x1.06f3853180fedp-1 0x1.10e2e72166c18p+0; "
       "noise 0x1.aff2d7b499163p+1; detail 0x1.74f01f6016304p-1; faces 0x1.9652bd3c36113p-6 "
       "0x1.070707070707p-1; tone 0.12 -0.60 0.70 0.27 0.00 0.08 -0.05 -0.07 0.08 0.18 0.22 "
       "0.00 0.40 0.18, 3 faces"},
      {"dark sky",
       640,
       480,
       2,
       {45, 40, 38, 30, 5, 160, 0},
       0,
       0,
       {},
       {{0.3, 0.5, 0.15, 0.2}},
       std::nullopt,
       "samples 34080 0x1.2121212121212p-3 0x1.d1d1d1d1d1d1dp-3 0x1.7d7d7d7d7d7d8p-1 "
       "0x1.7f7f7f7f7f7f8p-1 0x0p+0 0x1.ebedbb40a9397p-2 0x0p+0 0x0p+0 0x1.1a00498141d5dp-1 "
       "0x1.aa9420c068685p-5 0x0p+0 0x1.9e2270f9d1a34p+3 0x1.8dac07ac80af3p+3 "
       "0x1.8884bfd6f9378p+3 0x1.362201f7107b6p+6 0x0p+0 0x1.0d0d0d0d0d0d1p-2 "
       "0x1.cdcdcdcdcdcddp-1 -0x1.7504637d6ff0cp-2 0x1.d5240f0e0e078p-2 0x1.fe051dc896cd1p-1; "
       "noise 0x1.1b12e9ec63f21p+1; detail none; faces 0x1.eb851eb851eb8p-6 "
       "0x1.7171717171717p-3; tone 0.70 0.00 0.02 0.01 0.00 0.46 0.00 0.00 0.08 0.10 0.30 0.27 "
       "0.18 0.22, 1 faces"},
      {"warm odd",
       333,
       251,
       3,
       {170, 120, 80, 40, 12, 0, 37},
       301,
       203,
       {160, 120, 90, 10, 9, 0, 21},
       {{0.4, 0.4, 0.2, 0.2}, {0.1, 0.1, nan, 0.1}},
       800,
       "samples 20426 0x1.d1d1d1d1d1d1dp-2 0x1.2f2f2f2f2f2f3p-1 0x1.7171717171717p-1 "
       "0x1.8181818181818p-1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x1.165092872d984p-1 "
       "0x1.21836be8d6c43p-2 0x1.1077ea8b1de76p-2 0x1.b87c1f1f22dbcp+3 0x1.77756eb62c22ap+3 "
       "0x1.854e769b48c2ep+3 0x1.dcd2806b39836p+4 0x1.9191919191919p-4 0x1.5757575757575p-1 "
       "0x1.c3c3c3c3c3c3cp-1 0x1.20edd0ed88d7p-4 0x1.1edf10885f49ap-1 0x1.7e6fac4423187p-1; "
       "noise 0x1.391eeebb1d0cdp+2; detail 0x1.3d4b365668a84p+0; faces 0x1.47ae147ae147cp-5 "
       "0x1.5757575757575p-1; tone 0.00 -0.60 0.30 0.28 0.00 0.08 -0.05 0.00 0.08 0.18 0.00 "
       "0.00 0.60 0.15, 0 faces"},
  };
  for (const Case& c : cases) {
    const Bytes rgba = seededScene(c.w, c.h, c.seed, c.look);
    // The crop has its own seed, so its grain does not repeat the picture's.
    const Bytes detail = c.dw > 0 ? seededScene(c.dw, c.dh, c.seed + 10, c.detailLook) : Bytes();
    EXPECT_EQ(figuresText(rgba, c.w, c.h, detail, c.dw, c.dh, c.faces, c.iso), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ombrel::media
