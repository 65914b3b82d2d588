#include "core_media/src/image_decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <libheif/heif.h>

#include "core_media/src/heif_items.h"
#include "core_media/src/hevc_decoder.h"
#include "core_media/src/image_ops.h"
#include "core_media/tests/media_builders.h"
#include "core_media/tests/test_images.h"
#include "testing/src/temp_dir.h"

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
      {bmpOf(opaque), ImageFormat::bmp, 3},
      {bmpOf(solid(120, 80, 4, {10, 20, 30, 40})), ImageFormat::bmp, 4},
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
  EXPECT_EQ(sniffImageFormat(asBytes("BM but no bitmap header")), ImageFormat::unknown);
}

TEST(ImageDecoder, JpegShrinksWhileDecodingButNeverBelowTheRequest) {
  Bytes jpeg = jpegOf(solid(4000, 3000, 3, {50, 60, 70, 255}));
  auto image = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{1600, 1200, 100'000'000});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2000);  // 1/2; the next smaller scale, 3/8, gives 1500
  EXPECT_EQ(image->height, 1500);
}

TEST(ImageDecoder, JpegTakesTheFastScaleAboveTheSmallestUnlessItIsTooLarge) {
  // 3/8, 5/8, 3/4 and 7/8 would be smaller, but decode slower than 1/2 and 1/1 with the larger pixels.
  struct Case {
    int width, height, minWidth, minHeight;
    uint64_t maxPixels;
    ImageDimensions decoded;
  } cases[] = {
      {2400, 1600, 800, 534, 10'000'000, {1200, 800}},  // 1/2, not 3/8 (900 x 600)
      {1000, 800, 860, 688, 10'000'000, {1000, 800}},   // 1/1, not 7/8 (875 x 700)
      {1000, 800, 700, 560, 10'000'000, {1000, 800}},   // 1/1, not 3/4 (750 x 600)
      {2400, 1600, 500, 334, 10'000'000, {600, 400}},   // 1/4 is the smallest
      {2400, 1600, 800, 534, 900'000, {900, 600}},      // 1/2 holds more than the limit: 3/8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " for " + std::to_string(c.minWidth) + ", limit " +
                 std::to_string(c.maxPixels));
    Bytes jpeg = jpegOf(solid(c.width, c.height, 3, {50, 60, 70, 255}));
    auto image = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{c.minWidth, c.minHeight, c.maxPixels});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.decoded.width);
    EXPECT_EQ(image->height, c.decoded.height);
  }
  // The size screens decode thumbnails to stays the smallest that keeps the request.
  auto screen = jpegDecodeSize(jpegOf(solid(2400, 1600, 3, {50, 60, 70, 255})), 800, 534);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->width, 900);
  EXPECT_EQ(screen->height, 600);
}

TEST(ImageDecoder, AJpegAskedForAlphaGivesTheSameColoursWithAlpha255) {
  RasterImage noisy = RasterImage::blank(333, 217, 3);
  uint32_t state = 9;
  for (uint8_t& byte : noisy.pixels) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  const Bytes jpeg = jpegOf(noisy);
  DecodeRequest withAlpha{0, 0, 1'000'000};
  withAlpha.opaqueAlpha = true;
  auto four = decodeImage(ImageFormat::jpeg, jpeg, withAlpha);
  auto three = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{0, 0, 1'000'000});
  ASSERT_TRUE(four && three);
  EXPECT_EQ(four->channels, 4);
  EXPECT_TRUE(four->pixels == addOpaqueAlpha(std::move(*three)).pixels);
  // Other formats answer their own channels.
  auto png = decodeImage(ImageFormat::png, pngOf(solid(8, 8, 3, {1, 2, 3, 255})), withAlpha);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->channels, 3);

  // Straight into 32-bit rows of a stride wider than the picture, in either order, at a DCT scale too;
  // the bytes past each row are not written.
  for (const int side : {333, 167}) {
    const auto size = jpegDecodeSize(jpeg, side, 0);
    ASSERT_TRUE(size);
    auto scaled = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{size->width, size->height, 1'000'000});
    ASSERT_TRUE(scaled && scaled->width == size->width);
    const RasterImage expected = addOpaqueAlpha(std::move(*scaled));
    const int stride = size->width * 4 + 12;
    Bytes rgba(size_t(stride) * size_t(size->height), 7);
    Bytes bgra = rgba;
    ASSERT_TRUE(decodeJpegRgba(jpeg, *size, rgba.data(), stride));
    ASSERT_TRUE(decodeJpegBgra(jpeg, *size, bgra.data(), stride));
    for (int y = 0; y < size->height; ++y) {
      const uint8_t* want = expected.pixels.data() + size_t(y) * size_t(size->width) * 4;
      const uint8_t* r = rgba.data() + size_t(y) * size_t(stride);
      const uint8_t* b = bgra.data() + size_t(y) * size_t(stride);
      ASSERT_TRUE(std::equal(want, want + size_t(size->width) * 4, r)) << side << " row " << y;
      for (int x = 0; x < size->width; ++x)
        ASSERT_TRUE(b[x * 4] == r[x * 4 + 2] && b[x * 4 + 1] == r[x * 4 + 1] && b[x * 4 + 2] == r[x * 4] &&
                    b[x * 4 + 3] == 255)
            << side << " at " << x << "," << y;
      EXPECT_TRUE(std::all_of(r + size->width * 4, r + stride, [](uint8_t v) { return v == 7; }));
    }
  }
  EXPECT_FALSE(decodeJpegRgba(pngOf(solid(8, 8, 3, {1, 2, 3, 255})), {8, 8}, Bytes(256).data(), 32));
}

