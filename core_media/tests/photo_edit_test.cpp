/*
 * Checks the stored form of a photo edit and what is derived from it. An edit is read from JSON
 * with clamping and rejection, written back with rounding while keeping keys it does not know, and
 * turned into a summary line, a mark, an output size and a brightness mapping. The last test
 * copies the look of one edit onto another. Reading and writing are checked against each other, so
 * a change in rounding, ranges or key order shows up here.
 */
#include "core_media/src/edit/photo_edit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core_media/src/edit/stored_photo_edits.h"

namespace ombrel::media {
namespace {

// The parse result is dereferenced without a check, so the text must be valid JSON.
Json editJson(const char* text) {
  return *parseJson(text);
}

TEST(PhotoEdit, EditsThatChangeNothingOrComeFromANewerVersionReadAsNone) {
  const StoredPhotoEdits edits;
  struct Case {
    const char* stored;
    // Whether reading must yield an edit; false means the stored value counts as no edit at all.
    bool edit;
  };
  // A crop holds left, top, right and bottom as fractions, so [0.5, 0.5, 0.51, 0.9] is 0.01 wide
  // and falls under the minimum. A face box holds x, y, width and height instead: 0.5 + 0.6 passes
  // the right border and drops the face, while 0.5 + 0.5006 = 1.0006 is within the tolerance.
  const Case cases[] = {
      {R"({"v": 1})", false},
      {R"({"v": 1, "crop": [0, 0, 1, 1]})", false},
      {R"({"v": 2, "angle": 5})", false},
      {R"({"crop": [0.5, 0.5, 0.51, 0.9]})", false},  // narrower than 2 %
      {R"({"crop": [-0.2, 0, 1.3, 1]})", false},      // clamped to the full frame
      {R"({"crop": [0, 0, "1", 0.5]})", false},
      {R"({"crop": [0, 0, 0.5]})", false},
      {R"({"crop": [0, 0, 0.5, 0.5, 1]})", false},
      {R"({"angle": "3"})", false},
      {R"({"tone": {"auto": true}})", false},
      {R"({"tone": {"amount": 0.4}})", false},
      {R"({"tone": {"faceLight": 0.5}})", false},  // no faces to light
      {R"({"tone": {"faceLight": 0.5, "faces": [[0.5, 0.5, 0.6, 0.2]]}})", false},
      {R"({"tone": "warm"})", false},
      {R"("edit")", false},
      {R"([1, 2])", false},
      {R"({"v": 1, "crop": [0.1, 0, 1, 1]})", true},
      {R"({"v": "2", "angle": 60})", true},  // a version that is no number reads as 1
      {R"({"brightness": -0.2})", true},
      {R"({"tone": {"exposure": 2}})", true},
      {R"({"tone": {"denoise": 0.3}})", true},
      {R"({"tone": {"faceLight": 0.5, "faces": [[0.5, 0.5, 0.5006, 0.2]]}})", true},
  };
  for (const auto& c : cases) {
    const Json stored = editJson(c.stored);
    EXPECT_EQ(edits.fromJson(stored).has_value(), c.edit) << c.stored;
  }
  // The version is compared as a number without cutting off the fraction, so 1.5 already counts as
  // newer than 1.
  EXPECT_TRUE(edits.isNewerVersion(editJson(R"({"v": 1.5})")));
  EXPECT_FALSE(edits.isNewerVersion(editJson(R"({"v": 1})")));
  // Numbers out of range are pulled to the nearest limit and the edit is kept, unlike values of
  // the wrong type, which are ignored.
  const auto clamped = PhotoEdit::fromJson(editJson(R"({"angle": 60, "brightness": -3})"));
  EXPECT_EQ(clamped->angle(), 45);
  EXPECT_EQ(clamped->brightness(), -1);
}

TEST(PhotoEdit, WritingRoundsDropsOldValuesAndKeepsOtherKeysFirst) {
  const PhotoEdit brighter({}, 0, 0.2, {});
  // The stored angle of 3 goes because this edit has none; keeping it would bring back a
  // straightening that was undone. Comparing the dumped text also pins the order, with foreign
  // keys first.
  EXPECT_EQ(brighter.toJson(editJson(R"({"v": 1, "angle": 3, "note": "x"})")).dump(),
            R"({"note":"x","v":1,"brightness":0.2})");
  // Crop edges keep six decimals, the angle two, brightness and tone three. So 0.9999994 becomes
  // 0.999999 and does not round up to the full edge.
  const PhotoEdit full({0.1234567, 0, 0.9999994, 0.5}, -2.556, 0.12345, PhotoTone{.warmth = 0.3});
  // Merging goes one level down: the unknown "look" inside the tone survives while the old warmth
  // of 0.1 gives way to 0.3.
  EXPECT_EQ(full.toJson(editJson(R"({"tone": {"look": "film", "warmth": 0.1}, "by": 2})")).dump(),
            R"({"by":2,"v":1,"crop":[0.123457,0.0,0.999999,0.5],"angle":-2.56,"brightness":0.123,)"
            R"("tone":{"look":"film","warmth":0.3}})");
  // An automatic tone of nothing but its flag is no tone.
  const PhotoEdit flagOnly({}, 0, 0, PhotoTone{.autoTone = true, .amount = 0.5});
  EXPECT_TRUE(flagOnly.isNone());
  EXPECT_EQ(flagOnly.toJson(), editJson(R"({"v": 1})"));
  // Parse, write, parse: the same edit, and the stored map's unknown keys survive.
  const Json stored =
      editJson(R"({"x": [1, {"y": null}], "crop": [0.1, 0.2, 0.9, 0.8], "tone": {"shadows": 0.4}})");
  const PhotoEdit read = *PhotoEdit::fromJson(stored);
  // The edit keeps the map it was read from, including keys it has no use for.
  EXPECT_EQ(read.stored(), stored);
  const Json written = read.toJson(stored);
  EXPECT_EQ(written["x"], stored["x"]);
  EXPECT_EQ(*PhotoEdit::fromJson(written), read);
}

TEST(PhotoEdit, TheSummaryNamesWhatWasDone) {
  const PhotoTone lightAndColour{.exposure = 0.3, .warmth = 0.2};
  struct Case {
    std::optional<PhotoEdit> edit;
    int turns;
    const char* line;
  };
  // Angles are shown without their sign and with at most one decimal: -2.54 gives 2.5°, 2.25 gives
  // 2.3°, 2.0 gives 2°, and 0.04 rounds to zero and loses its number. Warmth, tint and vibrance
  // count as colour, exposure and shadows as light, clarity, denoise and sharpen as detail. An
  // automatic tone replaces that list with "Enhanced" and names its strength when it is below
  // full.
  const Case cases[] = {
      {PhotoEdit({0.1, 0, 1, 1}, -2.54, 0.2, lightAndColour), 1,
       "Light and colour adjusted, cropped, straightened 2.5°, brighter, rotated"},
      {std::nullopt, 0, ""},
      {std::nullopt, 3, "Rotated"},
      {PhotoEdit({}, 0.04, 0, {}), 0, "Straightened"},
      {PhotoEdit({}, 2.0, 0, {}), 0, "Straightened 2°"},
      {PhotoEdit({}, 2.25, 0, {}), 0, "Straightened 2.3°"},
      {PhotoEdit({}, 0, -0.1, PhotoTone{.tint = 0.1, .clarity = 0.2, .denoise = 0.1}), 0,
       "Colour and detail adjusted, darker"},
      {PhotoEdit({}, 0, 0, PhotoTone{.shadows = 0.1, .vibrance = 0.1, .sharpen = 0.1}), 0,
       "Light, colour and detail adjusted"},
      {PhotoEdit({}, 0, 0, PhotoTone{.exposure = 0.1, .autoTone = true, .amount = 0.5}), 0,
       "Enhanced at 50%"},
      {PhotoEdit({0, 0, 0.5, 1}, 0, 0, PhotoTone{.exposure = 0.1, .autoTone = true}), 0, "Enhanced, cropped"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describeEdit(c.edit, c.turns), c.line) << c.line;
}

TEST(PhotoEdit, TheSparkleMarksAnAutomaticEnhancementAndNothingElse) {
  const auto mark = [](const char* stored) { return PhotoEdit(editJson(stored)).icon(); };
  EXPECT_EQ(mark(R"({"tone": {"exposure": 0.2, "auto": true, "amount": 0.5}})"), EditMark::sparkle);
  // A crop or a brightness change beside the automatic tone is work done by hand, which is enough
  // to lose the sparkle.
  EXPECT_EQ(mark(R"({"crop": [0.1, 0, 1, 1], "tone": {"exposure": 0.2, "auto": true}})"), EditMark::sliders);
  EXPECT_EQ(mark(R"({"tone": {"exposure": 0.2}})"), EditMark::sliders);
  EXPECT_EQ(mark(R"({"brightness": 0.2, "tone": {"exposure": 0.2, "auto": true}})"), EditMark::sliders);
}

TEST(PhotoEdit, TheOutputIsTheCropOfTheStraightenedPicture) {
  EXPECT_EQ(rotatedInnerSize({4000, 3000}, 0), (PixelSizeF{4000, 3000}));
  // A picture without area gives an empty size instead of a division by zero or a negative side.
  EXPECT_EQ(rotatedInnerSize({0, 3000}, 10), (PixelSizeF{}));
  // At 45 degrees only the short sides hold the rectangle: a square of half the short side's diagonal.
  const PixelSizeF turned = rotatedInnerSize({4000, 3000}, 45);
  EXPECT_NEAR(turned.width, 1500 * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(turned.height, 1500 * std::sqrt(2.0), 1e-6);
  // A small angle: both sides touch; the rectangle keeps inside the turned picture.
  const PixelSizeF small = rotatedInnerSize({4000, 3000}, 5);
  EXPECT_LT(small.width, 4000);
  EXPECT_LT(small.height, 3000);
  EXPECT_GT(small.width, 3000);

  const StoredPhotoEdits edits;
  const auto halved = edits.fromJson(editJson(R"({"crop": [0.25, 0, 0.75, 0.5]})"));
  ASSERT_TRUE(halved);
  // The crop spans half of each side: 0.5 × 400 = 200 and 0.5 × 300 = 150.
  EXPECT_EQ(edits.outputSize(*halved, {400, 300}), (PixelSizeF{200, 150}));
  // The rectangle is measured from the centre of the picture, not from its corner: left is 0.25 ×
  // 400 - 200 = -100 and top is 0 × 300 - 150 = -150.
  const PixelRect rect = halved->outputRect({400, 300});
  EXPECT_EQ(rect.left, -100);
  EXPECT_EQ(rect.top, -150);
}

TEST(PhotoEdit, BrightnessMapsEveryChannelAlike) {
  const auto table = PhotoEdit({}, 0, 0.5, {}).brightnessTable();
  EXPECT_EQ(table[0], 10);  // 0.04 × 255
  // Gain and offset as in the matrix below: 128 × 1.175 + 10.2 = 160.6, rounded to 161. The same
  // sum for 255 exceeds the range and is clamped.
  EXPECT_EQ(table[128], 161);
  EXPECT_EQ(table[255], 255);
  EXPECT_EQ(PhotoEdit({}, 0, -1, {}).brightnessTable()[10], 0);
  const auto matrix = PhotoEdit({}, 0, 0.5, {}).brightnessMatrix();
  EXPECT_DOUBLE_EQ(matrix[0], 1.175);
  // Five entries to a row, the fifth being the offset in units of 0 to 255. Index 18 is the alpha
  // gain, which stays 1 so that brightness never touches transparency.
  EXPECT_DOUBLE_EQ(matrix[4], 10.2);
  EXPECT_EQ(matrix[18], 1);
}

TEST(PhotoEdit, LooksCarryToneAndBrightnessButNoFacesOrGeometry) {
  const PhotoTone enhanced{
      .exposure = 0.4, .faceLight = 0.6, .faces = {{0.1, 0.1, 0.2, 0.2}}, .autoTone = true, .amount = 0.5};
  const PhotoEdit source({0, 0, 0.5, 0.5}, 10, 0.3, enhanced);
  const auto look = CopiedLook::fromEdit(source);
  ASSERT_TRUE(look);
  // Crop and angle alone make no look, so there is nothing to copy.
  EXPECT_FALSE(CopiedLook::fromEdit(PhotoEdit({0, 0, 0.5, 0.5}, 10, 0, {})));
  EXPECT_FALSE(CopiedLook::fromEdit(std::nullopt));

  const PhotoEdit target({0.2, 0.2, 1, 1}, -3, 0, {});
  const PhotoEdit pasted = withTone(*look, target);
  EXPECT_EQ(pasted.crop(), target.crop());
  EXPECT_EQ(pasted.angle(), -3);
  EXPECT_EQ(pasted.brightness(), 0.3);
  // The automatic flag, its amount and the faces are gone, and exposure stays at 0.4: it is not
  // multiplied by the amount of 0.5. Without the flag the pasted tone counts as manual, while the
  // source's does not.
  EXPECT_EQ(pasted.tone(), (PhotoTone{.exposure = 0.4}));
  EXPECT_TRUE(hasManualTone(pasted));
  EXPECT_FALSE(hasManualTone(source));
  // Face light alone is the other photo's: nothing is left to paste.
  EXPECT_EQ(resolveAuto({PhotoTone{.faceLight = 1, .faces = {{0, 0, 1, 1}}}, 0}), PhotoTone{});
}

}  // namespace
}  // namespace ombrel::media
