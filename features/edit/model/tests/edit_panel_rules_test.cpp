// The edit screen's panel texts, opening rules, cursors and the hold that compares with the original.
#include <gtest/gtest.h>

#include "features/edit/model/edit_panel_rules.h"
#include "testing/src/scoped_locale.h"

namespace ombrel::edit::panel_test {

// A sign is shown for knobs whose range goes below zero, as the minimum of -1 tells. Rounding
// comes before the sign, so 0.004 becomes a bare 0 and not +0 or -0.
TEST(EditPanelRules, ValueTexts) {
  struct Case {
    double value;
    double minimum;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{{0.12, -1, "+12"},
                                                   {-0.05, -1, "-5"},
                                                   {0.004, -1, "0"},
                                                   {-0.004, -1, "0"},
                                                   {0.3, 0, "30"},
                                                   {1, 0, "100"}})
    EXPECT_EQ(knobValueText(c.value, c.minimum), c.text) << c.value;
  EXPECT_EQ(percentText(0.4), "40%");
  // Half a per cent rounds up, not down to 0%.
  EXPECT_EQ(percentText(0.005), "1%");
  EXPECT_EQ(angleText(1.54), "+1.5°");
  EXPECT_EQ(angleText(-12), "-12.0°");
  // An angle that rounds to zero loses both sign and decimal, unlike -12, which keeps its .0.
  EXPECT_EQ(angleText(0.04), "0°");
  EXPECT_EQ(rowDivisions(-1), 200);
  EXPECT_EQ(rowDivisions(0), 100);
  // There are 100 divisions for each unit of the range, so 90 degrees give 9000 and one division
  // is 0.01 of a degree.
  EXPECT_EQ(rowDivisions(-45, 45), 9000);
}

// The straighten angle keeps its point where the process locale writes a decimal comma.
TEST(EditPanelRules, AngleTextUnderAGermanLocale) {
  // The value -0.25 lies exactly between two tenths and must round away from zero, to -0.3. The
  // value 44.96 carries over into the whole part and still keeps its decimal.
  const std::pair<double, const char*> cases[] = {
      {1.54, "+1.5°"}, {-12, "-12.0°"}, {0.04, "0°"}, {-0.25, "-0.3°"}, {44.96, "+45.0°"}};
  ::ombrel::testing::ScopedGermanLocale german;
  // This stops the test when the locale is absent. Going on under a decimal point locale would
  // pass without proving anything.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (auto [degrees, text] : cases)
    EXPECT_EQ(angleText(degrees), text) << degrees;
}

// The table's order has to match the enum's values, so a knob inserted in one without the other
// fails here.
TEST(EditPanelRules, KnobsInTheirOrder) {
  ASSERT_EQ(allKnobFacts().size(), 15u);
  for (size_t i = 0; i < allKnobFacts().size(); ++i)
    EXPECT_EQ(size_t(allKnobFacts()[i].knob), i);
  EXPECT_EQ(knobFacts(ToneKnob::faces).label, "Faces");
  EXPECT_EQ(knobFacts(ToneKnob::faces).minimum, 0);
  EXPECT_EQ(knobFacts(ToneKnob::sharpen).minimum, 0);
  EXPECT_EQ(knobFacts(ToneKnob::sky).minimum, -1);
}

TEST(EditPanelRules, ShapeChipsTurnUprightOnlyWhenChosen) {
  EXPECT_EQ(shapeLabel(CropShape::fourThree, CropShape::fourThree, true), "3:4");
  // The photo's portrait flag is set here too, but the chip is not the chosen one and keeps its
  // upright name unturned.
  EXPECT_EQ(shapeLabel(CropShape::fourThree, CropShape::free, true), "4:3");
  EXPECT_EQ(shapeLabel(CropShape::sixteenNine, CropShape::sixteenNine, true), "9:16");
  EXPECT_EQ(shapeLabel(CropShape::sixteenNine, CropShape::sixteenNine, false), "16:9");
  EXPECT_EQ(shapeLabel(CropShape::square, CropShape::square, true), "Square");
}

// Each variant differs from an openable photo in one field, so a wrong verdict points to that
// field. An image with a duration counts as moving and is refused like a video.
TEST(EditPanelRules, OnlyStillImagesOfKnownVersionsOpen) {
  struct Case {
    OpenFacts facts;
    OpenVerdict verdict;
  };
  const OpenFacts photo{.found = true, .mime = "image/jpeg", .metaKnown = true};
  OpenFacts pending = photo, video = photo, moving = photo, text = photo, newer = photo, unknown = photo;
  pending.pending = true;
  video.mime = "video/mp4";
  moving.hasDuration = true;
  text.mime = "application/pdf";
  newer.editTooNew = true;
  // Metadata that is not understood gives the same verdict as an edit from a newer version,
  // because the photo itself was found.
  unknown.metaKnown = false;
  for (const Case& c : std::initializer_list<Case>{{photo, OpenVerdict::open},
                                                   {OpenFacts{}, OpenVerdict::nothing},
                                                   {pending, OpenVerdict::nothing},
                                                   {video, OpenVerdict::nothing},
                                                   {moving, OpenVerdict::nothing},
                                                   {text, OpenVerdict::nothing},
                                                   {newer, OpenVerdict::tooNew},
                                                   {unknown, OpenVerdict::tooNew}})
    EXPECT_EQ(openVerdict(c.facts), c.verdict) << c.facts.mime;
}

TEST(EditPanelRules, BadgesAndCursors) {
  // When several states hold at once the first wins: the original view, then grey picking, then
  // enhancing.
  EXPECT_EQ(centreBadge(true, true, true), "Original");
  EXPECT_EQ(centreBadge(false, true, true), "Pick a spot that should be grey");
  EXPECT_EQ(centreBadge(false, false, true), "Enhancing…");
  EXPECT_EQ(centreBadge(false, false, false), "");
  EXPECT_EQ(cursorFor(std::nullopt), CropCursor::none);
  EXPECT_EQ(cursorFor(kMoveGrip), CropCursor::move);
  // Opposite corners stretch along the same diagonal, so top-left and bottom-right share one
  // cursor.
  EXPECT_EQ(cursorFor(CropGrip{.left = true, .top = true}), CropCursor::diagonalDown);
  EXPECT_EQ(cursorFor(CropGrip{.right = true, .bottom = true}), CropCursor::diagonalDown);
  EXPECT_EQ(cursorFor(CropGrip{.top = true, .right = true}), CropCursor::diagonalUp);
  EXPECT_EQ(cursorFor(CropGrip{.right = true}), CropCursor::horizontal);
  EXPECT_EQ(cursorFor(CropGrip{.bottom = true}), CropCursor::vertical);
  EXPECT_EQ(gripTolerance(false), 10);
  EXPECT_EQ(gripTolerance(true), 26);
  // At 600 the result is three tenths of the height. The same share would give 90 at 300 and 600
  // at 2000, but the expected heights there are 120 and 280.
  EXPECT_EQ(narrowToolHeight(300), 120);
  EXPECT_EQ(narrowToolHeight(600), 180);
  EXPECT_EQ(narrowToolHeight(2000), 280);
}

// A press has to meet three conditions to start a hold: the primary button alone, edits to compare
// and no grey picking. The first three calls break one each.
TEST(EditPanelRules, AHoldEndsPastEighteenPixels) {
  PressHold hold;
  EXPECT_FALSE(hold.press(0, 0, true, false, false)) << "a crop-only edit has nothing to compare";
  EXPECT_FALSE(hold.press(0, 0, true, true, true)) << "picking a grey point";
  EXPECT_FALSE(hold.press(0, 0, false, true, false)) << "not the primary button alone";
  ASSERT_TRUE(hold.press(10, 10, true, true, false));
  EXPECT_FALSE(hold.move(28, 10)) << "18 pixels still hold";
  // The distance is measured from the press at 10, so 28 is 18 pixels away and 29 is 19. The call
  // returns true at the moment the hold ends, and later moves return false.
  EXPECT_TRUE(hold.move(29, 10));
  EXPECT_FALSE(hold.waiting());
  EXPECT_FALSE(hold.move(80, 80)) << "nothing left to end";
}

TEST(EditPanelRules, SplitLineSteps) {
  EXPECT_EQ(splitValueText(0.5), "50%");
  EXPECT_EQ(splitValueText(1.3), "100%");
  // A step is 0.1 and the result stays between 0 and 1, so 0.95 goes to 1 and not to 1.05.
  EXPECT_DOUBLE_EQ(splitStepped(0.95, true), 1);
  EXPECT_DOUBLE_EQ(splitStepped(0.05, false), 0);
  EXPECT_DOUBLE_EQ(splitStepped(0.5, true), 0.6);
}

}  // namespace ombrel::edit::panel_test
