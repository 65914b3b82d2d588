#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/level/level_angle.h"
#include "core_media/src/level/level_edges.h"

namespace ombrel::media {
namespace {

// A scene of greys drawn level: `shade(x, y)` gives each pixel's grey, sampled 4 x 4 times a pixel so
// that slanted edges are smooth.
template <class Shade>
RasterImage levelScene(int width, int height, Shade shade) {
  RasterImage image = RasterImage::blank(width, height, 4);
  std::mt19937 random(uint32_t(width * 31 + height));
  std::uniform_int_distribution<int> grain(-2, 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          sum += shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      const auto v = uint8_t(std::clamp(std::lround(sum / 16) + grain(random), 0L, 255L));
      uint8_t* p = image.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return image;
}

// The scene as the editor's straightening draws it turned by `degrees` (clockwise when positive), as RGBA.
RasterImage levelTurned(const RasterImage& scene, double degrees) {
  const RasterImage rgb = renderEditPixels(scene, PhotoEdit({}, degrees, 0, {}), 0, 1);
  RasterImage rgba = RasterImage::blank(rgb.width, rgb.height, 4);
  for (size_t i = 0, o = 0; i < rgb.pixels.size(); i += 3, o += 4) {
    std::copy_n(rgb.pixels.data() + i, 3, rgba.pixels.data() + o);
    rgba.pixels[o + 3] = 255;
  }
  return rgba;
}

std::optional<double> levelOf(const RasterImage& image) {
  return detectLevelAngle(image.pixels, image.width, image.height);
}

RasterImage levelHorizon(double tiltDegrees = 0) {
  const double slope = std::tan(tiltDegrees * M_PI / 180);
  return levelScene(960, 720, [&](double x, double y) { return y > 380 + slope * (x - 480) ? 190.0 : 60.0; });
}

// Dark poles on a light wall in three tiers, 14 across.
double levelPoles(double x, double y) {
  const int tier = int(y / 240);
  if (y - tier * 240 < 30 || y - tier * 240 > 210) return 200;
  const double offset = tier * 23;
  const double within = std::fmod(x + offset, 68);
  return within > 20 && within < 32 ? 50 : 200;
}

TEST(LevelEdges, ReductionAndOneStep) {
  const Bytes big(size_t(4000) * 2900 * 4, 128);
  const auto reduced = level::Edges::of(big, 4000, 2900);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->width(), 571);
  EXPECT_EQ(reduced->height(), 414);
  EXPECT_TRUE(reduced->lines().empty()) << "one flat colour has no edges";
  EXPECT_FALSE(level::Edges::of(Bytes(size_t(900) * 40 * 4, 128), 900, 40));
  EXPECT_FALSE(level::Edges::of(Bytes(10), 900, 40)) << "a short buffer";

  // A step from dark above to light below across a level picture: one line of the first bin at angle 0.
  const RasterImage step = levelScene(400, 300, [](double, double y) { return y > 150 ? 200.0 : 40.0; });
  const auto edges = level::Edges::of(step.pixels, 400, 300);
  const auto lines = edges->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].bin, level::kLighterBelow);
  EXPECT_NEAR(lines[0].angle(), 0, 0.002);
  EXPECT_EQ(lines[0].length(), 400 - 3);
  EXPECT_NEAR(lines[0].count, 397, 3);
  EXPECT_NEAR(lines[0].midY(), 149.5, 0.6);

  // Turned 5 degrees clockwise it is still found, at +0.0873 rad; turned 30 it is no line.
  const auto five =
      level::Edges::of(levelTurned(step, 5).pixels, levelTurned(step, 5).width, levelTurned(step, 5).height);
  ASSERT_FALSE(five->lines().empty());
  EXPECT_NEAR(five->lines()[0].angle(), 0.0873, 0.003);
  const RasterImage steep =
      levelTurned(levelScene(800, 800, [](double, double y) { return y > 400 ? 200.0 : 40.0; }), 30);
  EXPECT_TRUE(level::Edges::of(steep.pixels, steep.width, steep.height)->lines().empty());
}

TEST(LevelAngle, AHorizonTurnedEitherWay) {
  const RasterImage scene = levelHorizon();
  EXPECT_EQ(levelOf(scene), std::nullopt) << "level already";
  EXPECT_EQ(levelOf(levelTurned(scene, 2)), -2.0);
  EXPECT_EQ(levelOf(levelTurned(scene, -2)), 2.0);
  EXPECT_EQ(levelOf(levelTurned(scene, 0.1)), std::nullopt) << "below 0.2";
  EXPECT_EQ(levelOf(levelTurned(scene, 12)), std::nullopt) << "above 10";
  EXPECT_EQ(levelOf(levelHorizon(-3.5)), 3.5) << "drawn tilted";

  // A thin dark wire across a bright sky is two parallel edges of opposite polarity: no horizon.
  const RasterImage wire =
      levelScene(960, 720, [](double, double y) { return y > 300 && y < 303 ? 20.0 : 220.0; });
  EXPECT_EQ(levelOf(levelTurned(wire, 2)), std::nullopt);
  // A horizon in the top tenth is not trusted.
  const RasterImage high = levelScene(960, 720, [](double, double y) { return y > 50 ? 190.0 : 60.0; });
  EXPECT_EQ(levelOf(levelTurned(high, 2)), std::nullopt);
}

TEST(LevelAngle, UprightLinesAloneAndWithAHorizon) {
  const RasterImage poles = levelScene(960, 720, levelPoles);
  const auto tilted = levelOf(levelTurned(poles, -1.5));
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(*tilted, 1.5, 0.1);
  const auto other = levelOf(levelTurned(poles, 1.5));
  ASSERT_TRUE(other);
  EXPECT_NEAR(*other, -1.5, 0.1);

  // Poles that agree with the horizon give their mean; 1 degree apart they give nothing.
  const auto withHorizon = [](double horizonTilt) {
    const double slope = std::tan(horizonTilt * M_PI / 180);
    return levelScene(960, 720, [slope](double x, double y) {
      const double ground = 600 + slope * (x - 480);
      return y > ground ? 120.0 : levelPoles(x, y);
    });
  };
  const auto agreeing = levelOf(levelTurned(withHorizon(0), 2));
  ASSERT_TRUE(agreeing);
  EXPECT_NEAR(*agreeing, -2.0, 0.1);
  EXPECT_EQ(levelOf(levelTurned(withHorizon(1), 2)), std::nullopt);

  // Four poles are too few.
  const RasterImage four = levelScene(960, 720, [](double x, double y) {
    return y > 100 && y < 600 && std::fmod(x, 240) > 100 && std::fmod(x, 240) < 112 ? 50.0 : 200.0;
  });
  EXPECT_EQ(levelOf(levelTurned(four, 2)), std::nullopt);
}

TEST(LevelAngle, RobustFitOfTilts) {
  // Tilts that lean apart with position still give the tilt at the centre; one outlier barely moves it.
  std::vector<double> tilts, positions, weights;
  for (int i = 0; i < 9; ++i) {
    positions.push_back(-0.4 + 0.1 * i);
    tilts.push_back(0.02 + 0.01 * positions.back());
    weights.push_back(1);
  }
  tilts[4] = 0.2;
  const auto [c0, c1] = level::robustLineFit(tilts, positions, weights, [](size_t) { return true; });
  EXPECT_NEAR(c0, 0.02, 0.001);
  EXPECT_NEAR(c1, 0.01, 0.005);
  EXPECT_EQ(level::robustLineFit(tilts, positions, weights, [](size_t) { return false; }),
            std::make_pair(0.0, 0.0));
}

}  // namespace
}  // namespace ombrel::media
