#include "features/clip/engine/pixel_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ombrel {
namespace {

std::vector<uint8_t> fixtureBytes(const std::string& name) {
  std::ifstream in(std::string(OMBREL_MODEL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PixelValues, MatchPillowsBicubicResamplingByteForByte) {
  struct Size {
    int width, height;
  } sizes[] = {{224, 224}, {100, 50}, {4480, 10}, {1600, 1200}, {1, 1}, {224, 3}, {3, 224}};
  const auto& lut = clipNormalizeLut();
  std::vector<float> out(kClipPixelValues);
  for (const Size& size : sizes) {
    std::string name = "picture_" + std::to_string(size.width) + "x" + std::to_string(size.height);
    std::vector<uint8_t> rgba = fixtureBytes(name + ".rgba");
    std::vector<uint8_t> expected = fixtureBytes(name + ".rgb224");
    ASSERT_EQ(rgba.size(), static_cast<size_t>(size.width) * size.height * 4) << name;
    ASSERT_EQ(expected.size(), 224u * 224 * 3) << name;
    writePixelValues(rgba, size.width, size.height, out);
    int mismatches = 0;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 224 * 224; ++i)
        if (out[c * 224 * 224 + i] != lut[expected[i * 3 + c]]) ++mismatches;
    EXPECT_EQ(mismatches, 0) << name;

    // Alpha has no say.
    for (size_t i = 3; i < rgba.size(); i += 4)
      rgba[i] = static_cast<uint8_t>(255 - rgba[i]);
    std::vector<float> again(kClipPixelValues);
    writePixelValues(rgba, size.width, size.height, again);
    EXPECT_EQ(again, out) << name;
  }
}

TEST(PixelValues, TheTableTakesFloat32StepsAndThePlansWidenWhenShrinking) {
  const auto& lut = clipNormalizeLut();
  EXPECT_EQ(lut[0], -1.0f);
  EXPECT_EQ(lut[255], 1.0f);
  EXPECT_EQ(lut[128], 0.003921628f);
  EXPECT_EQ(lut[127], -0.0039215684f);

  ClipAxis enlarging = ClipAxis::forSource(100);
  EXPECT_EQ(enlarging.stride, 5);
  ClipAxis shrinking = ClipAxis::forSource(4480);
  EXPECT_EQ(shrinking.stride, 81);
  for (const ClipAxis* axis : {&enlarging, &shrinking}) {
    for (int i = 0; i < 224; ++i) {
      EXPECT_LE(axis->bounds[2 * i + 1], axis->stride);
      int64_t sum = 0;
      for (int k = 0; k < axis->bounds[2 * i + 1]; ++k)
        sum += axis->weights[i * axis->stride + k];
      EXPECT_NEAR(sum, 1 << 22, 64) << i;  // the weights of a sample add up to one
    }
  }
}

TEST(PixelValues, ABufferTooShortForItsSizeIsRefused) {
  std::vector<float> out(kClipPixelValues);
  std::vector<uint8_t> rgba(10 * 10 * 4 - 1);
  EXPECT_THROW(writePixelValues(rgba, 10, 10, out), std::invalid_argument);
  EXPECT_THROW(writePixelValues(rgba, 0, 10, out), std::invalid_argument);
  EXPECT_THROW(writePixelValues(rgba, 10, -1, out), std::invalid_argument);
  rgba.push_back(0);
  EXPECT_NO_THROW(writePixelValues(rgba, 10, 10, out));
}

}  // namespace
}  // namespace ombrel