Bytes compressed(const RasterImage& rgb, int subsampling) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, rgb.pixels.data(), rgb.width, 0, rgb.height, TJPF_RGB, &out, &size,
                             subsampling, 90, 0);
  Bytes jpeg = rc == 0 ? Bytes(out, out + size) : Bytes();
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// Resized as its rows are decoded, a JPEG has the pixels of its whole decode at the scale it picks, resized
// after: at a DCT scale and resized, at its own size and resized, exactly at a DCT scale, in colour, grey
// and unsubsampled, and at a scale just short of the size, enlarged, when asked to. What it cannot give
// (larger than stored, above the limit, CMYK, not a JPEG) it declines.
TEST(ImageDecoder, AJpegFittedAsItDecodesHasThePixelsOfTheWholeDecodeResized) {
  RasterImage noisy = RasterImage::blank(333, 217, 3);
  uint32_t state = 21;
  for (size_t i = 0; i < noisy.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int x = int(i / 3 % 333);
    noisy.pixels[i] = uint8_t(x / 2 + (state >> 27));
  }
  // `decoded`: the scale it is expected to decode at (333 x 217 at 1/1).
  struct Case {
    const char* name;
    int subsampling;
    int width, height;
    double shortBy;
    ImageDimensions decoded;
  } cases[] = {
      {"1/2, resized", TJSAMP_420, 150, 98, 0, {167, 109}},
      {"1/1, resized", TJSAMP_420, 300, 190, 0, {333, 217}},
      {"1/2 exactly", TJSAMP_420, 167, 109, 0, {167, 109}},
      {"grey", TJSAMP_GRAY, 200, 130, 0, {333, 217}},
      {"4:4:4", TJSAMP_444, 111, 72, 0, {167, 109}},
      {"one row", TJSAMP_420, 40, 1, 0, {42, 28}},
      {"1/2 just short, enlarged", TJSAMP_420, 168, 110, 0.01, {167, 109}},
      {"1/2 too short to enlarge", TJSAMP_420, 175, 114, 0.01, {333, 217}},
      {"1/2 just short, not to be enlarged", TJSAMP_420, 168, 110, 0, {333, 217}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = compressed(noisy, c.subsampling);
    ASSERT_FALSE(jpeg.empty());
    auto fitted = decodeJpegFitted(jpeg, c.width, c.height, 1'000'000, c.shortBy);
    ASSERT_TRUE(fitted);
    auto whole =
        decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{c.decoded.width, c.decoded.height, 1'000'000});
    ASSERT_TRUE(whole && whole->channels == 3);
    ASSERT_EQ((ImageDimensions{whole->width, whole->height}), c.decoded);
    const RasterImage expected = whole->width == c.width && whole->height == c.height
                                     ? addOpaqueAlpha(std::move(*whole))
                                     : areaResizeWithAlpha(*whole, c.width, c.height);
    EXPECT_EQ(fitted->width, c.width);
    EXPECT_EQ(fitted->height, c.height);
    EXPECT_EQ(fitted->channels, 4);
    EXPECT_TRUE(fitted->pixels == expected.pixels);
  }

  const Bytes jpeg = compressed(noisy, TJSAMP_420);
  EXPECT_FALSE(decodeJpegFitted(jpeg, 334, 217, 0));
  EXPECT_FALSE(decodeJpegFitted(jpeg, 334, 217, 0, 0.01));
  EXPECT_FALSE(decodeJpegFitted(jpeg, 150, 98, 167 * 109 - 1));  // its 1/2 scale holds more
  EXPECT_FALSE(decodeJpegFitted(jpeg, 0, 98, 0));
  EXPECT_FALSE(decodeJpegFitted(pngOf(solid(8, 8, 3, {1, 2, 3, 255})), 4, 4, 0));
  EXPECT_FALSE(decodeJpegFitted(Bytes(100, 0xFF), 4, 4, 0));
  // A cut file: the header holds, the pixels do not; nothing or a whole picture, never a crash.
  for (size_t cut : {size_t{700}, jpeg.size() / 2}) {
    const Bytes part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
    auto partial = decodeJpegFitted(part, 150, 98, 0);
    if (partial) {
      EXPECT_TRUE(partial->isValid());
    }
  }
}

