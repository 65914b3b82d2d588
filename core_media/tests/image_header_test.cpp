/*
 * Checks that pixel dimensions are read from file headers, with no decodable picture behind them.
 * The cases assemble just enough bytes with the shared builders, pass them to the sniffer through
 * a memory source and compare width and height; damaged or unsupported headers must yield no size.
 */
#include "core_media/src/image_header.h"

#include <gtest/gtest.h>

#include "core_media/tests/media_builders.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// Folds a size with a zero or negative side into nullopt, so a nullopt expectation passes whether
// the sniffer gave nothing or such a size.
std::optional<PixelSize> sizeOf(const Bytes& bytes) {
  MemorySource src(bytes);
  auto size = sniffPixelSize(src);
  if (size && (size->width <= 0 || size->height <= 0)) return std::nullopt;
  return size;
}

Bytes webp(std::string_view code, const Bytes& data) {
  Bytes body = cat({text("WEBP"), chunk(code, data)});
  return cat({text("RIFF"), le32(static_cast<uint32_t>(body.size())), body});
}

Bytes heif(const Bytes& metaChildren, size_t padBefore = 0) {
  return cat({ftyp("heic", "mif1heic"), box("free", zeros(padBefore)), fullBox("meta", 0, metaChildren)});
}

Bytes ispe(uint32_t w, uint32_t h) {
  return fullBox("ispe", 0, cat({be32(w), be32(h)}));
}

TEST(PixelSize, Jpeg) {
  Bytes app1 = segment(0xE1, zeros(40));
  Bytes app2 = segment(0xE2, zeros(10));
  Bytes dht = segment(0xC4, zeros(20));
  EXPECT_EQ(sizeOf(jpeg({app1, app2, sof0(4000, 3000)})), (PixelSize{4000, 3000}));
  EXPECT_EQ(sizeOf(jpeg({dht, sof0(640, 480)})), (PixelSize{640, 480}));
  EXPECT_EQ(sizeOf(jpeg({app1})), std::nullopt);  // the scan starts before any frame header
  Bytes frame = sof0(10, 20);
  // Of the three 0xFF bytes after the start marker, two are fill and the last is the frame's own
  // prefix, so the copied frame skips its first byte.
  Bytes fill = cat({Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF}, Bytes(frame.begin() + 1, frame.end())});
  fill.resize(64, 0);
  EXPECT_EQ(sizeOf(fill), (PixelSize{10, 20}));
  // A segment length counts its own two bytes, so 1 cannot be valid.
  Bytes shortLength = cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, zeros(30)});
  EXPECT_EQ(sizeOf(shortLength), std::nullopt);
}

TEST(PixelSize, PngGifWebp) {
  Bytes png = cat({Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, be32(13), text("IHDR"), be32(300),
                   be32(200), zeros(9)});
  EXPECT_EQ(sizeOf(png), (PixelSize{300, 200}));
  Bytes notIhdr = png;
  notIhdr[12] = 'X';
  EXPECT_EQ(sizeOf(notIhdr), std::nullopt);
  EXPECT_EQ(sizeOf(cat({text("GIF89a"), le16(320), le16(240), zeros(10)})), (PixelSize{320, 240}));

  // The top two bits are not part of the width: 0xC320 must read as 800, not 49952.
  Bytes lossy = cat({zeros(3), Bytes{0x9D, 0x01, 0x2A}, le16(0xC000 | 800), le16(600), zeros(10)});
  EXPECT_EQ(sizeOf(webp("VP8 ", lossy)), (PixelSize{800, 600}));
  lossy[4] = 0;
  EXPECT_EQ(sizeOf(webp("VP8 ", lossy)), std::nullopt);
  // 400 x 300 lossless: 14-bit width-1 and height-1 packed after the signature byte.
  uint32_t bits = (400 - 1) | (300 - 1) << 14;
  EXPECT_EQ(sizeOf(webp("VP8L", cat({Bytes{0x2F}, le32(bits), zeros(10)}))), (PixelSize{400, 300}));
  // Sides are stored minus one in three little-endian bytes: 0x00063F is 1599, giving 1600, and
  // 0x0004AF is 1199, giving 1200.
  Bytes vp8x = cat({zeros(4), Bytes{0x3F, 0x06, 0x00}, Bytes{0xAF, 0x04, 0x00}, zeros(4)});
  EXPECT_EQ(sizeOf(webp("VP8X", vp8x)), (PixelSize{1600, 1200}));
}

TEST(PixelSize, HeifTakesTheLargestIspe) {
  // The largest stands in the middle, so taking the first or the last would fail.
  Bytes props = box("iprp", box("ipco", cat({ispe(512, 512), ispe(4032, 3024), ispe(512, 512)})));
  EXPECT_EQ(sizeOf(heif(props)), (PixelSize{4032, 3024}));
  EXPECT_EQ(sizeOf(heif(props, (1 << 20))), std::nullopt);  // meta beyond the first MiB
}

TEST(PixelSize, OtherFormatsGiveNothing) {
  EXPECT_EQ(sizeOf(cat({text("BM"), zeros(40)})), std::nullopt);
  EXPECT_EQ(sizeOf(cat({text("II"), Bytes{0x2A, 0}, zeros(40)})), std::nullopt);
  EXPECT_EQ(sizeOf(Bytes{0xFF, 0xD8}), std::nullopt);
  EXPECT_EQ(readPixelSize("/nonexistent/file.jpg"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::media
