// The edited picture's cross-fade from one toned preview to the next, without a window; the harness's
// stepped animation clock runs the fade.
#include "features/edit/screens/edit_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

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

TEST(EditPicturePaint, AToneMadeAtTheDrawnSizeGoesOnPixelForPixel) {
  EditPicture picture;
  picture.setImage(filled(Qt::red));
  // Opaque and a colour a pixel, so any scaling or shift shows as a blend.
  QImage toned(4, 3, QImage::Format_RGBX8888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      toned.setPixelColor(x, y, QColor(x * 60, y * 100, 200));
  picture.setToned(toned);
  picture.settle();
  // The 8 x 6 picture drawn at half its size: 4 x 3 at (2, 1).
  picture.setFrame(QRectF(2, 1, 4, 3));
  auto paintAll = [&] {
    QImage out(8, 5, QImage::Format_RGBA8888);
    out.fill(Qt::black);
    QPainter painter(&out);
    picture.paint(&painter);
    return out;
  };
  const QImage out = paintAll();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(out.pixelColor(2 + x, 1 + y), toned.pixelColor(x, y)) << x << ", " << y;
  EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::black)) << "nothing outside the frame";
  EXPECT_EQ(out.pixelColor(6, 4), QColor(Qt::black));

  // Turned, it is scaled as before and still covers the frame without the untoned red.
  picture.setTurns(2);
  const QImage turned = paintAll();
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 6; ++x)
      EXPECT_LT(turned.pixelColor(x, y).red(), 200) << x << ", " << y;
  EXPECT_EQ(turned.pixelColor(0, 0), QColor(Qt::black));
}

}  // namespace ombrel::edit::painters_test
