/*
 * Checks how tone settings are read from JSON, limited, and written back. Reading clamps numbers,
 * ignores values of the wrong type, and yields nothing when no setting would have a visible
 * effect. Writing rounds to three decimals, leaves out defaults and keeps foreign keys. Face boxes
 * get tests of their own because face light depends on them.
 */
#include "core_media/src/edit/photo_tone.h"

#include <gtest/gtest.h>

namespace ombrel::media {
namespace {

Json toneJson(const char* text) {
  return *parseJson(text);
}

TEST(PhotoTone, ReadingClampsAndDropsWhatDrawsNothing) {
  EXPECT_EQ(PhotoTone::fromJson(toneJson(R"({"exposure": 2})"))->exposure, 1);
  EXPECT_EQ(PhotoTone::fromJson(toneJson(R"({"vibrance": -7, "denoise": -1, "sharpen": 3})"))->vibrance, -1);
  EXPECT_EQ(PhotoTone::fromJson(toneJson(R"({"sharpen": 3})"))->sharpen, 1);
  // Flags, amounts and faces only modify other settings, so none of them makes a tone alone.
  // Numbers given as text, null or booleans count as absent.
  const char* none[] = {
      R"({"exposure": "0.5"})",
      R"({"auto": true})",
      R"({"amount": 0.4})",
      R"({"faceLight": 0.5})",
      R"({"exposure": null})",
      R"("warm")",
      R"([0.2])",
      R"({"auto": 1, "tint": false})",
      R"({"faces": [[0.1, 0.1, 0.2, 0.2]]})",
  };
  for (const char* text : none)
    EXPECT_FALSE(PhotoTone::fromJson(toneJson(text))) << text;

  const auto detailOnly = PhotoTone::fromJson(toneJson(R"({"denoise": 0.3})"));
  ASSERT_TRUE(detailOnly);
  EXPECT_FALSE(detailOnly->isNone());
  // Noise reduction makes the tone worth storing but leaves light and colour as they are, so the
  // two questions need separate answers.
  EXPECT_FALSE(detailOnly->changesTone());

  const auto strong = PhotoTone::fromJson(toneJson(R"({"exposure": 0.2, "amount": 1.7, "auto": true})"));
  EXPECT_EQ(strong->amount, 1);
  EXPECT_TRUE(strong->autoTone);
  // The amount was clamped from 1.7 to 1, which is the default and is therefore not written.
  EXPECT_EQ(strong->toJson(), toneJson(R"({"exposure": 0.2, "auto": true})"));
}

TEST(PhotoTone, FaceBoxesMustLieInThePicture) {
  const auto faces = [](const char* list) { return PhotoTone::facesFromJson(toneJson(list)); };
  EXPECT_TRUE(faces(R"([[0.5, 0.5, 0.6, 0.2]])").empty());  // x + w = 1.1
  // The right edge is at 0.5 + 0.5006 = 1.0006; a slight overshoot is tolerated.
  EXPECT_EQ(faces(R"([[0.5, 0.5, 0.5006, 0.2]])").size(), 1u);
  EXPECT_TRUE(faces(R"([[0, 0, 0, 0.3]])").empty());
  EXPECT_TRUE(faces(R"([[0.1, 0.1, 0.2], [0.1, 0.1, 0.2, "a"], [-0.1, 0, 0.2, 0.2], "box"])").empty());
  EXPECT_TRUE(faces(R"({"x": 0.1})").empty());
}

TEST(PhotoTone, MoreThanEightFacesKeepTheLargestEightInTheirOrder) {
  std::vector<FaceBox> nine;
  // The third box has an area of 0.05 × 0.1 = 0.005 against 0.01 for the others, so it is the one
  // to go.
  for (int i = 0; i < 9; ++i)
    nine.push_back({0.1 * i, 0, 0.05, i == 2 ? 0.1 : 0.2});
  std::vector<FaceBox> withoutThird = nine;
  withoutThird.erase(withoutThird.begin() + 2);
  EXPECT_EQ(PhotoTone::limitFaces(nine), withoutThird);

  // Nine equal boxes: eight positions are kept, not every box equal to a kept one.
  const std::vector<FaceBox> equal(9, FaceBox{0.1, 0.1, 0.2, 0.2});
  EXPECT_EQ(PhotoTone::limitFaces(equal).size(), 8u);
}

TEST(PhotoTone, WritingRoundsAndKeepsOtherKeys) {
  EXPECT_EQ(PhotoTone{.exposure = 0.12345}.toJson(), toneJson(R"({"exposure": 0.123})"));
  // Halves round away from zero, on the negative side too.
  EXPECT_EQ(PhotoTone{.exposure = -0.0005}.toJson(), toneJson(R"({"exposure": -0.001})"));
  EXPECT_EQ((PhotoTone{.exposure = 0.5, .autoTone = false, .amount = 1}.toJson()),
            toneJson(R"({"exposure": 0.5})"));
  // The old exposure is removed because this tone has none; "mode" is unknown and stays.
  EXPECT_EQ(PhotoTone{.contrast = 0.2}.toJson(toneJson(R"({"exposure": 0.5, "mode": "x"})")).dump(),
            R"({"mode":"x","contrast":0.2})");
  // Face light travels with its faces or not at all.
  EXPECT_EQ(
      (PhotoTone{.exposure = 0.1, .faceLight = 0.5}.toJson(toneJson(R"({"faces": [[0, 0, 0.5, 0.5]]})"))),
      toneJson(R"({"exposure": 0.1})"));
  const PhotoTone lit{.faceLight = 0.5, .faces = {{0.1234, 0.2, 0.3, 0.4}}, .sky = -0.25, .sharpen = 0.3};
  EXPECT_EQ(lit.toJson().dump(),
            R"({"faceLight":0.5,"faces":[[0.123,0.2,0.3,0.4]],"sky":-0.25,"sharpen":0.3})");
  // Written boxes are rounded, so 0.1234 returns as 0.123 and the result equals the original only
  // after the same rounding.
  EXPECT_EQ(*PhotoTone::fromJson(lit.toJson()),
            lit.copyWith({.faces = std::vector<FaceBox>{{0.123, 0.2, 0.3, 0.4}}}));
}

}  // namespace
}  // namespace ombrel::media
