/*
 * Holds tonedImage to the pixels that the media tone functions compute for the same straight RGBA,
 * and checks the conversions between Bytes and QImage that the comparison rests on. The toning
 * tests build a picture, read it through imageToRgba, compute the expected bytes with
 * applyPhotoTone or applyToneAndDetail, and compare them with the toned result. Buffer addresses
 * and copies made beforehand show when pixels are reused and when the caller's picture must stay
 * as it was.
 */
#include "features/edit/pictures/photo_toner.h"

#include <gtest/gtest.h>

#include "core_media/src/edit/photo_detail.h"
#include "core_media/src/edit/tone_rendering.h"
#include "features/edit/pictures/rgba_image.h"
#include "features/edit/pictures/toned_preview.h"

namespace ombrel::edit {
namespace {

TEST(RgbaImage, PixelsBecomeAnImageOfTheirColour) {
  const Bytes one{200, 100, 50, 128};
  const QImage image = rgbaToImage(one, 1, 1);
  ASSERT_EQ(image.size(), QSize(1, 1));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 100, 50, 128)) << "straight alpha, not premultiplied";
  EXPECT_EQ(imageToRgba(image), one);
  EXPECT_THROW(rgbaToImage(one, 2, 1), std::invalid_argument);
  // Two pixels need 8 bytes, so 9 is refused as well: the length must match exactly, not just
  // suffice.
  EXPECT_THROW(rgbaToImage(Bytes(9, 0), 1, 2), std::invalid_argument);
  EXPECT_THROW(rgbaToImage({}, 0, 0), std::invalid_argument);
}

TEST(RgbaImage, TakenOverPixelsOutliveTheirFirstImage) {
  const Bytes pixels{200, 100, 50, 255, 10, 20, 30, 128};
  // Declared outside the block so that it outlives the image it was copied from; QImage copies
  // share one buffer, which must live until the last of them goes.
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
  // The tone sets neither denoise nor sharpen, so the expected pixels need no scale even though an
  // original side of 4032 is passed above.
  const Bytes expected = media::applyPhotoTone(imageToRgba(thumb), 40, 30, edit.tone());
  EXPECT_EQ(imageToRgba(toned), expected);
  // Exposure has to show: the equality before it would also hold if neither path changed a pixel.
  EXPECT_GT(toned.pixelColor(5, 5).green(), thumb.pixelColor(5, 5).green());

  // A tone that draws nothing, or crop alone, leaves the picture as it is.
  EXPECT_EQ(tonedImage(thumb, media::PhotoEdit({0, 0, 0.5, 0.5}, 0, 0, {}), 0), thumb);
  EXPECT_TRUE(tonedImage(QImage(), edit, 0).isNull());
}

