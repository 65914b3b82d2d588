#include "features/edit/pictures/photo_toner.h"

#include <gtest/gtest.h>

#include "core_media/src/edit/tone_rendering.h"
#include "features/edit/pictures/rgba_image.h"

namespace ombrel::edit {
namespace {

TEST(RgbaImage, PixelsBecomeAnImageOfTheirColour) {
  const Bytes one{200, 100, 50, 128};
  const QImage image = rgbaToImage(one, 1, 1);
  ASSERT_EQ(image.size(), QSize(1, 1));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 100, 50, 128)) << "straight alpha, not premultiplied";
  EXPECT_EQ(imageToRgba(image), one);
  EXPECT_THROW(rgbaToImage(one, 2, 1), std::invalid_argument);
  EXPECT_THROW(rgbaToImage(Bytes(9, 0), 1, 2), std::invalid_argument);
  EXPECT_THROW(rgbaToImage({}, 0, 0), std::invalid_argument);
}

TEST(RgbaImage, TakenOverPixelsOutliveTheirFirstImage) {
  const Bytes pixels{200, 100, 50, 255, 10, 20, 30, 128};
  QImage copy;
  {
    const QImage image = rgbaIntoImage(pixels, 2, 1);
    EXPECT_EQ(image.format(), rgbaToImage(pixels, 2, 1).format());
    copy = image;
  }
  EXPECT_EQ(imageToRgba(copy), pixels) << "the last copy still holds the pixels";
  QImage written = copy;
  written.setPixelColor(0, 0, Qt::black);
  EXPECT_EQ(imageToRgba(copy), pixels) << "a write goes to the writer's own copy";
  EXPECT_THROW(rgbaIntoImage(pixels, 3, 1), std::invalid_argument);
  EXPECT_THROW(rgbaIntoImage({}, 0, 0), std::invalid_argument);
}

TEST(PhotoToner, AThumbnailIsTonedAsTheRenderTonesIt) {
  QImage thumb(40, 30, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      thumb.setPixelColor(x, y, QColor(x * 6, 80 + y, 200 - x * 2));
  const media::PhotoEdit edit({}, 0, 0, media::PhotoTone{.exposure = 0.4, .warmth = 0.3});
  const QImage toned = tonedImage(thumb, edit, 4032);
  ASSERT_EQ(toned.size(), thumb.size());
  const Bytes expected = media::applyPhotoTone(imageToRgba(thumb), 40, 30, edit.tone());
  EXPECT_EQ(imageToRgba(toned), expected);
  EXPECT_GT(toned.pixelColor(5, 5).green(), thumb.pixelColor(5, 5).green());

  // A tone that draws nothing, or crop alone, leaves the picture as it is.
  EXPECT_EQ(tonedImage(thumb, media::PhotoEdit({0, 0, 0.5, 0.5}, 0, 0, {}), 0), thumb);
  EXPECT_TRUE(tonedImage(QImage(), edit, 0).isNull());
}

}  // namespace
}  // namespace ombrel::edit
