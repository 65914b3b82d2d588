/*
 * Checks how edited photos are rendered, from decoding through pixel edits to the finished JPEG.
 * Small synthetic pictures go straight into renderEditPixels or through decodeForRendering first,
 * and later tests run the whole path through PhotoEditRender. Camera facts are read back with
 * ExifReader, so those tests depend on the reader as well as the writer, and one compares the
 * result with exiftool. JPEG is lossy, so the red and blue halves are judged by thresholds once
 * they have been encoded, while direct renders are compared exactly.
 */
#include "core_media/src/edit/edit_rendering.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "core_media/src/byte_source.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/local_time.h"
#include "core_media/tests/test_images.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

using testimages::halves;
using testimages::jpegOf;
using testimages::pngOf;
using testimages::solid;

// Pixels that differ from each neighbour, so a sampling that is off by a pixel shows.
RasterImage pattern(int width, int height) {
  RasterImage image = RasterImage::blank(width, height, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      // The casts wrap modulo 256: at x = 7, y = 0 red is 259, stored as 3. One step right moves
      // red by 37 and one step down by 11, so a shift along either axis changes the bytes.
      p[0] = uint8_t(x * 37 + y * 11), p[1] = uint8_t(x * 5 + y * 53), p[2] = uint8_t((x ^ y) * 29),
      p[3] = 255;
    }
  return image;
}

// The stride comes from image.channels, so the same helper reads four-channel sources and
// three-channel renders. Nothing checks x and y; callers must stay inside the picture.
std::array<uint8_t, 3> rgbAt(const RasterImage& image, int x, int y) {
  const uint8_t* p =
      image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels);
  return {p[0], p[1], p[2]};
}

TEST(EditRendering, ANeutralEditGivesTheDecodedPixelsBack) {
  const RasterImage picture = pattern(37, 23);
  const RasterImage out = renderEditPixels(picture, PhotoEdit(), 0, 1);
  ASSERT_EQ(out.width, 37);
  ASSERT_EQ(out.height, 23);
  ASSERT_EQ(out.channels, 3);
  // Comparing the whole buffer with the source minus its alpha proves that a neutral edit takes no
  // resampling or rounding step that could alter even one byte.
  EXPECT_EQ(out.pixels, dropAlpha(picture).pixels);
}

TEST(EditRendering, TurnsCropsAndBrightnessLandWhereTheyShould) {
  // Left half red, right half blue: a clockwise quarter turn puts red on top.
  const RasterImage sides = addOpaqueAlpha(halves(40, 20, {250, 0, 0}, {0, 0, 250}));
  struct Case {
    int turns;
    int width, height;
    std::array<uint8_t, 3> topLeft;
  };
  // Turns are clockwise quarters taken modulo 4, negatives included: 5 acts like 1, and -1 acts
  // like 3. Odd counts swap 40 x 20 into 20 x 40. The top left corner tells 1 from 3, which have
  // the same size.
  const Case cases[] = {{0, 40, 20, {250, 0, 0}}, {1, 20, 40, {250, 0, 0}}, {2, 40, 20, {0, 0, 250}},
                        {3, 20, 40, {0, 0, 250}}, {4, 40, 20, {250, 0, 0}}, {5, 20, 40, {250, 0, 0}},
                        {-1, 20, 40, {0, 0, 250}}};
  for (const Case& c : cases) {
    const RasterImage out = renderEditPixels(sides, PhotoEdit(), c.turns, 1);
    EXPECT_EQ(out.width, c.width) << c.turns;
    EXPECT_EQ(out.height, c.height) << c.turns;
    EXPECT_EQ(rgbAt(out, 0, 0), c.topLeft) << c.turns;
  }
  // The right half kept, then turned once: the blue crop stands 10 wide and 20 high... turned, 20 x 20.
  const RasterImage right = renderEditPixels(sides, PhotoEdit({0.5, 0, 1, 1}, 0, 0, {}), 1, 1);
  // The crop keeps columns 20 to 39 of 40, so it is a 20 x 20 square and a quarter turn leaves its
  // size alone. The blue centre shows that the right half was the one kept.
  EXPECT_EQ(right.width, 20);
  EXPECT_EQ(right.height, 20);
  EXPECT_EQ(rgbAt(right, 10, 10), (std::array<uint8_t, 3>{0, 0, 250}));
  // Straightening keeps the largest upright rectangle inside.
  const RasterImage straight = renderEditPixels(pattern(400, 300), PhotoEdit({}, 5, 0, {}), 0, 1);
  // The expected size comes from the same geometry helper for a 5 degree tilt, rounded to whole
  // pixels. A change to the rounding in the renderer has to be matched here.
  const PixelSizeF inner = rotatedInnerSize({400, 300}, 5);
  EXPECT_EQ(straight.width, int(std::round(inner.width)));
  EXPECT_EQ(straight.height, int(std::round(inner.height)));
  // Brightness goes through the table, channel by channel.
  const RasterImage grey = addOpaqueAlpha(solid(4, 4, 3, {100, 100, 100, 255}));
  const PhotoEdit brighter({}, 0, 0.5, {});
  // The grey input is 100, so the output must be entry 100 of the edit's own table. Taking the
  // value from the table keeps this test independent of the brightness curve.
  EXPECT_EQ(renderEditPixels(grey, brighter, 0, 1).pixels[0], brighter.brightnessTable()[100]);
  // A NaN brightness must not make the render throw; the resulting pixels are left open here.
  const PhotoEdit notNumber({}, 0, std::numeric_limits<double>::quiet_NaN(), {});
  EXPECT_NO_THROW(renderEditPixels(grey, notNumber, 0, 1));
}

