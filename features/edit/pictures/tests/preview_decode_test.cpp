/*
 * Checks the two decoders of picture bytes: decodeForEnhance, which brings the long side down to
 * 1280 at most, and decodeCenterCrop, which cuts at most 1024 x 1024 out of the middle of a file
 * at full size. placed paints a picture whose colours give away a pixel's position, encoded turns
 * it into PNG or JPEG, withFrameSize rewrites a header and written puts bytes on disk. Exact
 * colours are compared on PNG alone, because JPEG is lossy.
 */
#include "features/edit/pictures/preview_decode.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "core_media/src/image_decoder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::edit::decode_test {

// Every pixel tells where it is: red the column, green the row (each modulo 256), blue their sum.
QImage placed(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    // Rows are fetched one by one because QImage pads each to a multiple of 4 bytes: 1281 pixels
    // take 3843 bytes and the next row starts at 3844.
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = uchar(x);
      row[x * 3 + 1] = uchar(y);
      row[x * 3 + 2] = uchar((x + y) / 4);
    }
  }
  return image;
}

Bytes encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return Bytes(data.begin(), data.end());
}

// The JPEG with its frame header saying another size; the scan stays as it was.
Bytes withFrameSize(Bytes jpeg, int width, int height) {
  // Starts behind the two start bytes and stops while p + 8, the last byte written, is still
  // inside.
  for (size_t p = 2; p + 9 < jpeg.size(); ++p) {
    if (jpeg[p] == 0xFF && jpeg[p + 1] == 0xC0) {
      // Marker, length and precision take 5 bytes, then height and width follow, high byte first:
      // 9000 becomes 0x23, 0x28.
      jpeg[p + 5] = uint8_t(height >> 8);
      jpeg[p + 6] = uint8_t(height);
      jpeg[p + 7] = uint8_t(width >> 8);
      jpeg[p + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

std::filesystem::path written(const testing::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const auto path = dir / name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(DecodeForEnhance, TheLongSideIsExactly1280OrNatural) {
  // The short side follows in proportion: 1500 * 1280 / 2000 is 960, and 10 * 1280 / 3000 is 4.27,
  // which gives 4. For 1281 x 1 it stays at 1 and must not fall to 0.
  struct Case {
    const char* format;
    int width, height, outWidth, outHeight;
  } cases[] = {
      {"JPG", 2000, 1500, 1280, 960},  // shrunk while decoding, then to the exact size
      {"JPG", 1500, 2000, 960, 1280},  {"JPG", 4000, 3000, 1280, 960}, {"JPG", 640, 480, 640, 480},
      {"JPG", 1280, 1280, 1280, 1280}, {"PNG", 3000, 10, 1280, 4},     {"PNG", 1281, 1, 1280, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.width << "x" << c.height);
    const auto picture = decodeForEnhance(encoded(placed(c.width, c.height), c.format));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.outWidth);
    EXPECT_EQ(picture->height, c.outHeight);
    ASSERT_EQ(picture->rgba.size(), size_t(c.outWidth) * size_t(c.outHeight) * 4);
    EXPECT_EQ(picture->rgba[3], 255);
  }
}

TEST(DecodeForEnhance, NaturalPixelsAreTheDecodersOwn) {
  const Bytes png = encoded(placed(300, 200), "PNG");
  const auto picture = decodeForEnhance(png);
  ASSERT_TRUE(picture);
  const size_t at = (size_t(150) * 300 + 77) * 4;
  EXPECT_EQ(picture->rgba[at], 77);
  EXPECT_EQ(picture->rgba[at + 1], 150);
  EXPECT_EQ(picture->rgba[at + 2], (77 + 150) / 4);
}

TEST(DecodeForEnhance, BytesThatDoNotDecodeGiveNone) {
  const Bytes jpeg = encoded(placed(64, 48), "JPG");
  const Bytes cut(jpeg.begin(), jpeg.begin() + 40);
  const Bytes text{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(decodeForEnhance({}));
  EXPECT_FALSE(decodeForEnhance(text));
  EXPECT_FALSE(decodeForEnhance(cut));
  EXPECT_FALSE(decodeForEnhance(withFrameSize(jpeg, 0, 48)));
}

TEST(DecodeCenterCrop, TheCentreAtFullSize) {
  testing::TempDir dir;
  // Each side is limited on its own, so 1500 x 700 loses width only.
  struct Case {
    int width, height, cropWidth, cropHeight;
  } cases[] = {{2000, 1500, 1024, 1024}, {800, 600, 800, 600}, {1500, 700, 1024, 700}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const auto path = written(dir, "centre.png", encoded(placed(c.width, c.height), "PNG"));
    const auto crop = decodeCenterCrop(path);
    ASSERT_TRUE(crop);
    ASSERT_EQ(crop->width, c.cropWidth);
    ASSERT_EQ(crop->height, c.cropHeight);
    // For 2000 x 1500 the crop starts at column 488 and row 238, so its first red value is 488
    // modulo 256, or 232.
    const int left = (c.width - c.cropWidth) / 2;
    const int top = (c.height - c.cropHeight) / 2;
    // 5 % cropHeight keeps the third sample inside a crop of a single row.
    for (const auto& [x, y] :
         {std::pair{0, 0}, {c.cropWidth - 1, c.cropHeight - 1}, {c.cropWidth / 3, 5 % c.cropHeight}}) {
      const size_t at = (size_t(y) * size_t(c.cropWidth) + size_t(x)) * 4;
      EXPECT_EQ(crop->rgba[at], uint8_t(left + x));
      EXPECT_EQ(crop->rgba[at + 1], uint8_t(top + y));
      EXPECT_EQ(crop->rgba[at + 3], 255);
    }
  }
}

TEST(DecodeCenterCrop, RefusesWhatItShouldNotDecode) {
  testing::TempDir dir;
  // 72 million pixels by the header: refused before any decoding.
  const Bytes huge = withFrameSize(encoded(placed(64, 48), "JPG"), 9000, 8000);
  // The probe proves that the rewritten size is really read, so the refusal below is not owed to
  // an unreadable header.
  const auto sized = media::probeImageDimensions(media::ImageFormat::jpeg, huge);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->width, 9000);
  EXPECT_FALSE(decodeCenterCrop(written(dir, "huge.jpg", huge)));
  EXPECT_FALSE(decodeCenterCrop(dir / "missing.jpg"));
  EXPECT_FALSE(decodeCenterCrop(written(dir, "empty.jpg", {})));
  EXPECT_FALSE(decodeCenterCrop(written(dir, "text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'})));
  const Bytes jpeg = encoded(placed(64, 48), "JPG");
  EXPECT_FALSE(decodeCenterCrop(written(dir, "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 60))));
}

}  // namespace ombrel::edit::decode_test
