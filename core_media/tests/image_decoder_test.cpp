#include "core_media/src/image_decoder.h"

#include <gtest/gtest.h>

#include "core_media/tests/test_images.h"

namespace ombrel::media {
namespace {

using namespace testimages;

TEST(ImageDecoder, SniffsProbesAndDecodesEveryFormat) {
  RasterImage opaque = solid(120, 80, 3, {10, 20, 30, 255});
  struct Case {
    Bytes bytes;
    ImageFormat format;
    int channels;
  } cases[] = {
      {jpegOf(opaque), ImageFormat::jpeg, 3},
      {pngOf(opaque), ImageFormat::png, 3},
      {pngOf(solid(120, 80, 4, {10, 20, 30, 40})), ImageFormat::png, 4},
      {webpOf(opaque), ImageFormat::webp, 3},
      {gifOf(120, 80, 4, 4), ImageFormat::gif, 4},
      {tiffOf(opaque), ImageFormat::tiff, 3},
      {heicOf(opaque), ImageFormat::heif, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(sniffImageFormat(c.bytes), c.format);
    auto size = probeImageDimensions(c.format, c.bytes);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (ImageDimensions{120, 80}));
    auto image = decodeImage(c.format, c.bytes, DecodeRequest{0, 0, 1'000'000});
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->isValid());
    EXPECT_EQ(image->channels, c.channels);
    EXPECT_EQ(image->width, 120);
    // A pixel limit below the image's size refuses it.
    EXPECT_FALSE(decodeImage(c.format, c.bytes, DecodeRequest{0, 0, 120 * 80 - 1}).has_value());
    // Every truncation fails cleanly or still decodes.
    for (size_t cut : {size_t{0}, size_t{5}, c.bytes.size() / 2, c.bytes.size() - 1}) {
      Bytes part(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut));
      auto partial = decodeImage(c.format, part, DecodeRequest{0, 0, 1'000'000});
      if (partial) {
        EXPECT_TRUE(partial->isValid());
      }
    }
  }
  EXPECT_EQ(sniffImageFormat(asBytes("BM not supported")), ImageFormat::unknown);
}

TEST(ImageDecoder, JpegShrinksWhileDecodingButNeverBelowTheRequest) {
  Bytes jpeg = jpegOf(solid(4000, 3000, 3, {50, 60, 70, 255}));
  auto image = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{1600, 1200, 100'000'000});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2000);  // 1/2; the next smaller scale, 3/8, gives 1500
  EXPECT_EQ(image->height, 1500);
}

}  // namespace
}  // namespace ombrel::media