TEST(EditRendering, TransparencyIsDrawnOnWhite) {
  // The hidden colour under the zero alpha is black. Merely dropping the alpha would give black,
  // so a white result proves that the picture was blended onto white.
  const RasterImage clear = solid(6, 6, 4, {0, 0, 0, 0});
  const auto decoded = decodeForRendering(pngOf(clear));
  ASSERT_TRUE(decoded);
  const RasterImage out = renderEditPixels(decoded->rgba, PhotoEdit(), 0, 1);
  EXPECT_EQ(rgbAt(out, 3, 3), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(EditRendering, DecodingTurnsPicturesUprightAndRefusesWhatItCannotRead) {
  const Bytes upright = jpegOf(halves(64, 32, {250, 0, 0}, {0, 0, 250}));
  const auto turned = decodeForRendering(testimages::withExifOrientation(upright, 6));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->rgba.width, 32);
  EXPECT_EQ(turned->rgba.height, 64);
  // fullLongEdge is the long edge of the picture at full size. It stays 64 below even when the
  // decode is capped at 16, so callers can still tell how large the source is.
  EXPECT_EQ(turned->fullLongEdge, 64);
  // Orientation 6 turns the stored picture clockwise: its left (red) half ends on top.
  EXPECT_GT(rgbAt(turned->rgba, 16, 4)[0], 200);

  // The cap applies to the long edge and keeps the proportions: 64 x 32 capped at 16 becomes 16 x
  // 8.
  const auto capped = decodeForRendering(upright, 16);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->rgba.width, 16);
  EXPECT_EQ(capped->rgba.height, 8);
  EXPECT_EQ(capped->fullLongEdge, 64);
  // Reduced as it decodes, and still turned.
  const auto cappedTurned = decodeForRendering(testimages::withExifOrientation(upright, 6), 16);
  ASSERT_TRUE(cappedTurned);
  EXPECT_EQ(cappedTurned->rgba.width, 8);
  EXPECT_EQ(cappedTurned->rgba.height, 16);
  // The colours meet at row 8 of 16. Rows 2 and 13 lie well away from that edge, where scaling and
  // JPEG loss would blend red and blue.
  EXPECT_GT(rgbAt(cappedTurned->rgba, 4, 2)[0], 200);
  EXPECT_LT(rgbAt(cappedTurned->rgba, 4, 13)[0], 60);

  const Bytes psd{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4, 0, 8, 0, 3};
  const Bytes cut(upright.begin(), upright.begin() + 40);
  // The inputs are a bare header of another format, a JPEG cut after 40 bytes, an empty buffer and
  // plain 0xFF bytes. The decoder reports failure with an empty optional, and renderPreview turns
  // it into PictureNotDecodable.
  for (const Bytes& bad : {psd, cut, Bytes{}, Bytes(100, 0xFF)}) {
    EXPECT_FALSE(decodeForRendering(bad));
    EXPECT_THROW(PhotoEditRender().renderPreview(bad, PhotoEdit(), std::nullopt, 0), PictureNotDecodable);
  }
}

