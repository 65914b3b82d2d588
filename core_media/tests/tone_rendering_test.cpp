#include "core_media/src/edit/tone_rendering.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace {

Bytes flatPicture(int width, int height, std::array<uint8_t, 4> rgba) {
  Bytes pixels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = rgba[i % 4];
  return pixels;
}

const uint8_t* pixelIn(const Bytes& pixels, int width, int x, int y) {
  return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
}

double toneLumaAt(const Bytes& pixels, int width, int x, int y) {
  const uint8_t* p = pixelIn(pixels, width, x, y);
  return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// A blue sky over the top half with a white, textured cloud inside it, and a dark tree that grows from the
// bottom edge up into the sky.
Bytes skyWithCloudAndTree(int width, int height) {
  Bytes pixels = flatPicture(width, height, {60, 110, 40, 255});  // grass
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      p[0] = 90, p[1] = 150, p[2] = 230;
      const bool cloud = x >= width / 2 && x < width / 2 + 40 && y >= 20 && y < 44;
      if (cloud) p[0] = p[1] = p[2] = uint8_t(((x / 2 + y / 2) % 2) ? 255 : 170);
    }
  for (int y = 30; y < height; ++y)
    for (int x = 30; x < 62; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      p[0] = 30, p[1] = 50, p[2] = 20;
    }
  return pixels;
}

TEST(ToneRendering, WhatDrawsNothingComesBackAsItWas) {
  const Bytes grey = flatPicture(9, 7, {128, 128, 128, 200});
  const PhotoTone notTone[] = {
      {}, {.denoise = 0.4}, {.sharpen = 1}, {.autoTone = true, .amount = 0.3}, {.faceLight = 1}};
  for (const PhotoTone& tone : notTone)
    EXPECT_EQ(applyPhotoTone(grey, 9, 7, tone), grey) << tone;
  // Too short a buffer is copied; a longer one gives exactly the picture's bytes.
  const Bytes shorter(grey.begin(), grey.end() - 1);
  EXPECT_EQ(applyPhotoTone(shorter, 9, 7, {.exposure = 0.5}), shorter);
  Bytes longer = grey;
  longer.resize(grey.size() + 13, 7);
  EXPECT_EQ(applyPhotoTone(longer, 9, 7, {.exposure = 0.5}).size(), grey.size());
  EXPECT_EQ(applyPhotoTone(grey, 0, 7, {.exposure = 0.5}), grey);
  // A sky wanted but not found, on every picture size down to one pixel: the dither alone moves no byte.
  for (int side : {1, 2, 15, 64}) {
    const Bytes plain = flatPicture(side, side, {200, 120, 40, 255});
    EXPECT_EQ(applyPhotoTone(plain, side, side, {.sky = 0.8}), plain) << side;
  }
}

// Toned into the words a 32-bit ARGB picture draws: the copy's bytes with red and blue swapped, whatever
// the stages (the local ones read the input again while rows are written) and on an odd width.
TEST(ToneRendering, TonedAsBgraIsTheCopyWithRedAndBlueSwapped) {
  const int w = 121;
  const int h = 90;
  Bytes scene = skyWithCloudAndTree(w, h);
  for (size_t i = 3; i < scene.size(); i += 4)
    scene[i] = uint8_t(i * 7 % 256);
  const PhotoTone tones[] = {
      {.exposure = 0.3, .contrast = 0.2, .warmth = 0.15, .vibrance = 0.2},
      {.highlights = -0.4, .shadows = 0.5, .saturation = -0.3, .clarity = 0.3},
      {.blacks = 0.4, .faceLight = 0.7, .faces = {{0.2, 0.4, 0.3, 0.3}}, .sky = 0.8},
  };
  for (const PhotoTone& tone : tones) {
    Bytes expected = applyPhotoTone(scene, w, h, tone);
    for (size_t i = 0; i < expected.size(); i += 4)
      std::swap(expected[i], expected[i + 2]);
    Bytes pixels = scene;
    EXPECT_TRUE(applyPhotoToneInPlaceToBgra(pixels, w, h, tone)) << tone;
    EXPECT_EQ(pixels, expected) << tone;
  }
  // Nothing to draw: nothing written, red still first.
  Bytes pixels = scene;
  EXPECT_FALSE(applyPhotoToneInPlaceToBgra(pixels, w, h, {.sharpen = 1}));
  EXPECT_FALSE(applyPhotoToneInPlaceToBgra(pixels, w, 0, {.exposure = 0.5}));
  EXPECT_EQ(pixels, scene);
}