// Whatever kind of picture comes (opaque in either 32-bit format, half transparent, another format), it is
// toned as the render tones its straight pixels and comes back premultiplied, the picture given untouched.
TEST(PhotoToner, EveryKindOfPictureTonesAlike) {
  const media::PhotoEdit edit({}, 0, 0, media::PhotoTone{.exposure = 0.3, .contrast = 0.2, .vibrance = 0.4});
  struct Case {
    const char* name;
    QImage::Format format;
    int alpha;
  } cases[] = {
      {"a decoded thumbnail", QImage::Format_ARGB32_Premultiplied, 255},
      {"an opaque picture without alpha", QImage::Format_RGB32, 255},
      {"a half-transparent picture", QImage::Format_ARGB32_Premultiplied, 128},
      {"another format", QImage::Format_RGB888, 255},
      {"a thumbnail decoded to be toned", QImage::Format_RGBX8888, 255},
      {"opaque RGBA", QImage::Format_RGBA8888, 255},
      {"half-transparent RGBA", QImage::Format_RGBA8888, 128},
      {"half-transparent premultiplied RGBA", QImage::Format_RGBA8888_Premultiplied, 128},
  };
  for (const auto& c : cases) {
    QImage picture(24, 16, c.format);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        picture.setPixelColor(x, y, QColor(x * 10, 60 + y * 5, 180 - x * 4, c.alpha));
    // copy() duplicates the pixels, where plain assignment would share them and a write straight
    // into the buffer would change both sides of the check at the end.
    const QImage before = picture.copy();
    const Bytes expected = media::applyPhotoTone(imageToRgba(before), 24, 16, edit.tone());
    const QImage toned = tonedImage(picture, edit, 0);
    ASSERT_EQ(toned.size(), QSize(24, 16)) << c.name;
    EXPECT_TRUE(toned.format() == QImage::Format_ARGB32_Premultiplied ||
                toned.format() == QImage::Format_RGBA8888_Premultiplied)
        << c.name;
    // Opaque pixels survive the way back to straight values unchanged, while at alpha 128 the
    // premultiplied channel has already lost precision, so there the stored values are compared
    // instead.
    if (c.alpha == 255) {
      EXPECT_EQ(imageToRgba(toned), expected) << c.name;
    } else {
      // Premultiplied once: the toned channel times alpha / 255.
      const QRgb shown = toned.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(5, 5);
      const size_t at = (5 * 24 + 5) * 4;
      EXPECT_EQ(qRed(shown), expected[at] * 128 / 255) << c.name;
      EXPECT_EQ(qAlpha(shown), 128) << c.name;
    }
    EXPECT_EQ(picture, before) << c.name << ": the picture given is untouched";
  }
  // A toned picture outlives the pixels it was made from, and a write to a copy leaves it as it is.
  QImage copy;
  {
    QImage source(8, 8, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(90, 120, 150));
    copy = tonedImage(source, edit, 0);
  }
  const QColor kept = copy.pixelColor(3, 3);
  QImage written = copy;
  written.setPixelColor(3, 3, Qt::black);
  EXPECT_EQ(copy.pixelColor(3, 3), kept);
  EXPECT_NE(kept, QColor(90, 120, 150));
}

// A decoded thumbnail handed over is toned in its own pixels, with no second buffer; one whose caller keeps
// a copy, or whose tone has detail work (which could fail half way), is toned into new pixels.
TEST(PhotoToner, AnOpaqueRgbaPictureHandedOverIsTonedWhereItIs) {
  const auto picture = [] {
    QImage image(32, 20, QImage::Format_RGBX8888);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 32; ++x)
        image.setPixelColor(x, y, QColor(x * 7, 40 + y * 6, 200 - x * 3));
    return image;
  };
  const media::PhotoEdit tone({}, 0, 0, media::PhotoTone{.exposure = 0.4, .contrast = 0.3});
  const media::PhotoEdit withDetail({}, 0, 0, media::PhotoTone{.exposure = 0.4, .sharpen = 0.5});
  const Bytes straight = imageToRgba(picture());

  QImage handed = picture();
  const uchar* pixels = handed.constBits();
  // The move leaves no other holder of the buffer, which is what allows toning in place; the plain
  // pointer taken before it keeps no share.
  const QImage toned = tonedImage(std::move(handed), tone, 0);
  EXPECT_EQ(toned.constBits(), pixels) << "toned where it was decoded";
  EXPECT_TRUE(toned.format() == QImage::Format_ARGB32_Premultiplied ||
              toned.format() == QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(imageToRgba(toned), media::applyPhotoTone(straight, 32, 20, tone.tone()));

  const QImage kept = picture();
  const QImage tonedCopy = tonedImage(kept, tone, 0);
  // A freshly built picture is the reference, because it shares no pixels with the one passed in.
  EXPECT_EQ(kept, picture()) << "the caller's copy is untouched";
  EXPECT_NE(tonedCopy.constBits(), kept.constBits());
  EXPECT_EQ(imageToRgba(tonedCopy), imageToRgba(toned));

  QImage detailed = picture();
  const uchar* before = detailed.constBits();
  const QImage sharpened = tonedImage(std::move(detailed), withDetail, 4032);
  EXPECT_NE(sharpened.constBits(), before);
  // With an original side of 4032 and a long side of 32, the detail work is expected at scale 126.
  EXPECT_EQ(imageToRgba(sharpened),
            media::applyToneAndDetail(straight, 32, 20, withDetail.tone(), toneScaleOf(32, 20, 4032)));
}

}  // namespace
}  // namespace ombrel::edit
