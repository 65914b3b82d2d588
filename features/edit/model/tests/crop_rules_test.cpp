/*
 * Checks the arithmetic behind the crop tool: turning, snapping, fitting a ratio, finding the grip
 * under the pointer, placing the frame on screen and dragging. Crops are fractions of the frame
 * from 0 to 1, while pointer positions, tolerances and screen rectangles are in pixels. A shape's
 * ratio in pixels therefore has to be divided by the frame's own ratio before it can be applied to
 * a crop. The functions take values and return new ones, so the cases share no state and can run
 * in any order.
 */
#include "features/edit/model/crop_rules.h"

#include <gtest/gtest.h>

namespace ombrel::edit {
namespace {

// The tolerance of 1e-9 absorbs rounding from subtractions such as 1 - 0.9, yet is far finer than
// the 0.0001 snapping margin.
void expectCrop(const EditCrop& got, const EditCrop& want, const char* what) {
  EXPECT_NEAR(got.left, want.left, 1e-9) << what;
  EXPECT_NEAR(got.top, want.top, 1e-9) << what;
  EXPECT_NEAR(got.right, want.right, 1e-9) << what;
  EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
}

TEST(CropRules, TurningAndSnapping) {
  const EditCrop crop{0.1, 0.2, 0.5, 0.9};
  // One turn sends each side to the next: the new left is 1 - 0.9 = 0.1, the top is the old left
  // 0.1, the right is 1 - 0.2 = 0.8 and the bottom is the old right 0.5.
  expectCrop(turnCrop(crop, 1), {0.1, 0.1, 0.8, 0.5}, "one turn");
  expectCrop(turnCrop(crop, -1), turnCrop(crop, 3), "minus one is three");
  expectCrop(turnCrop(crop, 4), crop, "four turns");
  expectCrop(turnCrop(turnCrop(crop, 1), 3), crop, "and back");
  // Snapping needs a distance strictly below 0.0001: 0.00009 goes to 0, but 0.0001 stays where it
  // is, and the same holds at the far edge.
  expectCrop(snapCrop({0.00009, 0.0001, 0.99991, 0.9999}), {0, 0.0001, 1, 0.9999}, "snap");
}

TEST(CropRules, ShapeRatiosInCropUnits) {
  const PixelSizeF landscape{4000, 3000};
  EXPECT_FALSE(shapeRatio(CropShape::free, false, landscape));
  EXPECT_DOUBLE_EQ(*shapeRatio(CropShape::original, false, landscape), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(*shapeRatio(CropShape::fourThree, true, landscape), 0.75);
  EXPECT_DOUBLE_EQ(*shapeRatio(CropShape::sixteenNine, true, landscape), 9.0 / 16.0);
  // Square on a 4:3 frame is three quarters of the frame's width.
  EXPECT_DOUBLE_EQ(*cropRatio(CropShape::square, false, landscape, 0), 0.75);
  // The original shape has the frame's own ratio, so in crop units it is 1 whatever the pixel
  // size.
  EXPECT_DOUBLE_EQ(*cropRatio(CropShape::original, false, landscape, 0), 1);
  EXPECT_EQ(turnedSize(landscape, 1), (PixelSizeF{3000, 4000}));
}

TEST(CropRules, FittingARatioAroundTheCentre) {
  expectCrop(fitCropRatio({0, 0, 1, 1}, 2), {0, 0.25, 1, 0.75}, "wide");
  expectCrop(fitCropRatio({0, 0, 1, 1}, 0.5), {0.25, 0, 0.75, 1}, "tall");
  // The fit takes the largest size the frame allows, not the old crop's size. Around the centre
  // 0.8 a height of 0.5 would span 0.55 to 1.05, so it is shifted up by 0.05.
  expectCrop(fitCropRatio({0.6, 0.6, 1, 1}, 2), {0, 0.5, 1, 1}, "pushed back inside");
  // Straightening keeps the height where it fits and the centre.
  expectCrop(refitCropHeight({0.3, 0.3, 0.7, 0.7}, 1.5), {0.2, 0.3, 0.8, 0.7}, "height kept");
  // A height of 0.8 at ratio 2 would need a width of 1.6, so the width stops at 1 and the height
  // drops to 0.5 around the same centre.
  expectCrop(refitCropHeight({0, 0.1, 1, 0.9}, 2), {0, 0.25, 1, 0.75}, "too wide");
  expectCrop(refitCropHeight({0.2, 0, 0.8, 1}, 0.5), {0.25, 0, 0.75, 1}, "too tall");
}

TEST(CropRules, GripsUnderThePointer) {
  const ScreenRect crop{100, 100, 300, 200};
  struct Case {
    double x, y, tolerance;
    std::optional<CropGrip> grip;
  } cases[] = {
      {95, 150, 10, CropGrip{.left = true}},
      {305, 205, 10, CropGrip{.right = true, .bottom = true}},
      {200, 150, 10, kMoveGrip},
      {80, 150, 10, std::nullopt},
      {80, 150, 26, CropGrip{.left = true}},
      {200, 300, 26, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gripAt(crop, c.x, c.y, c.tolerance), c.grip) << c.x << "," << c.y;
  // A crop thinner than twice the tolerance gives neither side of that pair.
  EXPECT_EQ(gripAt({100, 100, 110, 200}, 105, 150, 10), kMoveGrip);
  // Sides are judged in pairs: the crop is 10 wide, so left and right are out, but it is 100 high
  // and top still answers.
  EXPECT_EQ(gripAt({100, 100, 110, 200}, 105, 100, 10), (CropGrip{.top = true}));
  EXPECT_FALSE(gripAt({100, 100, 100, 200}, 100, 150, 10)) << "an empty crop has no grips";
}

TEST(CropRules, FrameOnScreenFitsAndCentres) {
  // The picture is scaled up as well as down: 400 by 200 grows 2.5 times to 1000 by 500, leaving
  // 250 above and below.
  EXPECT_EQ(frameOnScreen({0, 0, 1000, 1000}, {400, 200}), (ScreenRect{0, 250, 1000, 750}));
  EXPECT_EQ(frameOnScreen({0, 0, 1000, 500}, {100, 100}), (ScreenRect{250, 0, 750, 500}));
  EXPECT_TRUE(frameOnScreen({0, 0, 0, 500}, {400, 300}).isEmpty());
  EXPECT_EQ(cropOnScreen({0, 0, 200, 100}, {0.5, 0.5, 1, 1}), (ScreenRect{100, 50, 200, 100}));
}

TEST(CropRules, DraggingMovesAndResizes) {
  const PixelSizeF frame{1000, 500};
  const EditCrop start{0.2, 0.2, 0.6, 0.6};
  // A move keeps the 0.4 by 0.4 size and limits the offset instead, so the crop stops at the right
  // and top edges without shrinking.
  expectCrop(dragCrop(start, kMoveGrip, 0.9, -0.5, frame, std::nullopt), {0.6, 0, 1, 0.4},
             "move stops at edges");
  expectCrop(dragCrop(start, {.left = true}, -0.5, 0, frame, std::nullopt), {0, 0.2, 0.6, 0.6}, "left edge");
  // The least size is 40 pixels (0.04 of 1000 wide, 0.08 of 500 high) or 2 %.
  expectCrop(dragCrop(start, {.right = true, .bottom = true}, -1, -1, frame, std::nullopt),
             {0.2, 0.2, 0.24, 0.28}, "least size");
  // Here 40 pixels would be just 0.004 of the width, so the 2 % limit is the larger and wins: 0.2
  // + 0.02 = 0.22.
  expectCrop(dragCrop(start, {.right = true}, -1, 0, {10000, 10000}, std::nullopt), {0.2, 0.2, 0.22, 0.6},
             "two per cent");
}

TEST(CropRules, DraggingWithARatioKeepsIt) {
  const PixelSizeF frame{1000, 1000};
  const EditCrop start{0.2, 0.2, 0.6, 0.6};
  // A corner dragged past the frame stops at the edge with the ratio kept.
  const EditCrop corner = dragCrop(start, {.right = true, .bottom = true}, 2, 2, frame, 2.0);
  // The right side has 0.8 of room, and ratio 2 then gives a height of 0.4, so the bottom ends at
  // 0.6 although the pointer went further.
  expectCrop(corner, {0.2, 0.2, 1, 0.6}, "corner at the edge");
  const EditCrop topLeft = dragCrop(start, {.left = true, .top = true}, 0.1, 0.1, frame, 1.0);
  expectCrop(topLeft, {0.3, 0.3, 0.6, 0.6}, "top-left corner anchored at bottom-right");
  // An edge resizes about the crop's centre on the other axis.
  expectCrop(dragCrop(start, {.bottom = true}, 0, 0.2, frame, 1.0), {0.1, 0.2, 0.7, 0.8}, "bottom edge");
  expectCrop(dragCrop(start, {.left = true}, -0.1, 0, frame, 1.0), {0.1, 0.15, 0.6, 0.65}, "left edge");
  // Its room is the nearer side of the centre.
  expectCrop(dragCrop({0.0, 0.2, 0.4, 0.6}, {.bottom = true}, 0, 0.5, frame, 1.0), {0, 0.2, 0.4, 0.6},
             "no room beside");
  // The least width holds the least height too.
  const EditCrop least = dragCrop(start, {.right = true, .bottom = true}, -1, -1, frame, 0.5);
  // The least width of 0.04 at ratio 0.5 makes the height 0.08, above its own least of 0.04.
  EXPECT_NEAR(least.bottom - least.top, 0.04 / 0.5 * 1.0, 1e-9);
}

}  // namespace
}  // namespace ombrel::edit
