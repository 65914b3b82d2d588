/*
 * Plants recognisable text in the metadata segments of small JPEGs and checks that neither way of
 * removing it lets the text through. stripJpegMetadata walks the segments and gives nothing when
 * it cannot follow them; jpegWithoutMetadata then falls back to encoding the decoded pixels again,
 * and may give nothing for broken input.
 */
#include "core_media/src/jpeg_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core_media/src/image_decoder.h"
#include "core_media/tests/test_images.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testimages;

// The length counts its own two bytes but not the marker, so an empty body gives 2.
Bytes segment(uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  Bytes out{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The JPEG with `extra` put right after its start-of-image marker.
Bytes withAfterStart(const Bytes& jpeg, const Bytes& extra) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

bool holds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The explicit length keeps both zero bytes after Exif; a plain literal would end at the first.
const std::string kGps = std::string("Exif\0\0", 6) + "GPS 48.8584 2.2945 PlaceSecret";

TEST(JpegStrip, DropsApplicationAndCommentSegmentsAndKeepsThePicture) {
  const Bytes plain = jpegOf(solid(16, 8, 3, {200, 10, 10, 255}));
  Bytes extra = segment(0xE1, kGps);
  Bytes comment = segment(0xFE, "CameraSecret");
  extra.insert(extra.end(), comment.begin(), comment.end());
  extra.push_back(0xFF);  // a fill byte before the next marker
  const Bytes tagged = withAfterStart(plain, extra);
  auto stripped = stripJpegMetadata(tagged);
  ASSERT_TRUE(stripped);
  EXPECT_FALSE(holds(*stripped, "PlaceSecret"));
  EXPECT_FALSE(holds(*stripped, "CameraSecret"));
  // Byte equality also proves that the fill byte is gone and that the segments the encoder wrote
  // itself are kept.
  EXPECT_EQ(*stripped, plain);
  auto image = decodeImage(ImageFormat::jpeg, *stripped, {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(jpegWithoutMetadata(tagged), stripped);
}

TEST(JpegStrip, AJpegThatCannotBeWalkedIsEncodedAgainFromItsPixels) {
  const Bytes plain = jpegOf(solid(16, 8, 3, {10, 200, 10, 255}));
  // GPS, then a marker that stands alone (no length): the walk cannot go on, the decoder can.
  Bytes extra = segment(0xE1, kGps);
  extra.push_back(0xFF);
  // A walk that expected a length here would read the next marker's 0xFF and code as one, a value
  // of at least 65280.
  extra.push_back(0x01);
  const Bytes tagged = withAfterStart(plain, extra);
  EXPECT_EQ(stripJpegMetadata(tagged), std::nullopt);
  auto copy = jpegWithoutMetadata(tagged);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(holds(*copy, "PlaceSecret"));
  EXPECT_TRUE(stripJpegMetadata(*copy));
  auto image = decodeImage(ImageFormat::jpeg, *copy, {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 8);
}

TEST(JpegStrip, BrokenInputNeverComesBackWithItsMetadata) {
  const Bytes plain = jpegOf(solid(8, 8, 3, {1, 2, 3, 255}));
  Bytes lengthOne = segment(0xE1, kGps);
  Bytes bad{0xFF, 0xE2, 0x00, 0x01};
  lengthOne.insert(lengthOne.end(), bad.begin(), bad.end());
  // Declares a length of 0x4000, or 16384, but only two bytes follow the length field.
  Bytes pastEnd{0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x'};
  // The segment itself is well formed, with length 2 and no body; the input then ends before a
  // scan.
  Bytes noScan{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};
  const Bytes cases[] = {
      Bytes{}, Bytes{0xFF, 0xD8}, Bytes{'G', 'I', 'F', '8'}, withAfterStart(plain, lengthOne), pastEnd,
      noScan};
  for (const auto& input : cases) {
    EXPECT_EQ(stripJpegMetadata(input), std::nullopt);
    auto copy = jpegWithoutMetadata(input);
    // Either outcome is accepted for such input, but a returned copy must decode and lack the
    // planted text.
    if (copy) {
      EXPECT_FALSE(holds(*copy, "PlaceSecret"));
      EXPECT_TRUE(decodeImage(ImageFormat::jpeg, *copy, {}));
    }
  }
}

}  // namespace
}  // namespace ombrel::media