TEST(ToneRendering, SlidersMoveThePixelsTheyShould) {
  const Bytes ramp = [] {
    Bytes pixels(256 * 4);
    for (int i = 0; i < 256; ++i) {
      pixels[size_t(i) * 4] = pixels[size_t(i) * 4 + 1] = pixels[size_t(i) * 4 + 2] = uint8_t(i);
      pixels[size_t(i) * 4 + 3] = uint8_t(255 - i);
    }
    return pixels;
  }();
  for (const PhotoTone& tone : {PhotoTone{.exposure = 1}, PhotoTone{.exposure = -1},
                                PhotoTone{.contrast = 0.8}, PhotoTone{.warmth = 1, .saturation = 1}}) {
    const Bytes out = applyPhotoTone(ramp, 256, 1, tone);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(out[size_t(i) * 4 + 3], 255 - i) << "alpha is never changed";
    EXPECT_EQ(out[255 * 4], 255) << tone;  // white stays white with whites at 0
    EXPECT_EQ(applyPhotoTone(ramp, 256, 1, tone), out) << "the same input gives the same bytes";
  }
  const Bytes brighter = applyPhotoTone(ramp, 256, 1, {.exposure = 1});
  EXPECT_GT(brighter[64 * 4], 64 + 30);

  // Blacks above 0 lift black by about 0.05 and leave white alone.
  const Bytes lifted = applyPhotoTone(ramp, 256, 1, {.blacks = 0.5});
  EXPECT_GE(lifted[0], 12);
  EXPECT_LE(lifted[0], 13);
  EXPECT_EQ(lifted[255 * 4], 255);
  EXPECT_LT(applyPhotoTone(ramp, 256, 1, {.blacks = -0.5})[40 * 4], 40);

  // Warmth and tint shift a mid grey's channels apart but keep its luma.
  const Bytes grey = flatPicture(4, 4, {128, 128, 128, 255});
  for (const PhotoTone& tone : {PhotoTone{.warmth = 0.8}, PhotoTone{.tint = -0.6}}) {
    const Bytes out = applyPhotoTone(grey, 4, 4, tone);
    EXPECT_NEAR(toneLumaAt(out, 4, 1, 1), 128, 1.0) << tone;
    EXPECT_NE(out[1], out[0]) << tone;
  }
  const Bytes warm = applyPhotoTone(grey, 4, 4, {.warmth = 0.8});
  EXPECT_GT(warm[0], 128);
  EXPECT_LT(warm[2], 128);
  const auto gains = tone::warmthGains(0.4, 0.3);
  EXPECT_NEAR(0.299 * gains[0] + 0.587 * gains[1] + 0.114 * gains[2], 1, 1e-12);
}

TEST(ToneRendering, FaceLightStaysInsideItsBand) {
  const int w = 40, h = 40;
  const Bytes grey = flatPicture(w, h, {80, 80, 80, 255});
  const PhotoTone lit{.faceLight = 1, .faces = {{0.4, 0.4, 0.2, 0.2}}};
  const Bytes out = applyPhotoTone(grey, w, h, lit);
  // At the centre the full gain of one stop's share, less for the grey's own brightness.
  const double m = 80 / 255.0;
  const double e = std::exp(1.5 * std::log(2.0) / 2.2);
  EXPECT_NEAR(pixelIn(out, w, 20, 20)[0], 80 * e / ((e - 1) * m * m + 1), 1.0);
  // The band reaches 0.9 of the box's height either side of its centre: rows 12 .. 27.
  for (int y : {0, 11, 28, 39})
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(pixelIn(out, w, x, y)[0], 80) << x << "," << y;
  EXPECT_EQ(pixelIn(out, w, 0, 20)[0], 80) << "outside the ellipse";
}

TEST(ToneRendering, FaceBoxesThatAreNoNumbersOrOutOfThePictureAreSkipped) {
  const int w = 32, h = 24;
  const Bytes grey = flatPicture(w, h, {90, 100, 110, 255});
  const FaceBox face{0.3, 0.3, 0.3, 0.3};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Bytes alone = applyPhotoTone(grey, w, h, {.faceLight = 0.7, .faces = {face}});
  const std::vector<FaceBox> broken[] = {
      {face, {nan, 0.1, 0.2, 0.2}},     {{0.1, nan, 0.2, 0.2}, face}, {face, {0, 0, 1e30, 1e30}},
      {face, {-1e30, -1e30, 0.2, 0.2}}, {face, {0.1, 0.1, inf, 0.2}}, {face, {0.1, 0.1, 0.2, -inf}},
  };
  for (const auto& faces : broken)
    EXPECT_EQ(applyPhotoTone(grey, w, h, {.faceLight = 0.7, .faces = faces}), alone);
  EXPECT_EQ(applyPhotoTone(grey, w, h, {.exposure = 0, .faceLight = 0.7, .faces = {{nan, nan, nan, nan}}}),
            grey);
}