// A part of a JPEG has the pixels of the whole decode at the same scale (but for a level or three at its
// outer columns), over at least the asked rows and columns (the columns widened to whole blocks), at the
// scale its minimum picks; what it cannot give it declines.
TEST(ImageDecoder, AJpegPartHasThePixelsOfTheWholeDecodeWhereItLies) {
  RasterImage noisy = RasterImage::blank(333, 217, 3);
  uint32_t state = 5;
  for (size_t i = 0; i < noisy.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    noisy.pixels[i] = uint8_t(int(i / 3 % 333) / 2 + int(i / 999) / 3 + (state >> 27));
  }
  struct Case {
    const char* name;
    int subsampling;
    int minWidth, minHeight;
    double x0, y0, x1, y1;
    ImageDimensions decoded;
  } cases[] = {
      {"middle, 1/1", TJSAMP_420, 0, 0, 0.3, 0.4, 0.6, 0.7, {333, 217}},
      {"middle, 1/2", TJSAMP_420, 150, 100, 0.3, 0.4, 0.6, 0.7, {167, 109}},
      {"bottom right corner, 1/4", TJSAMP_420, 80, 50, 0.8, 0.9, 1.0, 1.0, {84, 55}},
      {"top left, past the edges", TJSAMP_444, 0, 0, -0.2, -0.1, 0.1, 0.2, {333, 217}},
      {"one row", TJSAMP_420, 0, 0, 0.5, 0.5, 0.51, 0.501, {333, 217}},
      {"grey, whole", TJSAMP_GRAY, 100, 60, 0, 0, 1, 1, {167, 109}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = compressed(noisy, c.subsampling);
    auto part = decodeJpegPart(jpeg, c.minWidth, c.minHeight, c.x0, c.y0, c.x1, c.y1, 0);
    ASSERT_TRUE(part);
    ASSERT_EQ((ImageDimensions{part->width, part->height}), c.decoded);
    auto whole = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{c.decoded.width, c.decoded.height, 0});
    ASSERT_TRUE(whole && whole->width == c.decoded.width);
    const RasterImage expected = addOpaqueAlpha(std::move(*whole));
    EXPECT_LE(part->left, std::max(0.0, c.x0) * part->width);
    EXPECT_LE(part->top, std::max(0.0, c.y0) * part->height);
    EXPECT_GE(part->left + part->image.width, std::min(1.0, c.x1) * part->width);
    EXPECT_GE(part->top + part->image.height, std::min(1.0, c.y1) * part->height);
    ASSERT_LE(part->left + part->image.width, part->width);
    ASSERT_LE(part->top + part->image.height, part->height);
    for (int y = 0; y < part->image.height; ++y) {
      const uint8_t* got = part->image.pixels.data() + size_t(y) * part->image.width * 4;
      const uint8_t* want = expected.pixels.data() + (size_t(part->top + y) * part->width + part->left) * 4;
      // Exact inside; at the cut's first and last column the chroma is upsampled without its neighbour.
      for (int x = 0; x < part->image.width * 4; ++x) {
        const bool cutEdge = x / 4 == 0 || x / 4 == part->image.width - 1;
        ASSERT_LE(std::abs(int(got[x]) - int(want[x])), cutEdge ? 3 : 0) << x / 4 << "," << y;
      }
    }
  }
  const Bytes jpeg = compressed(noisy, TJSAMP_420);
  EXPECT_FALSE(decodeJpegPart(jpeg, 0, 0, 0.5, 0.5, 0.5, 0.6, 0));      // empty
  EXPECT_FALSE(decodeJpegPart(jpeg, 0, 0, 0, 0, 1, 1, 333 * 217 - 1));  // above the limit
  EXPECT_FALSE(decodeJpegPart(pngOf(solid(8, 8, 3, {1, 2, 3, 255})), 0, 0, 0, 0, 1, 1, 0));
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  auto partial = decodeJpegPart(cut, 0, 0, 0, 0.8, 1, 1, 0);
  if (partial) {
    EXPECT_TRUE(partial->image.isValid());
  }
}

