// The edited picture's cross-fade from one toned preview to the next, without a window; the harness's
// stepped animation clock runs the fade.
#include "features/edit/screens/edit_painters.h"

#include <gtest/gtest.h>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::edit::painters_test {

QImage filled(QColor colour) {
  QImage image(8, 6, QImage::Format_RGBA8888);
  image.fill(colour);
  return image;
}

TEST(EditPictureFade, ANewGenerationFadesInOverTheImageShownBefore) {
  ombrel::testing::UiHarness ui;
  EditPicture picture;
  const QImage a = filled(Qt::red), b = filled(Qt::green), c = filled(Qt::blue);
  picture.setToned(a);
  picture.settle();
  EXPECT_FALSE(picture.fading()) << "the first generation is shown as it is";
  EXPECT_EQ(picture.shownToned().cacheKey(), a.cacheKey());

  // Bindings give the image before the generation here; the fade is chosen once both are in.
  picture.setToned(b);
  picture.setGeneration(1);
  picture.settle();
  ASSERT_TRUE(picture.fading());
  EXPECT_EQ(picture.previousToned().cacheKey(), a.cacheKey());
  EXPECT_EQ(picture.fadeValue(), 0);

  // A second change during the fade starts from the image shown at that change.
  picture.setGeneration(2);
  picture.setToned(c);
  picture.settle();
  ASSERT_TRUE(picture.fading());
  EXPECT_EQ(picture.previousToned().cacheKey(), b.cacheKey());
  EXPECT_TRUE(ui.settleUntil([&] { return !picture.fading(); }));
  EXPECT_EQ(picture.fadeValue(), 1);
  EXPECT_EQ(picture.shownToned().cacheKey(), c.cacheKey());
}

TEST(EditPictureFade, SwapsAtOnceWithoutANewGenerationOrWithReducedMotion) {
  EditPicture picture;
  const QImage a = filled(Qt::red), b = filled(Qt::green), c = filled(Qt::blue);
  picture.setToned(a);
  picture.settle();
  // A knob drag: same generation.
  picture.setToned(b);
  picture.settle();
  EXPECT_FALSE(picture.fading());
  EXPECT_EQ(picture.shownToned().cacheKey(), b.cacheKey());

  picture.setReducedMotion(true);
  picture.setGeneration(1);
  picture.setToned(c);
  picture.settle();
  EXPECT_FALSE(picture.fading());
  EXPECT_EQ(picture.fadeValue(), 1);
  EXPECT_EQ(picture.shownToned().cacheKey(), c.cacheKey());
}

TEST(EditPictureFade, ToneTakenOffFadesTheLastImageOut) {
  ombrel::testing::UiHarness ui;
  EditPicture picture;
  const QImage a = filled(Qt::red);
  picture.setToned(a);
  picture.settle();
  picture.setGeneration(1);
  picture.setToned(QImage());
  picture.settle();
  EXPECT_TRUE(picture.fading());
  EXPECT_TRUE(picture.shownToned().isNull());
  EXPECT_EQ(picture.previousToned().cacheKey(), a.cacheKey());
  // Changes queue their own settling: nothing needs calling it from outside.
  picture.setGeneration(2);
  picture.setToned(a);
  EXPECT_TRUE(ui.settleUntil([&] { return picture.shownToned().cacheKey() == a.cacheKey(); }));
}

}  // namespace ombrel::edit::painters_test
