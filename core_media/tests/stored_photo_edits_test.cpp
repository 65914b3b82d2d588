/*
 * Checks stored edits through the StoredPhotoEdits interface and the free functions that read an
 * edit, choose its mark and compute its output. JSON text goes in, and the tests look at whether
 * an edit comes out, how its numbers were clamped, and which size and rectangle follow from it.
 * Edits that would change nothing and edits of a newer version must both read as none.
 */
#include "core_media/src/stored_photo_edits.h"

#include <gtest/gtest.h>

namespace ombrel::media {
namespace {

Json json(const char* text) {
  return *parseJson(text);
}

TEST(StoredPhotoEdits, EditsThatChangeNothingOrComeFromANewerVersionReadAsNone) {
  const StoredPhotoEdits edits;
  struct Case {
    const char* stored;
    bool edit;
  };
  // Crops are given by their edges and faces by corner and size. That is why the crop [0.1, 0, 1,
  // 1] is valid, reaching from 0.1 to the right border, while the face [0.5, 0.5, 0.6, 0.2] ends
  // at 1.1 and is dropped, leaving face light nothing to act on.
  const Case cases[] = {
      {R"({"v": 1})", false},
      {R"({"v": 1, "crop": [0, 0, 1, 1]})", false},
      {R"({"v": 2, "angle": 5})", false},
      {R"({"crop": [0.5, 0.5, 0.51, 0.9]})", false},  // narrower than 2 %
      {R"({"crop": [-0.2, 0, 1.3, 1]})", false},      // clamped to the full frame
      {R"({"crop": [0, 0, "1", 0.5]})", false},
      {R"({"crop": [0, 0, 0.5]})", false},
      {R"({"angle": "3"})", false},
      {R"({"tone": {"auto": true}})", false},
      {R"({"tone": {"amount": 0.4}})", false},
      {R"({"tone": {"faceLight": 0.5}})", false},  // no faces to light
      {R"({"tone": {"faceLight": 0.5, "faces": [[0.5, 0.5, 0.6, 0.2]]}})", false},
      {R"("edit")", false},
      {R"([1, 2])", false},
      {R"({"v": 1, "crop": [0.1, 0, 1, 1]})", true},
      {R"({"angle": 60})", true},
      {R"({"brightness": -0.2})", true},
      {R"({"tone": {"exposure": 2}})", true},
      {R"({"tone": {"denoise": 0.3}})", true},
      {R"({"tone": {"faceLight": 0.5, "faces": [[0.5, 0.5, 0.5006, 0.2]]}})", true},
  };
  for (const auto& c : cases) {
    const Json stored = json(c.stored);
    EXPECT_EQ(edits.fromJson(stored).has_value(), c.edit) << c.stored;
  }
  // A newer version can be told apart from an edit that is merely empty, although reading gives
  // none for both.
  EXPECT_TRUE(edits.isNewerVersion(json(R"({"v": 1.5})")));
  EXPECT_FALSE(edits.isNewerVersion(json(R"({"v": 1})")));
  // The angle is limited to 45 degrees and brightness to -1; the edit itself survives.
  EXPECT_EQ(readEdit(json(R"({"angle": 60, "brightness": -3})"))->angle, 45);
  EXPECT_EQ(readEdit(json(R"({"angle": 60, "brightness": -3})"))->brightness, -1);
}

TEST(StoredPhotoEdits, TheSparkleMarksAnAutomaticEnhancementAndNothingElse) {
  // Dereferences the edit unchecked, so each text below must describe one that changes something.
  const auto mark = [](const char* stored) { return editMark(*readEdit(json(stored))); };
  EXPECT_EQ(mark(R"({"tone": {"exposure": 0.2, "auto": true, "amount": 0.5}})"), EditMark::sparkle);
  EXPECT_EQ(mark(R"({"crop": [0.1, 0, 1, 1], "tone": {"exposure": 0.2, "auto": true}})"), EditMark::sliders);
  EXPECT_EQ(mark(R"({"tone": {"exposure": 0.2}})"), EditMark::sliders);
  EXPECT_EQ(mark(R"({"brightness": 0.2, "tone": {"exposure": 0.2, "auto": true}})"), EditMark::sliders);
}

TEST(StoredPhotoEdits, TheOutputIsTheCropOfTheStraightenedPicture) {
  EXPECT_EQ(rotatedInnerSize({4000, 3000}, 0), (PixelSize{4000, 3000}));
  // Any side of zero gives the empty size, whatever the angle.
  EXPECT_EQ(rotatedInnerSize({0, 3000}, 10), (PixelSize{}));
  // At 45 degrees only the short sides hold the rectangle: a square of half the short side's diagonal.
  const PixelSize turned = rotatedInnerSize({4000, 3000}, 45);
  EXPECT_NEAR(turned.width, 1500 * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(turned.height, 1500 * std::sqrt(2.0), 1e-6);
  // A small angle: both sides touch; the rectangle keeps inside the turned picture.
  const PixelSize small = rotatedInnerSize({4000, 3000}, 5);
  EXPECT_LT(small.width, 4000);
  EXPECT_LT(small.height, 3000);
  EXPECT_GT(small.width, 3000);

  const StoredPhotoEdits edits;
  const auto halved = edits.fromJson(json(R"({"crop": [0.25, 0, 0.75, 0.5]})"));
  ASSERT_TRUE(halved);
  EXPECT_EQ(edits.outputSize(*halved, {400, 300}), (PixelSize{200, 150}));
  // Works on the parsed reading of the stored edit, with the origin at the picture's centre: the
  // left edge lies at 100 of 400, which is 100 left of the centre at 200, and the top edge at 0,
  // which is 150 above it.
  const PixelRect rect = outputRect(readingOf(*halved), {400, 300});
  EXPECT_EQ(rect.left, -100);
  EXPECT_EQ(rect.top, -150);
}

}  // namespace
}  // namespace ombrel::media