TEST(ImageDecoder, FourChannelJpegsAreReadAsInvertedInk) {
  // Stored values 255 mean no ink; (255, 0, 0, 255) is full magenta and yellow ink: red.
  RasterImage cmyk = RasterImage::blank(16, 16, 4);
  for (size_t i = 0; i < cmyk.pixels.size(); i += 4) {
    bool top = i < cmyk.pixels.size() / 2;
    const uint8_t value[4] = {255, static_cast<uint8_t>(top ? 255 : 0), static_cast<uint8_t>(top ? 255 : 0),
                              255};
    std::copy(value, value + 4, &cmyk.pixels[i]);
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(handle, cmyk.pixels.data(), 16, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  auto image = decodeImage(ImageFormat::jpeg, jpeg, DecodeRequest{0, 0, 1'000'000});
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->channels, 3);
  auto near = [](std::array<uint8_t, 3> got, std::array<uint8_t, 3> want) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], want[c], 6);
  };
  near(pixelAt(*image, 8, 2), {255, 255, 255});
  near(pixelAt(*image, 8, 13), {255, 0, 0});
  // Resizing as it decodes is for colour and grey only.
  EXPECT_FALSE(decodeJpegFitted(jpeg, 8, 8, 0));
}

TEST(ImageDecoder, AnimatedWebpGivesItsFirstFrameOnTheCanvas) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  ::ombrel::testing::TempDir dir;
  // Red for the first frame, blue after it.
  std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i \"color=c=red:s=64x48:r=10:d=0.1\" -f lavfi -i "
      "\"color=c=blue:s=64x48:r=10:d=0.2\" -filter_complex concat=n=2 -c:v libwebp_anim -lossless 1 "
      "-loop 0 \"" +
      (dir / "anim.webp").string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "anim.webp", std::ios::binary);
  Bytes webp((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(sniffImageFormat(webp), ImageFormat::webp);
  auto image = decodeImage(ImageFormat::webp, webp, DecodeRequest{0, 0, 1'000'000});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 48);
  auto pixel = pixelAt(*image, 32, 24);
  EXPECT_GT(pixel[0], 200);
  EXPECT_LT(pixel[2], 50);
}

}  // namespace
}  // namespace ombrel::media

