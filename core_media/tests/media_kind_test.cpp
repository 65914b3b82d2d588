/*
 * Checks how a MIME type is picked from a file's first bytes, its name and a system table, and how
 * a MIME string is sorted into a media kind. The first two tests call the lookups directly on
 * tables held in memory, while the last one goes through files on disk. Bytes outrank the name
 * when they settle the type, and the name refines them when a signature is shared by several
 * formats.
 */
#include "core_media/src/media_kind.h"

#include <gtest/gtest.h>

#include "core_media/tests/media_builders.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// Fills a signature with zeros up to 32 bytes, because a header can be too short to count: 11 JPEG
// bytes are ignored and 12 are enough. A head longer than size would be cut by resize.
Bytes padded(Bytes head, size_t size = 32) {
  head.resize(size, 0);
  return head;
}

// An empty optional means the argument is not passed at all, which is how rows test bytes alone or
// a name alone.
struct MimeCase {
  const char* label;
  std::optional<Bytes> header;
  std::optional<std::string> path;
  std::string expected;
};

TEST(MimeTypeFor, HeaderThenExtensionThenSystemTable) {
  // In the ftyp rows be32(24) is the box length: 4 size + 4 type + 4 brand + 4 version + 8 for two
  // compatible brands. The heic brand of the mif1 row therefore ends exactly at byte 24. WebM and
  // Matroska share one signature, as do TIFF and NEF, so those rows need a name to be told apart.
  const std::vector<MimeCase> cases = {
      {"11 JPEG bytes go by the name", Bytes{0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, "a.png", "image/png"},
      {"12 JPEG bytes win over the name", padded({0xFF, 0xD8, 0xFF}, 12), "a.png", "image/jpeg"},
      {"png", padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), std::nullopt, "image/png"},
      {"gif", padded(text("GIF89a")), std::nullopt, "image/gif"},
      {"webp", padded(cat({text("RIFF"), le32(100), text("WEBP")})), std::nullopt, "image/webp"},
      {"avi", padded(cat({text("RIFF"), le32(100), text("AVI ")})), std::nullopt, "video/x-msvideo"},
      {"wave falls through", padded(cat({text("RIFF"), le32(100), text("WAVE")})), "a.wav", "audio/x-wav"},
      {"webm", padded({0x1A, 0x45, 0xDF, 0xA3}), "a.webm", "video/webm"},
      {"mkv", padded({0x1A, 0x45, 0xDF, 0xA3}), "a.mkv", "video/x-matroska"},
      {"tiff named NEF", padded({0x49, 0x49, 0x2A, 0}), "dir/x.NEF", "image/x-nikon-nef"},
      {"tiff named tif", padded({0x4D, 0x4D, 0, 0x2A}), "x.tif", "image/tiff"},
      {"tiff unnamed", padded({0x4D, 0x4D, 0, 0x2A}), std::nullopt, "image/tiff"},
      {"orf", padded({0x49, 0x49, 0x52, 0x4F, 0x08, 0}), std::nullopt, "image/x-olympus-orf"},
      {"rw2", padded({0x49, 0x49, 0x55, 0, 0x18, 0}), std::nullopt, "image/x-panasonic-rw2"},
      {"raf", padded(text("FUJIFILMCCD-RAW")), std::nullopt, "image/x-fuji-raf"},
      {"cr3", padded(cat({be32(24), text("ftypcrx ")})), std::nullopt, "image/x-canon-cr3"},
      {"mif1 with heic compatible", padded(cat({be32(24), text("ftypmif1"), be32(0), text("mif1heic")})),
       std::nullopt, "image/heic"},
      {"mif1 alone", padded(cat({be32(24), text("ftypmif1"), be32(0), text("mif1")})), std::nullopt,
       "image/heif"},
      {"avif", padded(cat({be32(24), text("ftypavif")})), std::nullopt, "image/avif"},
      {"qt", padded(cat({be32(24), text("ftypqt  ")})), std::nullopt, "video/quicktime"},
      {"3g2 brand", padded(cat({be32(24), text("ftyp3g2a")})), "a.3g2", "video/3gpp"},
      {"isom named mov", padded(cat({be32(24), text("ftypisom")})), "a.MOV", "video/quicktime"},
      {"isom", padded(cat({be32(24), text("ftypisom")})), "a.mp4", "video/mp4"},
      {"odd brand", padded(cat({be32(24), text("ftypxxxx")})), "a.bin", "video/mp4"},
      {"odd brand named heic", padded(cat({be32(24), text("ftypxxxx")})), "a.heic", "image/heic"},
      {"odd brand named mov", padded(cat({be32(24), text("ftypxxxx")})), "a.mov", "video/quicktime"},
      {"3g2 by name", std::nullopt, "clip.3g2", "video/3gpp2"},
      {"raw by name", std::nullopt, "a.dng", "image/x-adobe-dng"},
      {"dot file has no extension", std::nullopt, ".jpg", "application/octet-stream"},
      {"system table", std::nullopt, "report.pdf", "application/pdf"},
      {"nothing at all", std::nullopt, std::nullopt, "application/octet-stream"},
  };
  for (const MimeCase& c : cases) {
    // The views borrow from c, which refers into cases, so they stay valid for the call below.
    std::optional<ByteView> header;
    if (c.header) header = ByteView(*c.header);
    std::optional<std::string_view> path;
    if (c.path) path = *c.path;
    EXPECT_EQ(mimeTypeFor(header, path), c.expected) << c.label;
  }
}

TEST(MediaKindOf, SortsTypes) {
  // Case and outer spaces do not matter. A PDF is unknown here.
  const std::vector<std::pair<std::string, MediaKind>> cases = {
      {"  IMAGE/JPEG ", MediaKind::image},     {"image/x-sony-arw", MediaKind::raw},
      {"image/x-leica-cr3", MediaKind::raw},   {"image/svg+xml", MediaKind::unknown},
      {"application/pdf", MediaKind::unknown}, {"video/mp2t", MediaKind::video},
      {"image/heic", MediaKind::image},        {"", MediaKind::unknown},
  };
  for (const auto& [mime, kind] : cases)
    EXPECT_EQ(mediaKindOf(mime), kind) << mime;
}

TEST(SniffMediaKind, ReadsFirstBytesAndName) {
  ombrel::testing::TempDir dir;
  // The .bin name gives no hint of a JPEG, so the answer has to come from the content.
  writeFile(dir / "photo.bin", padded({0xFF, 0xD8, 0xFF, 0xE0}, 100));
  EXPECT_EQ(sniffMediaKind(dir / "photo.bin"), "image/jpeg");
  // A missing file is no error: the name alone decides.
  EXPECT_EQ(sniffMediaKind(dir / "missing.mov"), "video/quicktime");
  EXPECT_EQ(sniffMediaKind(dir.path()), "application/octet-stream");
}

}  // namespace
}  // namespace ombrel::media