// A small scene with every kind of region the stages look at: a blue sky with a pale cloud, a warm face,
// grass, a dark tree and a grain that gives the local means something to smooth.
Bytes restatementScene(int width, int height) {
  Bytes pixels(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      const int grain = (x * 37 + y * 91 + x * y) % 23 - 11;
      int r = 70 + x, g = 120 + y, b = 225;
      if (y >= height / 2) r = 60 + grain * 3, g = 115 + grain * 2, b = 45;
      if (x >= 30 && x < 40 && y >= 6 && y < 12) r = g = b = 205 + grain;
      if (x >= 8 && x < 20 && y >= 18 && y < 34) r = 215 + grain, g = 160 + grain, b = 125;
      if (x >= 48 && x < 54 && y >= 14) r = 25, g = 35 + grain, b = 15;
      if (x == width - 1 || y == height - 1) r = g = b = 255;
      p[0] = uint8_t(std::clamp(r, 0, 255));
      p[1] = uint8_t(std::clamp(g, 0, 255));
      p[2] = uint8_t(std::clamp(b, 0, 255));
      p[3] = uint8_t(255 - (x % 7));
    }
  return pixels;
}

std::string toneJson(const PhotoTone& t) {
  std::ostringstream out;
  out.precision(17);
  out << "{\"exposure\":" << t.exposure << ",\"blacks\":" << t.blacks << ",\"whites\":" << t.whites
      << ",\"contrast\":" << t.contrast << ",\"highlights\":" << t.highlights << ",\"shadows\":" << t.shadows
      << ",\"warmth\":" << t.warmth << ",\"tint\":" << t.tint << ",\"saturation\":" << t.saturation
      << ",\"vibrance\":" << t.vibrance << ",\"clarity\":" << t.clarity << ",\"faceLight\":" << t.faceLight
      << ",\"sky\":" << t.sky << ",\"faces\":[";
  for (size_t i = 0; i < t.faces.size(); ++i)
    out << (i ? "," : "") << "[" << t.faces[i].x << "," << t.faces[i].y << "," << t.faces[i].w << ","
        << t.faces[i].h << "]";
  out << "]}";
  return out.str();
}

// Every stage against the numpy restatement beside the tests, which works on whole planes from the
// algorithm's own description: within one step of a byte everywhere (the two sum cells and evaluate
// exp and pow in their own ways). An odd width too, whose last pixel of each row is drawn without a
// neighbour to pair with.
TEST(ToneRendering, EveryStageMatchesItsRestatement) {
  namespace fs = std::filesystem;
  const std::vector<PhotoTone> tones = {
      {.exposure = 0.3,
       .blacks = 0.2,
       .whites = 0.1,
       .contrast = 0.3,
       .highlights = -0.3,
       .shadows = 0.4,
       .warmth = 0.3,
       .tint = 0.1,
       .saturation = 0.2,
       .vibrance = 0.3,
       .clarity = 0.3,
       .faceLight = 0.5,
       .faces = {{0.12, 0.37, 0.2, 0.33}},
       .sky = 0.4},
      {.exposure = -0.6,
       .blacks = -0.5,
       .whites = -0.4,
       .contrast = -0.5,
       .highlights = 0.6,
       .shadows = -0.4,
       .warmth = -0.5,
       .tint = -0.3,
       .saturation = -0.4,
       .vibrance = -0.6,
       .clarity = -0.7,
       .faceLight = 1,
       .faces = {{0.1, 0.35, 0.25, 0.4}, {0.5, 0.5, 0.3, 0.3}},
       .sky = -0.8},
      {.exposure = 1.5, .whites = 0.9, .contrast = 0.8, .shadows = 1, .saturation = 0.9, .vibrance = 1},
      {.blacks = 0.5, .highlights = -1, .clarity = 1, .sky = 1},
      {.warmth = 1, .tint = -1},
  };
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{63, 47}}) {
    const Bytes scene = restatementScene(w, h);
    const fs::path dir =
        fs::temp_directory_path() / ("ombrel_tone_restatement_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
      std::ofstream picture(dir / "scene.rgba", std::ios::binary);
      picture.write(reinterpret_cast<const char*>(scene.data()), std::streamsize(scene.size()));
      std::ofstream list(dir / "tones.json");
      list << "[";
      for (size_t i = 0; i < tones.size(); ++i)
        list << (i ? "," : "") << toneJson(tones[i]);
      list << "]";
    }
    const fs::path script = fs::path(OMBREL_SOURCE_DIR) / "core_media/tests/tone_restatement.py";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                (dir / "scene.rgba").string() + "' " + std::to_string(w) + " " +
                                std::to_string(h) + " '" + (dir / "tones.json").string() + "' '" +
                                (dir / "restated.bin").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "needs python3-numpy (scripts/setup)";
    std::ifstream in(dir / "restated.bin", std::ios::binary);
    const Bytes restated{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(dir);
    ASSERT_EQ(restated.size(), scene.size() * tones.size());

    for (size_t i = 0; i < tones.size(); ++i) {
      const Bytes ours = applyPhotoTone(scene, w, h, tones[i]);
      ASSERT_EQ(ours.size(), scene.size());
      size_t changed = 0, apart = 0;
      for (size_t at = 0; at < ours.size(); ++at) {
        const int theirs = restated[i * scene.size() + at];
        changed += ours[at] != scene[at];
        if (ours[at] == theirs) continue;
        ++apart;
        EXPECT_LE(std::abs(int(ours[at]) - theirs), 1)
            << w << " x " << h << ", tone " << i << ", pixel " << at / 4 % w << "," << at / 4 / w << ", byte "
            << at % 4;
      }
      // The table only holds tones that redraw the scene, so a stage both sides skip would still show.
      EXPECT_GT(changed, scene.size() / 2) << w << " x " << h << ", tone " << i;
      EXPECT_LT(apart, scene.size() / 100) << w << " x " << h << ", tone " << i;
    }
  }
}