namespace ombrel::media {
namespace {

using namespace testimages;
using namespace ::ombrel::media::testing;

// A HEIC whose primary image is a grid: `tiles` references (all to one 64 x 64 picture made by heif-enc)
// laid out as rows x columns on a canvas of the given size; the grid declares its own size `declared`.
Bytes heicGrid(int rows, int columns, size_t tiles, HeifExtent canvas, HeifExtent declared) {
  const Bytes single = heicOf(solid(64, 64, 3, {30, 160, 90, 255}));
  MemorySource source(single);
  auto items = HeifItems::read(source);
  auto coded = items->data(*items->primary(), 1 << 20);
  const auto at = std::search(single.begin(), single.end(), std::begin("hvcC"), std::end("hvcC") - 1);
  const Bytes hvcC(at - 4, at - 4 + readU32Be(&*(at - 4)));
  const uint16_t grid = 100;
  auto meta = [&](uint32_t mdatStart) {
    Bytes locations = cat({Bytes{0x44, 0x00}, be16(static_cast<uint32_t>(tiles + 1))});
    Bytes infos = be16(static_cast<uint32_t>(tiles + 1));
    Bytes refs = cat({be16(grid), be16(static_cast<uint32_t>(tiles))});
    Bytes links = be32(static_cast<uint32_t>(tiles + 1));
    for (uint16_t id = 1; id <= tiles; ++id) {
      locations = cat({locations, be16(id), be16(0), be16(0), be16(1), be32(mdatStart),
                       be32(static_cast<uint32_t>(coded->size()))});
      infos = cat({infos, fullBox("infe", 2, cat({be16(id), be16(0), text("hvc1"), Bytes{0}}))});
      refs = cat({refs, be16(id)});
      links = cat({links, be16(id), Bytes{2, 0x81, 0x02}});
    }
    const Bytes gridData =
        cat({Bytes{0, 0, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1)},
             be16(canvas.width), be16(canvas.height)});
    locations = cat({locations, be16(grid), be16(1), be16(0), be16(1), be32(0),
                     be32(static_cast<uint32_t>(gridData.size()))});
    infos = cat({infos, fullBox("infe", 2, cat({be16(grid), be16(0), text("grid"), Bytes{0}}))});
    links = cat({links, be16(grid), Bytes{1, 0x03}});
    auto ispe = [](HeifExtent e) { return fullBox("ispe", 0, cat({be32(e.width), be32(e.height)})); };
    return fullBox(
        "meta", 0,
        cat({fullBox("hdlr", 0, cat({be32(0), text("pict"), zeros(13)})), fullBox("pitm", 0, be16(grid)),
             fullBox("iloc", 1, locations), fullBox("iinf", 0, infos), fullBox("iref", 0, box("dimg", refs)),
             box("iprp",
                 cat({box("ipco", cat({hvcC, ispe({64, 64}), ispe(declared)})), fullBox("ipma", 0, links)})),
             box("idat", gridData)}));
  };
  const Bytes head = ftyp("heic", "mif1heic");
  const Bytes sized = meta(0);
  return cat({head, meta(static_cast<uint32_t>(head.size() + sized.size() + 8)), box("mdat", *coded)});
}

TEST(ImageDecoder, HeifGridsAreMeasuredBeforeDecoding) {
  struct Case {
    std::string name;
    int rows, columns;
    size_t tiles;
    HeifExtent canvas, declared;
    bool decodes;
  } cases[] = {
      {"tiles overhanging the canvas", 2, 2, 4, {100, 120}, {100, 120}, true},
      {"canvas larger than the declared image", 2, 2, 4, {100, 120}, {100, 60}, false},
      {"a column of tiles wholly outside the canvas", 2, 2, 4, {60, 120}, {60, 120}, false},
      {"fewer tiles than the grid has places", 2, 2, 3, {100, 120}, {100, 120}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = heicGrid(c.rows, c.columns, c.tiles, c.canvas, c.declared);
    ASSERT_EQ(sniffImageFormat(file), ImageFormat::heif);
    EXPECT_EQ(heifLongestSide(file, 1'000'000).has_value(), c.decodes);
    auto image = decodeImage(ImageFormat::heif, file, DecodeRequest{0, 0, 1'000'000});
    ASSERT_EQ(image.has_value(), c.decodes);
    if (!image) continue;
    EXPECT_EQ(*heifLongestSide(file, 1'000'000), 120u);
    EXPECT_EQ((ImageDimensions{image->width, image->height}), (ImageDimensions{100, 120}));
    EXPECT_NEAR(pixelAt(*image, 90, 110)[1], 160, 8);  // a tile's pixel in the overhanging corner
    // The canvas alone is over this limit although every tile is within it.
    EXPECT_FALSE(heifLongestSide(file, 100 * 120 - 1).has_value());
    EXPECT_FALSE(decodeImage(ImageFormat::heif, file, DecodeRequest{0, 0, 100 * 120 - 1}).has_value());
  }
}

// Photo-like noise, so the coded picture is as large as a camera's and not one flat block.
RasterImage noisy(int width, int height, int channels) {
  RasterImage image = RasterImage::blank(width, height, channels);
  uint32_t state = 12345;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int x = static_cast<int>(i / channels % width);
    image.pixels[i] = static_cast<uint8_t>((x * 255 / width + (state >> 26)) & 0xff);
  }
  return image;
}

// One decode of the primary image through a chosen HEVC decoder, as interleaved 8-bit samples.
std::vector<uint8_t> decodedBy(const Bytes& file, const char* decoder, bool alpha) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  std::vector<uint8_t> samples;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->decoder_id = decoder;
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options)
              .code == heif_error_Ok) {
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    for (int y = 0; y < height; ++y)
      samples.insert(samples.end(), plane + y * stride, plane + y * stride + width * (alpha ? 4 : 3));
    heif_image_release(image);
  }
  heif_decoding_options_free(options);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return samples;
}

