/*
 * Drives the editing state the way the edit screen does: open from a stored edit, change the
 * current step, undo, redo and produce the edit to store. The history keeps whole steps, so undo
 * brings back crop, tone, look and shape together. Continuous setters such as setBrightness record
 * nothing themselves, and remember() has to come before the first of them, while one-off actions
 * such as applyAuto or pasteLook record their own step. Several actions return a notice text, and
 * an empty one means there is nothing to tell, not that something changed.
 */
#include "features/edit/model/editing_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::edit {
namespace {

const PixelSizeF kLandscape{4000, 3000};

// An automatic tone at full strength. The cases scale it down and check that the unscaled values
// can still be reached.
media::PhotoTone stateAutoFull() {
  media::PhotoTone t;
  t.exposure = 0.5;
  t.contrast = 0.2;
  t.denoise = 0.3;
  t.autoTone = true;
  return t;
}

TEST(EditingState, OpensFromTheStoredEditWithItsCropTurned) {
  media::PhotoTone tone = stateAutoFull().scaled(0.5);
  const media::PhotoEdit edit({0.1, 0.2, 0.5, 0.9}, 3, 0.25, tone);
  const EditingState state(edit, 5, kLandscape);
  // Five quarter turns count as one, because turns are kept modulo 4.
  EXPECT_EQ(state.step().turns, 1);
  EXPECT_EQ(state.step().crop, turnCrop({0.1, 0.2, 0.5, 0.9}, 1));
  EXPECT_EQ(state.step().angle, 3);
  EXPECT_EQ(state.step().brightness, 0.25);
  ASSERT_TRUE(state.isAuto());
  // The stored tone holds exposure at half strength, 0.25. Opening works the full 0.5 back out, so
  // the strength can be raised again later.
  EXPECT_EQ(state.step().autoFull->exposure, 0.5);
  EXPECT_EQ(state.step().autoFull->amount, 1);
  // Stored back, the crop belongs to the unturned picture again.
  const EditCrop stored = state.editToStore().crop();
  EXPECT_NEAR(stored.left, 0.1, 1e-12);
  EXPECT_NEAR(stored.top, 0.2, 1e-12);
  EXPECT_NEAR(stored.right, 0.5, 1e-12);
  EXPECT_NEAR(stored.bottom, 0.9, 1e-12);
  // No stored edit and no turns is the starting point that counts as unchanged.
  EXPECT_TRUE(EditingState(std::nullopt, 0, kLandscape).isPristine());
}

TEST(EditingState, HistoryKeepsTwoHundredStepsAndDragsAreOneStep) {
  EditingState state(std::nullopt, 0, kLandscape);
  // Each pass records the value before its change, so the snapshots run from 0 to 0.200. The limit
  // of 200 drops the oldest, 0, and the last undo lands on 0.001.
  for (int i = 1; i <= 201; ++i) {
    state.remember();
    state.setBrightness(i / 1000.0);
  }
  int undone = 0;
  while (state.undo())
    ++undone;
  EXPECT_EQ(undone, 200);
  EXPECT_EQ(state.step().brightness, 0.001) << "the first step is gone";

  EditingState drag(std::nullopt, 0, kLandscape);
  // One snapshot before the fifty changes makes them a single step. Recording inside the setter
  // would fill the history with positions of the slider.
  drag.remember();  // the drag's start
  for (int i = 1; i <= 50; ++i)
    drag.setBrightness(i / 100.0);
  EXPECT_EQ(drag.history().pastSize(), 1u);
  // The same drag again from where the last one ended is recorded; a repeat that changed nothing is not.
  drag.remember();
  // The step equals the one just recorded, so this call adds nothing. Otherwise a click without a
  // change would cost the user an undo that does nothing.
  drag.remember();
  EXPECT_EQ(drag.history().pastSize(), 2u);
  drag.undo();
  drag.undo();
  EXPECT_EQ(drag.step().brightness, 0);
  // Redo has to be available first, or the check after the new change would prove nothing.
  EXPECT_TRUE(drag.history().canRedo());
  drag.remember();
  drag.setKnob(ToneKnob::contrast, 0.3);
  EXPECT_FALSE(drag.history().canRedo()) << "a new change after undo clears redo";
  drag.undo();
  EXPECT_TRUE(drag.redo());
  EXPECT_EQ(drag.step().tone.contrast, 0.3);
}

TEST(EditingState, UndoRestoresTheWholeContext) {
  EditingState state(std::nullopt, 0, kLandscape);
  state.applyAuto(stateAutoFull(), true, 1);
  state.chooseShape(CropShape::square);
  const EditStep before = state.step();
  // Three changes follow but two undos have to take them back, so choosing a look and then setting
  // its strength must add just one step between them and not two.
  state.pickLook(EditLook::noir);
  state.setLookStrength(0.3);
  state.rotate();
  state.undo();
  state.undo();
  EXPECT_EQ(state.step(), before);
  EXPECT_TRUE(state.isAuto());
  EXPECT_EQ(state.step().shape, CropShape::square);
}

TEST(EditingState, ResetAndPristine) {
  struct Case {
    media::PhotoEdit edit;
    int turns;
    bool pristine;
  } cases[] = {
      {media::PhotoEdit({0.00005, 0, 0.99995, 1}, 0, 0, {}), 0, true},
      {media::PhotoEdit({0.001, 0, 1, 1}, 0, 0, {}), 0, false},
      {media::PhotoEdit({}, 0, 0, {}), 1, false},
      {media::PhotoEdit({}, 0.5, 0, {}), 0, false},
      {media::PhotoEdit({}, 0, 0, media::PhotoTone{.sharpen = 0.2}), 0, false},
  };
  for (const auto& c : cases) {
    EditingState state(c.edit, c.turns, kLandscape);
    EXPECT_EQ(state.isPristine(), c.pristine) << c.edit;
    state.reset();
    EXPECT_TRUE(state.isPristine());
  }
  EditingState state(media::PhotoEdit({}, 0, 0.2, {}), 0, kLandscape);
  state.chooseShape(CropShape::fourThree);
  state.pickLook(EditLook::warm);
  state.setLookStrength(0.4);
  const bool portrait = state.step().portrait;
  state.reset();
  EXPECT_EQ(state.step().shape, CropShape::free);
  EXPECT_FALSE(state.step().look);
  // The strength is a setting for the next look rather than part of the picture's edit, so reset
  // leaves it alone, as it does the portrait flag.
  EXPECT_EQ(state.step().lookStrength, 0.4) << "kept";
  EXPECT_EQ(state.step().portrait, portrait);
  // Reset records a step, so one undo brings the brightness back.
  EXPECT_TRUE(state.undo());
  EXPECT_EQ(state.step().brightness, 0.2);
  // Only brightness and tone count as edits to compare.
  EXPECT_FALSE(EditingState(media::PhotoEdit({0.1, 0, 1, 1}, 4, 0, {}), 1, kLandscape).hasEdits());
  EXPECT_TRUE(EditingState(media::PhotoEdit({}, 0, -0.1, {}), 0, kLandscape).hasEdits());
}

TEST(EditingState, ToneInvariants) {
  EditingState state(std::nullopt, 0, kLandscape);
  EXPECT_EQ(state.applyAuto(stateAutoFull(), true, 1), "");
  state.setStrength(0.4);
  EXPECT_TRUE(state.isAuto());
  // The strength scales the full tone and not the current one, so moving the slider repeatedly
  // does not compound: exposure is 0.5 times 0.4, which is 0.2.
  EXPECT_EQ(state.step().tone, stateAutoFull().scaled(0.4));
  EXPECT_NEAR(state.step().tone.exposure, 0.2, 1e-12);

  // A knob after Enhance keeps the scaled values as hand-set ones.
  state.setKnob(ToneKnob::contrast, 0.5);
  EXPECT_FALSE(state.isAuto());
  EXPECT_FALSE(state.step().autoFull);
  EXPECT_NEAR(state.step().tone.exposure, 0.2, 1e-12);
  // The values already contain the strength of 0.4, so the amount goes back to 1. Once a knob is
  // hand-set there is no full tone left to scale.
  EXPECT_EQ(state.step().tone.amount, 1);

  // A look on an automatic tone, then None, gives the automatic tone back.
  EditingState looks(std::nullopt, 0, kLandscape);
  looks.applyAuto(stateAutoFull(), true, 0.5);
  const media::PhotoTone automatic = looks.step().tone;
  looks.pickLook(EditLook::vivid);
  EXPECT_FALSE(looks.isAuto());
  EXPECT_EQ(looks.step().tone, applyLook(EditLook::vivid, automatic));
  looks.setLookStrength(0.5);
  // The look is computed again from the tone that was there before it, so changing its strength
  // does not stack the look on itself.
  EXPECT_EQ(looks.step().tone, applyLook(EditLook::vivid, automatic, 0.5));
  looks.pickLook(std::nullopt);
  EXPECT_EQ(looks.step().tone, automatic);
  EXPECT_TRUE(looks.isAuto());
  EXPECT_EQ(looks.step().autoFull, automatic.bakeAmount());

  // Taking the automatic tone off clears every field, as one step.
  looks.takeAutoOff();
  EXPECT_TRUE(looks.step().tone.isNone());
  looks.undo();
  // One undo returns to an automatic tone, not just to its values.
  EXPECT_TRUE(looks.isAuto());
}

TEST(EditingState, AutomaticResultsAndDenoise) {
  EditingState state(std::nullopt, 0, kLandscape);
  // Sharpening alone does not count as something to enhance, so the notice is given and the tone
  // is not applied.
  EXPECT_EQ(state.applyAuto(media::PhotoTone{.sharpen = 0.3, .autoTone = true}, true, 1),
            notice::kNeedsNoEnhancing);
  // The second argument says whether denoise may be used. Without it this tone has nothing left.
  EXPECT_EQ(state.applyAuto(media::PhotoTone{.denoise = 0.3, .autoTone = true}, false, 1),
            notice::kNeedsNoEnhancing)
      << "denoise off leaves nothing";
  EXPECT_EQ(state.applyAuto(std::nullopt, true, 1), "") << "a failure shows its own error";
  EXPECT_FALSE(state.isAuto());
  // None of the three calls changed the photo, so none may leave a step behind.
  EXPECT_EQ(state.history().pastSize(), 0u);

  state.applyAuto(stateAutoFull(), true, 0.5);
  state.dropAutoDenoise();
  // Denoise has to go from the full tone as well as the scaled one, or the next strength change
  // would bring it back.
  EXPECT_EQ(state.step().autoFull->denoise, 0);
  EXPECT_EQ(state.step().tone.denoise, 0);
  EXPECT_EQ(state.step().tone.amount, 0.5);
  const size_t steps = state.history().pastSize();
  state.dropAutoDenoise();
  EXPECT_EQ(state.history().pastSize(), steps) << "nothing to drop, no step";

  EXPECT_EQ(enhanceStrengthOf(std::nullopt), 1);
  // A missing, zero or negative stored strength falls back to full strength. Zero would make
  // Enhance appear to do nothing.
  EXPECT_EQ(enhanceStrengthOf(0), 1);
  EXPECT_EQ(enhanceStrengthOf(-2), 1);
  EXPECT_EQ(enhanceStrengthOf(0.4), 0.4);
}

TEST(EditingState, FacesKnobTakesThePhotosFaces) {
  EditingState state(std::nullopt, 0, kLandscape);
  std::vector<media::FaceBox> faces;
  for (int i = 0; i < 10; ++i)
    faces.push_back({0.05 * i, 0.1, 0.01 * (i + 1), 0.1});
  state.setFaces(faces);
  // Handing over the faces does not touch the tone. They enter it when the faces knob is set, cut
  // down by limitFaces.
  EXPECT_EQ(knobValue(state.step().tone, ToneKnob::faces), 0);
  state.setKnob(ToneKnob::faces, 0.4);
  EXPECT_EQ(state.step().tone.faces, media::PhotoTone::limitFaces(faces));
  EXPECT_EQ(knobValue(state.step().tone, ToneKnob::faces), 0.4);
}

TEST(EditingState, CopyAndPaste) {
  EditingState empty(std::nullopt, 0, kLandscape);
  // A photo without adjustments has nothing to copy, and pasting without a copy gives a notice and
  // records no step.
  EXPECT_FALSE(empty.copyLook());
  EXPECT_EQ(empty.pasteLook(std::nullopt), notice::kCopyFirst);
  EXPECT_EQ(empty.history().pastSize(), 0u);

  media::PhotoTone automatic = stateAutoFull().scaled(0.5);
  automatic.faces = {{0.1, 0.1, 0.3, 0.3}};
  automatic.faceLight = 0.4;
  EditingState source(media::PhotoEdit({0.1, 0.1, 0.9, 0.9}, 5, 0.3, automatic), 0, kLandscape);
  const auto copied = source.copyLook();
  ASSERT_TRUE(copied);
  EditingState target(media::PhotoEdit({0.2, 0.2, 0.8, 0.8}, 2, 0, {}), 0, kLandscape);
  EXPECT_EQ(target.pasteLook(copied), "");
  EXPECT_EQ(target.step().brightness, 0.3);
  // Pasting turns the automatic tone into fixed values and leaves out the faces, because those
  // boxes belong to the source photo.
  EXPECT_EQ(target.step().tone, media::resolveAuto(*copied));
  EXPECT_TRUE(target.step().tone.faces.empty());
  EXPECT_FALSE(target.isAuto());
  EXPECT_EQ(target.step().angle, 2) << "crop and angle stay";
  EXPECT_EQ(target.step().crop, (EditCrop{0.2, 0.2, 0.8, 0.8}));
  target.undo();
  EXPECT_EQ(target.step().brightness, 0);
}

// Fills a 40 by 30 preview with one opaque colour, so the result does not depend on which pixels
// are read. The point is given in the coordinates of the 4000 by 3000 picture. A look is put on
// first, to show that the pick sets warmth and tint and does not add to them.
media::PhotoTone stateGreyPick(uint8_t r, uint8_t g, uint8_t b, std::string_view* message) {
  const int w = 40, h = 30;
  Bytes rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  EditingState state(std::nullopt, 0, kLandscape);
  state.pickLook(EditLook::warm);
  *message = state.pickGrey(2000, 1500, kLandscape, ByteView(rgba), w, h);
  return state.step().tone;
}

TEST(EditingState, GreyPoints) {
  std::string_view message;
  stateGreyPick(5, 5, 5, &message);
  EXPECT_EQ(message, notice::kTooDark);
  stateGreyPick(250, 251, 252, &message);
  EXPECT_EQ(message, notice::kWhiteAlready);
  const media::PhotoTone t = stateGreyPick(180, 150, 120, &message);
  EXPECT_EQ(message, "");
  const GreyShift shift = greyShiftOf(180 / 255.0, 150 / 255.0, 120 / 255.0);
  EXPECT_EQ(t.warmth, shift.warmth);
  EXPECT_EQ(t.tint, shift.tint);
  EXPECT_LT(shift.warmth, 0) << "a warm spot is cooled";
  // The maths on its own: a = ln(G/R), b = ln(G/B).
  const double a = std::log(0.5 / 0.6), b = std::log(0.5 / 0.4);
  // With these numbers a is about -0.182 and b about 0.223, so the warmth would be -1.126 and is
  // limited to -1.
  const double warmth = (a - b) / 0.36;
  EXPECT_NEAR(greyShiftOf(0.6, 0.5, 0.4).warmth, std::max(warmth, -1.0), 1e-12);
  // Red of 0 would make the logarithm infinite. A floor keeps it finite, and the large result is
  // then limited to 1.
  EXPECT_EQ(greyShiftOf(0, 0.5, 0.5).warmth, 1) << "floored and clamped";
  // Broken pixels or sizes read nothing.
  EditingState state(std::nullopt, 0, kLandscape);
  EXPECT_EQ(state.pickGrey(1, 1, kLandscape, ByteView(), 40, 30), "");
  EXPECT_EQ(state.pickGrey(1, 1, {0, 0}, ByteView(), 0, 0), "");
  // Pixels that cannot be read must leave the history alone, although the empty notice looks like
  // that of a successful pick.
  EXPECT_EQ(state.history().pastSize(), 0u);
}

TEST(EditingState, ShapesTurnsAndStraightening) {
  EditingState state(std::nullopt, 0, PixelSizeF{3000, 4000});
  state.chooseShape(CropShape::fourThree);
  EXPECT_TRUE(state.step().portrait) << "a portrait photo takes 3:4";
  // In crop units the ratio is 3:4 divided by the frame's 3:4, so the crop can fill the photo.
  EXPECT_NEAR(*state.currentCropRatio(), 1, 1e-12);
  // Choosing the shape that is already chosen flips its orientation.
  state.chooseShape(CropShape::fourThree);
  EXPECT_FALSE(state.step().portrait);
  const EditCrop before = state.step().crop;
  state.chooseShape(CropShape::free);
  EXPECT_EQ(state.step().crop, before) << "free leaves the crop";

  EditingState wide(std::nullopt, 0, kLandscape);
  wide.chooseShape(CropShape::sixteenNine);
  EXPECT_FALSE(wide.step().portrait);
  const EditCrop crop = wide.step().crop;
  wide.rotate();
  // The picture now stands upright, so 16:9 has to become 9:16 for the same part of the photo to
  // stay selected.
  EXPECT_TRUE(wide.step().portrait);
  EXPECT_EQ(wide.step().crop, turnCrop(crop, 1));
  for (int i = 0; i < 3; ++i)
    wide.rotate();
  EXPECT_EQ(wide.step().crop, crop);

  // Straightening with a fixed shape keeps the centre and the height where it fits.
  EditingState square(std::nullopt, 0, kLandscape);
  square.chooseShape(CropShape::square);
  const double height = square.step().crop.bottom - square.step().crop.top;
  square.setAngle(10);
  const EditCrop c = square.step().crop;
  EXPECT_NEAR(c.bottom - c.top, height, 1e-12);
  EXPECT_NEAR((c.left + c.right) / 2, 0.5, 1e-12);
  // The ratio is read after straightening, so the crop has to match the one that holds at the new
  // angle.
  EXPECT_NEAR((c.right - c.left) / (c.bottom - c.top), *square.currentCropRatio(), 1e-12);

  EXPECT_EQ(square.applyLevel(std::nullopt), notice::kNoLevel);
  const size_t steps = square.history().pastSize();
  // The level found is 0.04 degrees from the current angle of 10, too little to act on, so no step
  // is recorded.
  EXPECT_EQ(square.applyLevel(10.04), notice::kLevelAlready);
  EXPECT_EQ(square.history().pastSize(), steps);
  EXPECT_EQ(square.applyLevel(60), "");
  // A level of 60 degrees is limited to 45, the end of the straighten range.
  EXPECT_EQ(square.step().angle, 45);
}

TEST(EditingState, ACropDragIsOneStep) {
  EditingState state(std::nullopt, 0, kLandscape);
  const ScreenRect frame{0, 0, 400, 300};
  EXPECT_FALSE(state.beginCropDrag(frame, 200, 400, kMouseGripTolerance)) << "no grip, no step";
  ASSERT_TRUE(state.beginCropDrag(frame, 400, 300, kMouseGripTolerance));
  // Each update carries the movement since the last one. Ten of them add up to -100 of 400 pixels,
  // or -0.25, and -60 of 300, or -0.2.
  for (int i = 0; i < 10; ++i)
    state.updateCropDrag(-10, -6);
  state.endCropDrag();
  EXPECT_NEAR(state.step().crop.right, 0.75, 1e-12);
  EXPECT_NEAR(state.step().crop.bottom, 0.8, 1e-12);
  EXPECT_EQ(state.history().pastSize(), 1u);
  state.undo();
  EXPECT_EQ(state.step().crop, EditCrop{});
}

}  // namespace
}  // namespace ombrel::edit