TEST(ToneGrids, TheSkyGrowsFromTheTopAndTakesInItsClouds) {
  const int w = 192, h = 128;
  const Bytes picture = skyWithCloudAndTree(w, h);
  tone::SkyGrid sky(w, h);
  EXPECT_EQ(sky.cell(), 6);
  tone::measureToneBases(picture.data(), w, h, nullptr, nullptr, &sky);
  sky.measure();
  ASSERT_TRUE(sky.found());
  EXPECT_GT(sky.fraction(), 0.3);
  EXPECT_LT(sky.fraction(), 0.55);
  const auto weight = [&](int x, int y) {
    sky.loadRow(y);
    const uint8_t* p = pixelIn(picture, w, x, y);
    return sky.weightAt(x, p[0], p[2], tone::lumaOf(p));
  };
  EXPECT_GT(weight(150, 10), 0.9) << "open sky";
  EXPECT_GT(weight(w / 2 + 20, 32), 0) << "the cloud it encloses";
  EXPECT_EQ(weight(46, 50), 0) << "the tree that reaches up from the bottom";
  EXPECT_EQ(weight(150, 110), 0) << "the grass";

  // The same blue lower down, under a grey top row: no sky at all.
  Bytes lower = flatPicture(w, h, {120, 120, 120, 255});
  for (size_t i = size_t(w) * 4 * 40; i < lower.size(); i += 4)
    lower[i] = 90, lower[i + 1] = 150, lower[i + 2] = 230;
  tone::SkyGrid none(w, h);
  tone::measureToneBases(lower.data(), w, h, nullptr, nullptr, &none);
  none.measure();
  EXPECT_FALSE(none.found());
  EXPECT_EQ(none.fraction(), 0);
  EXPECT_EQ(none.meanLuma(), 0);

  // A sky darkened by the slider, the grass left as it was.
  const Bytes toned = applyPhotoTone(picture, w, h, {.sky = 1});
  EXPECT_LT(pixelIn(toned, w, 150, 10)[0] + pixelIn(toned, w, 150, 10)[1], 90 + 150);
  EXPECT_EQ(pixelIn(toned, w, 150, 110)[1], 110);
}

TEST(ToneGrids, TheLocalMeanOfAFlatPictureIsItsLevel) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{15, 9}, std::pair{200, 120}}) {
    const Bytes grey = flatPicture(w, h, {100, 100, 100, 255});
    tone::ToneBase base(w, h, 40, 0.02);
    tone::ToneBase clarity(w, h, 192, 0.01);
    tone::measureToneBases(grey.data(), w, h, &base, &clarity, nullptr);
    base.solve();
    clarity.solve();
    const double level = 100 / 255.0;
    base.loadRow(h - 1);
    clarity.loadRow(0);
    EXPECT_NEAR(base.gain()[0], 0, 1e-9) << w;
    EXPECT_NEAR(base.smoothed(w - 1, level), level, 1e-9) << w;
    EXPECT_NEAR(clarity.smoothed(0, level), level, 1e-9) << w;
  }
  EXPECT_EQ(tone::ToneBase(15, 4, 40, 0.02).cell(), 1);
  // Shadows lift a dark flat picture, highlights pull a bright one down.
  EXPECT_GT(applyPhotoTone(flatPicture(20, 20, {40, 40, 40, 255}), 20, 20, {.shadows = 1})[0], 40);
  EXPECT_LT(applyPhotoTone(flatPicture(20, 20, {230, 230, 230, 255}), 20, 20, {.highlights = -1})[0], 230);
}

}  // namespace
}  // namespace ombrel::media