TEST(ImageDecoder, ThreadedHevcDecodingGivesLibheifsOwnPixels) {
  useThreadedHevcDecoder();
  struct Case {
    const char* name;
    RasterImage image;
    bool alpha;
  } cases[] = {
      // Large enough to be decoded on threads.
      {"camera-sized", noisy(1600, 1200, 3), false},
      // The alpha plane is a monochrome picture of its own.
      {"with alpha", noisy(160, 120, 4), true},
      {"small and flat", solid(64, 48, 3, {200, 10, 90, 255}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = heicOf(c.image);
    if (std::string(c.name) == "camera-sized") {
      ASSERT_GT(file.size(), 256u * 1024);
    }
    const std::vector<uint8_t> ours = decodedBy(file, kThreadedHevcDecoderId, c.alpha);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, decodedBy(file, "libde265", c.alpha));
    auto decoded = decodeImage(ImageFormat::heif, file, DecodeRequest{0, 0, 10'000'000});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, ours);
  }
}

TEST(ImageDecoder, DecodesIntoTheMemoryItIsLent) {
  struct Case {
    const char* name;
    ImageFormat format;
    Bytes file;
  } cases[] = {
      {"jpeg", ImageFormat::jpeg, jpegOf(noisy(320, 240, 3))},
      {"heic", ImageFormat::heif, heicOf(noisy(320, 240, 3))},
      {"heic with alpha", ImageFormat::heif, heicOf(noisy(160, 120, 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = decodeImage(c.format, c.file, DecodeRequest{0, 0, 1'000'000});
    ASSERT_TRUE(fresh.has_value());
    const size_t size = fresh->pixels.size();
    // Lent at the image's length, longer and shorter, full of stale bytes that must all be overwritten.
    for (size_t length : {size, size + 4096, size / 2}) {
      SCOPED_TRACE(length);
      Bytes lent(length, 0xab);
      lent.reserve(size + 4096);
      const uint8_t* memory = lent.data();
      auto image = decodeImage(c.format, c.file, DecodeRequest{0, 0, 1'000'000, &lent});
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(image->pixels.data(), memory);
      EXPECT_EQ(image->pixels, fresh->pixels);
    }
  }
}

// A HEIF asked for a smaller size of its shape is fitted from the library's picture, to the same pixels as a
// full decode fitted afterwards; a size of another shape, or not smaller, leaves it at its stored size.
TEST(ImageDecoder, HeifFitsItselfToASmallerSizeOfItsShape) {
  const Bytes opaque = heicOf(noisy(1600, 1200, 3));
  const Bytes withAlpha = heicOf(noisy(160, 120, 4));
  struct Case {
    const char* name;
    const Bytes& file;
    int minWidth, minHeight;
    ImageDimensions size;
  } cases[] = {
      {"a quarter", opaque, 400, 300, {400, 300}},
      {"rounded on one side", opaque, 333, 250, {333, 250}},
      {"with alpha", withAlpha, 40, 30, {40, 30}},
      {"another shape", opaque, 400, 400, {1600, 1200}},
      {"not smaller", opaque, 1600, 1200, {1600, 1200}},
      {"larger", opaque, 3200, 2400, {1600, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = decodeImage(ImageFormat::heif, c.file, DecodeRequest{0, 0, 10'000'000});
    ASSERT_TRUE(full.has_value());
    Bytes lent(16, 0xab);
    lent.reserve(4 << 20);
    const uint8_t* memory = lent.data();
    auto image =
        decodeImage(ImageFormat::heif, c.file, DecodeRequest{c.minWidth, c.minHeight, 10'000'000, &lent});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ((ImageDimensions{image->width, image->height}), c.size);
    EXPECT_EQ(image->channels, full->channels);
    const RasterImage expected = c.size == ImageDimensions{full->width, full->height}
                                     ? *full
                                     : areaResize(*full, c.size.width, c.size.height);
    EXPECT_EQ(image->pixels, expected.pixels);
    if (image->pixels.size() <= (4u << 20)) {
      EXPECT_EQ(image->pixels.data(), memory);
    }
  }
}

TEST(ImageDecoder, HeifOfTheGenericBrandIsLeftToTheDecoder) {
  Bytes heic = heicOf(solid(40, 30, 3, {1, 2, 3, 255}));
  std::copy_n("mif1", 4, heic.begin() + 8);  // major brand
  EXPECT_EQ(sniffImageFormat(heic), ImageFormat::heif);
  EXPECT_TRUE(decodeImage(ImageFormat::heif, heic, DecodeRequest{0, 0, 10'000}).has_value());
}

}  // namespace
}  // namespace ombrel::media
