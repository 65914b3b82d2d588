/*
 * Checks decodeThumb on JPEGs encoded on the spot: the sizes it picks, its colours against the
 * media decoder's own output, the reuse of a caller's buffer, and input that must throw. The
 * pictures are synthetic, so expectations are sizes or comparisons between two decodes, not fixed
 * colours.
 */
#include "features/library/thumbs/decode_thumb.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_media/src/image_decoder.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/raster_image.h"

namespace ombrel::library {
namespace {

// The bytes step by 7 and wrap at 256, so neighbouring pixels and channels differ. JPEG is lossy,
// so the decoded pixels are not expected to equal these.
Bytes jpeg(int width, int height) {
  auto image = media::RasterImage::blank(width, height, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<uint8_t>(i * 7);
  return media::encodeJpeg(image, 90);
}

TEST(DecodeThumb, ShrinksToTheWidthKeepingTheShapeAndNeverEnlarges) {
  struct Case {
    int width, height;
    std::optional<int> asked;
    int expectWidth, expectHeight;
  };
  // The rows ask for more than the stored width, for less, and for nothing. 333 x 100 at width 100
  // works out at 30.03 rows and must give 30.
  const Case cases[] = {{100, 60, 400, 100, 60},
                        {400, 200, 100, 100, 50},
                        {400, 200, std::nullopt, 400, 200},
                        {333, 100, 100, 100, 30},
                        {4000, 3000, 1600, 1600, 1200},
                        {4000, 3000, 8000, 4000, 3000},
                        {4000, 3000, std::nullopt, 4000, 3000}};
  for (const auto& c : cases) {
    auto decoded = decodeThumb(jpeg(c.width, c.height), c.asked);
    EXPECT_EQ(decoded.width, c.expectWidth) << c.width;
    EXPECT_EQ(decoded.height, c.expectHeight) << c.width;
    EXPECT_EQ(decoded.rgba.size(), static_cast<size_t>(c.expectWidth) * c.expectHeight * 4);
    EXPECT_EQ(decoded.rgba[3], 255);
  }
}

TEST(DecodeThumb, AtItsOwnSizeGivesTheDecodedColoursWithOpaqueAlpha) {
  for (const auto& [width, height] : {std::pair{17, 9}, std::pair{333, 100}, std::pair{640, 480}}) {
    const Bytes bytes = jpeg(width, height);
    const auto decoded = decodeThumb(bytes);
    const auto rgb = media::decodeImage(media::ImageFormat::jpeg, bytes, {});
    // These stop the test at once, since the loop below indexes both buffers by the sizes checked
    // here.
    ASSERT_TRUE(rgb);
    ASSERT_EQ(rgb->channels, 3);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    const size_t pixels = static_cast<size_t>(width) * height;
    ASSERT_EQ(decoded.rgba.size(), pixels * 4);
    // Mismatches are counted so that a bad picture reports one failure, not one per pixel. Pixel i
    // starts at byte 3i in the RGB reference and at 4i in the result.
    size_t differing = 0;
    for (size_t i = 0; i < pixels; ++i) {
      differing += decoded.rgba[i * 4] != rgb->pixels[i * 3] ||
                   decoded.rgba[i * 4 + 1] != rgb->pixels[i * 3 + 1] ||
                   decoded.rgba[i * 4 + 2] != rgb->pixels[i * 3 + 2] || decoded.rgba[i * 4 + 3] != 255;
    }
    EXPECT_EQ(differing, 0u) << width << " x " << height;
  }
}

// A scan decodes each picture into the last one's buffer: whatever that held, and whatever its size, the
// pixels are the fresh decode's.
TEST(DecodeThumb, APictureDecodedIntoAnotherOnesBufferIsTheFreshDecode) {
  const Bytes large = jpeg(1600, 1200);
  Bytes buffer = decodeThumb(large).rgba;
  // The order matters: 640 x 480 shrinks the buffer to 1,228,800 bytes, yet 1600 x 1000, needing
  // 6,400,000, must still fit the first picture's 7,680,000 without moving.
  for (const auto& [width, height] : {std::pair{1600, 1200}, std::pair{640, 480}, std::pair{1600, 1000}}) {
    const Bytes bytes = jpeg(width, height);
    const auto fresh = decodeThumb(bytes);
    // Any byte the decode failed to overwrite would differ from the fresh decode.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0x5a});
    const uint8_t* memory = buffer.data();
    auto reused = decodeThumb(bytes, std::nullopt, std::move(buffer));
    EXPECT_EQ(reused.width, width);
    EXPECT_EQ(reused.height, height);
    EXPECT_TRUE(reused.rgba == fresh.rgba) << width << " x " << height;
    EXPECT_EQ(reused.rgba.data(), memory) << width << " x " << height;
    buffer = std::move(reused.rgba);
  }
  // Too small a buffer is let go for one that fits.
  const auto grown = decodeThumb(large, std::nullopt, Bytes(16, 1));
  EXPECT_TRUE(grown.rgba == decodeThumb(large).rgba);
}

TEST(DecodeThumb, BytesThatAreNoImageFailClearly) {
  Bytes whole = jpeg(64, 64);
  // The start of a real JPEG, cut off after 40 bytes, tried beside empty input and a run of equal
  // bytes.
  Bytes headerOnly(whole.begin(), whole.begin() + 40);
  for (const Bytes& bad : {Bytes{}, Bytes(100, 0x41), headerOnly}) {
    EXPECT_THROW(decodeThumb(bad, 32), ThumbDecodeError);
  }
}

}  // namespace
}  // namespace ombrel::library