TEST(EditRendering, PicturesAbove64MiPixelsAreDecodedNearThatSize) {
  // One flat colour: the files stay small, only the stated sizes matter.
  const Bytes atLimit = jpegOf(solid(8192, 8192, 3, {90, 120, 150, 255}), 50);
  const auto whole = decodeForRendering(atLimit);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->rgba.width, 8192);
  EXPECT_EQ(whole->rgba.height, 8192);
  const Bytes above = jpegOf(solid(8193, 8192, 3, {90, 120, 150, 255}), 50);
  const auto reduced = decodeForRendering(above);
  ASSERT_TRUE(reduced);
  EXPECT_LE(uint64_t(reduced->rgba.width) * uint64_t(reduced->rgba.height), kMostRenderedPixels);
  EXPECT_EQ(reduced->rgba.width, 8192);  // floor(8193 x sqrt(64 Mi / (8193 x 8192)))
  EXPECT_EQ(reduced->fullLongEdge, 8193);
  // Reducing a flat colour must not shift it, so both decodes have to agree exactly on green at
  // the same spot.
  EXPECT_EQ(rgbAt(reduced->rgba, 4000, 4000)[1], rgbAt(whole->rgba, 4000, 4000)[1]);
}

TEST(EditRendering, FourChannelsEncodeAsTheirFirstThree) {
  // 97 x 61 is not a multiple of 8 either way, so the encoder also has to fill partial blocks at
  // the right and bottom edges.
  RasterImage rgba = RasterImage::blank(97, 61, 4);
  uint32_t state = 3;
  for (uint8_t& byte : rgba.pixels) {
    // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The alpha
    // bytes are noise too, so an encoder that blended or misread them would produce a different
    // file.
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  EXPECT_TRUE(renderEditedJpeg(rgba) == renderEditedJpeg(dropAlpha(rgba)));
}

TEST(EditRendering, APreviewIsAJpegWithoutCameraFacts) {
  const Bytes large = jpegOf(halves(160, 120, {250, 0, 0}, {0, 0, 250}));
  // The left half of 160 x 120 is 80 x 120, and one turn makes it 120 x 80. Passing 4032 does not
  // enlarge it.
  const Bytes out = PhotoEditRender().renderPreview(large, PhotoEdit({0, 0, 0.5, 1}, 0, 0, {}), 4032, 1);
  const RasterImage decoded = testimages::decodeJpeg(out);
  EXPECT_EQ(decoded.width, 120);
  EXPECT_EQ(decoded.height, 80);
  EXPECT_FALSE(testimages::hasExif(out));
  EXPECT_GT(rgbAt(decoded, 60, 40)[0], 200);
}

TEST(EditRendering, AFullRenderCarriesItsCameraFacts) {
  ::ombrel::testing::TempDir dir;
  const auto path = dir.path() / "photo.jpg";
  testimages::writeFile(path, testimages::withExifOrientation(jpegOf(pattern(48, 32)), 6));
  // Several values exceed what the tags can hold: the lens name is longer than a whole JPEG
  // segment, and the ISO does not fit in 16 bits. The render must shorten or clamp them and still
  // write the block.
  EditedExif exif{.captureMs = 1'700'000'000'000,
                  .tzOffsetMin = -90,
                  .cameraMake = "Make",
                  .cameraModel = "Model X",
                  .lensModel = std::string(70'000, 'L'),
                  .fNumber = 1.8,
                  .exposureSeconds = 0.008,
                  .iso = 100'000,
                  .focalMm = 4.25,
                  .lat = -33.8688,
                  .lon = 151.2093};
  const Bytes out = PhotoEditRender().renderFull(path, PhotoEdit({}, 0, 0.1, {}), exif, 0);
  const RasterImage decoded = testimages::decodeJpeg(out);
  EXPECT_EQ(decoded.width, 32);
  EXPECT_EQ(decoded.height, 48);
  const TagMap tags = ExifReader::readTags(MemorySource(out));
  // The stored orientation 6 has already been applied to the pixels, as the 32 x 48 size shows.
  // The tag must therefore say 1, or viewers would turn the picture a second time.
  EXPECT_EQ(tags.at("Image Orientation").integers, (std::vector<int64_t>{1}));
  EXPECT_EQ(tags.at("Image Make").printable, "Make");
  EXPECT_EQ(tags.at("EXIF LensModel").printable, std::string(255, 'L'));
  EXPECT_EQ(tags.at("EXIF ISOSpeedRatings").integers, (std::vector<int64_t>{65535}));
  EXPECT_EQ(tags.at("EXIF ExposureTime").ratios, (std::vector<Ratio>{{1, 125}}));
  EXPECT_EQ(tags.at("EXIF OffsetTimeOriginal").printable, "-01:30");
  // The instant is 22:13:20 UTC; with the offset of -90 minutes the written wall time is 20:43:20.
  EXPECT_EQ(tags.at("EXIF DateTimeOriginal").printable, "2023:11:14 20:43:20");
  EXPECT_EQ(tags.at("GPS GPSLatitudeRef").printable, "S");
  // The sign moves into the reference letter and the ratios stay positive. 0.8688 degrees is
  // 52.128 minutes, and 0.128 minutes is 7.68 seconds, written as 768/100.
  EXPECT_EQ(tags.at("GPS GPSLatitude").ratios, (std::vector<Ratio>{{33, 1}, {52, 1}, {768, 100}}));

  // exiftool, which knows nothing of this code, reads the same block.
  testimages::writeFile(dir.path() / "out.jpg", out);
  // The -s3 option prints bare values and -n leaves them unconverted, one per line in the order
  // asked. Errors are merged into the answer, so a machine without exiftool fails the comparison
  // and shows why.
  const std::string command =
      "exiftool -s3 -n -Model -FocalLength -GPSLongitudeRef " + (dir.path() / "out.jpg").string() + " 2>&1";
  std::string answer;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
      answer += line;
    ::pclose(pipe);
  }
  EXPECT_EQ(answer, "Model X\n4.25\nE\n");
}

TEST(EditRendering, CameraFactsOutOfRangeAreLeftOut) {
  // Each call encodes a tiny picture with the given facts and reads the tags back, so a missing
  // key means that the writer left it out.
  const auto tagsOf = [](const EditedExif& exif) {
    return ExifReader::readTags(MemorySource(renderEditedJpeg(solid(8, 8, 4, {9, 9, 9, 255}), exif)));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One unusable coordinate drops the whole position, even though the longitude is valid. An empty
  // make counts as absent.
  const TagMap bare = tagsOf({.cameraMake = "", .lat = nan, .lon = 10});
  EXPECT_TRUE(bare.contains("Image Orientation"));
  EXPECT_FALSE(bare.contains("Image Make"));
  EXPECT_FALSE(bare.contains("GPS GPSLatitude"));
  EXPECT_FALSE(bare.contains("EXIF DateTimeOriginal"));
  // 1/0.3 is not a whole number, so the time is written in ten-thousandths, unlike 0.008, which
  // became 1/125 above.
  EXPECT_EQ(tagsOf({.exposureSeconds = 0.3}).at("EXIF ExposureTime").ratios,
            (std::vector<Ratio>{{3000, 10000}}));
  EXPECT_EQ(tagsOf({.exposureSeconds = 2}).at("EXIF ExposureTime").ratios,
            (std::vector<Ratio>{{20000, 10000}}));
  // Zero is a real value for both fields: the epoch itself and UTC must not be taken for unset.
  EXPECT_EQ(tagsOf({.captureMs = 0, .tzOffsetMin = 0}).at("EXIF OffsetTimeOriginal").printable, "+00:00");
  // Texts with a NUL or a character cut at 255 bytes stay whole characters.
  const TagMap texts =
      tagsOf({.cameraMake = std::string("Ca\0non", 6), .cameraModel = std::string(254, 'm') + "é"});
  EXPECT_EQ(texts.at("Image Make").printable, "Ca");
  EXPECT_EQ(texts.at("Image Model").printable, std::string(254, 'm'));
  // The two finite instants fall before year 0 and after year 9999, which the four-digit year of
  // an EXIF date cannot express.
  for (int64_t at : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                     int64_t(-70'000'000'000'000), int64_t(260'000'000'000'000)}) {
    EXPECT_FALSE(tagsOf({.captureMs = at}).contains("EXIF DateTimeOriginal")) << at;
    // With an offset the instant is cut into whole days first: so far out, no date is written either.
    EXPECT_FALSE(tagsOf({.captureMs = at, .tzOffsetMin = 0}).contains("EXIF DateTimeOriginal")) << at;
  }
  // An offset that overflows the instant writes no date either.
  EXPECT_FALSE(tagsOf({.captureMs = std::numeric_limits<int64_t>::max() - 5, .tzOffsetMin = 60})
                   .contains("EXIF DateTimeOriginal"));
}

}  // namespace
}  // namespace ombrel::media
