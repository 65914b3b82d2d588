/*
 * Runs the engine on small fixture models and compares its vectors with values worked out in the
 * test or with each other. Each test opens the halves it needs through openEngine, feeds in
 * pictures or texts, and looks at lengths, dot products or the exception thrown. Vectors are
 * expected at length one, so a dot product near 1 means the same direction. The failure tests
 * separate what is refused on opening from what shows only when a text or a picture is run.
 */
#include "features/clip/engine/clip_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "features/clip/engine/pixel_values.h"
#include "features/clip/model/clip_part.h"
#include "features/clip/tests/clip_fixture_files.h"

namespace ombrel {
namespace {

using clip_testing::dot;
using clip_testing::fixturePath;
using clip_testing::fixtureText;
using clip_testing::solidPicture;

// An empty optional leaves that half out. The text half needs its tokenizer's content as well as
// the model's path, so both are passed together or not at all.
std::unique_ptr<ClipEngine> openEngine(const std::optional<std::string>& text,
                                       const std::optional<std::string>& vision) {
  return ClipEngine::open(text ? std::optional(fixturePath(*text)) : std::nullopt, 2,
                          text ? std::optional(fixtureText("tokenizer.json")) : std::nullopt,
                          vision ? std::optional(fixturePath(*vision)) : std::nullopt);
}

TEST(ClipEngine, APictureBecomesItsNormalisedBlockMeans) {
  auto engine = openEngine(std::nullopt, "clip_vision.onnx");
  std::vector<uint8_t> rgba(224 * 224 * 4);
  // A repeatable pattern that varies from byte to byte, so swapped channels or shifted blocks
  // would change the means.
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  std::vector<float> vector = engine->embedImage(rgba, 224, 224);
  ASSERT_EQ(vector.size(), 768u);

  // The means of the 14 x 14 blocks of each plane, normalised.
  const auto& lut = clipNormalizeLut();
  // 768 is 3 colour planes of 16 x 16 blocks, as 224 / 14 = 16. The pixel at x = 15, y = 0 in the
  // second plane falls into 256 + 0 + 1 = 257. Each block has 14 x 14 = 196 pixels, hence the
  // division; the alpha byte is not read.
  std::vector<double> means(768, 0);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 224; ++x)
        means[c * 256 + (y / 14) * 16 + x / 14] += lut[rgba[(y * 224 + x) * 4 + c]] / 196.0;
  double norm = 0;
  for (double m : means)
    norm += m * m;
  norm = std::sqrt(norm);
  for (size_t i = 0; i < 768; ++i)
    EXPECT_NEAR(vector[i], means[i] / norm, 1e-5) << i;
  EXPECT_NEAR(dot(vector, vector), 1.0f, 1e-5);
  engine->release();
}

TEST(ClipEngine, TextsAndPicturesMeetInOneSpace) {
  auto engine = openEngine("clip_text.onnx", "clip_vision.onnx");
  // The two pictures differ in size and shape; being of one colour, they keep it however they are
  // scaled.
  std::vector<float> red = engine->embedImage(solidPicture(300, 200, 255, 0, 0), 300, 200);
  std::vector<float> blue = engine->embedImage(solidPicture(50, 80, 0, 0, 255), 50, 80);
  std::vector<float> redText = engine->embedText("Red");
  std::vector<float> blueText = engine->embedText("a blue");
  EXPECT_NEAR(dot(redText, red), 1.0f, 1e-5);
  // The weaker check, closer to blue than to red, because this text has another word besides the
  // colour.
  EXPECT_GT(dot(blueText, blue), dot(blueText, red));
  EXPECT_GT(dot(redText, red), dot(redText, blue));
  EXPECT_NEAR(dot(blueText, blueText), 1.0f, 1e-5);
}

TEST(ClipEngine, AHalfPrecisionTextOutputGivesTheSameVectors) {
  auto whole = openEngine("clip_text.onnx", std::nullopt);
  auto half = openEngine("clip_text_half.onnx", std::nullopt);
  // "red" gives values a float16 holds exactly; the others round in the fourth digit at most.
  EXPECT_EQ(half->embedText("red"), whole->embedText("red"));
  for (const char* text : {"a photo of a dog", "blue sky over the beach", "🙂"}) {
    std::vector<float> a = whole->embedText(text), b = half->embedText(text);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(a[i], b[i], 2e-3) << text << " " << i;
  }
}

TEST(ClipEngine, AnAllZeroOutputIsAVectorOfZeros) {
  auto engine = openEngine(std::nullopt, "clip_vision_zeros.onnx");
  // Scaling to length one would divide by zero here and give NaN. The comparison is exact, so a
  // NaN would fail it.
  EXPECT_EQ(engine->embedImage(solidPicture(224, 224, 9, 9, 9), 224, 224), std::vector<float>(768, 0.0f));
}

TEST(ClipEngine, APartNotLoadedIsMissing) {
  auto textOnly = openEngine("clip_text.onnx", std::nullopt);
  try {
    // Reaching FAIL means nothing was thrown. An exception of another type is not caught here and
    // fails the test too.
    textOnly->embedImage(solidPicture(1, 1, 0, 0, 0), 1, 1);
    FAIL();
  } catch (const ClipModelMissing& missing) {
    EXPECT_EQ(missing.part(), ClipPart::vision);
  }
  auto visionOnly = openEngine(std::nullopt, "clip_vision.onnx");
  try {
    visionOnly->embedText("red");
    FAIL();
  } catch (const ClipModelMissing& missing) {
    EXPECT_EQ(missing.part(), ClipPart::text);
  }
}

TEST(ClipEngine, FilesItCannotUseFailTheOpeningOrTheRun) {
  for (const char* broken : {"clip_vision_truncated.onnx", "not_a_model.onnx", "absent.onnx"})
    EXPECT_THROW(openEngine(std::nullopt, broken), OnnxRuntimeError) << broken;
  // A good vision file beside a broken text file: nothing stays open.
  EXPECT_THROW(openEngine("clip_vision_truncated.onnx", "clip_vision.onnx"), OnnxRuntimeError);
  // The model file is good, but a text half without a tokenizer is refused as a wrong argument.
  EXPECT_THROW(ClipEngine::open(fixturePath("clip_text.onnx"), 2, std::nullopt, std::nullopt),
               std::invalid_argument);
  // Valid JSON without the content a tokenizer needs.
  EXPECT_THROW(ClipEngine::open(fixturePath("clip_text.onnx"), 2, "{\"model\": {}}", std::nullopt),
               ClipTokenizerFormatError);
  // This file opens without complaint; its output is looked for only when a text is run, so the
  // error comes there.
  auto renamed = openEngine("clip_text_other_output.onnx", std::nullopt);
  EXPECT_THROW(renamed->embedText("red"), OnnxRuntimeError);
  // The engine goes on serving after a failed run.
  auto engine = openEngine(std::nullopt, "clip_vision.onnx");
  // A 2 x 2 picture needs 2 x 2 x 4 = 16 bytes, and this has 10.
  std::vector<uint8_t> shortPicture(10);
  EXPECT_THROW(engine->embedImage(shortPicture, 2, 2), std::invalid_argument);
  EXPECT_EQ(engine->embedImage(solidPicture(2, 2, 255, 255, 255), 2, 2).size(), 768u);
}

}  // namespace
}  // namespace ombrel
