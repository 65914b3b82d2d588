// Every reader survives damaged input: truncations, flipped bytes, loops and absurd sizes end in what could
// be read or nothing, never a crash or a read out of bounds (the sanitizers watch).

#include <gtest/gtest.h>

#include <random>

#include "core_media/src/avi_reader.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/image_header.h"
#include "core_media/src/motion_photo.h"
#include "core_media/src/mp4_reader.h"
#include "core_media/tests/media_builders.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

void readAll(const Bytes& bytes) {
  MemorySource src(bytes);
  ExifReader::infoFromTags(ExifReader::readTags(src), 1, 1);
  sniffPixelSize(src);
  Mp4Reader::read(src);
  AviReader::read(src);
  MotionPhotoReader::read(src);
  MotionPhotoReader::flagOffsets(src);
}

std::vector<Bytes> samples() {
  TiffBuilder t;
  t.ascii("Image", 0x010F, "Maker")
      .shortValue("Image", 0x0112, 6)
      .ascii("EXIF", 0x9003, "2022:03:04 05:06:07");
  t.rationals("GPS", 2, {{10, 1}, {30, 1}, {0, 1}}).rationals("GPS", 4, {{20, 1}, {0, 1}, {0, 1}});
  Bytes tiff = t.build();
  Bytes video = tinyMovie();
  std::string xmp =
      "<x GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"" + std::to_string(video.size()) + "\"/>";
  Bytes mvhd = fullBox("mvhd", 0, cat({be32(2082844800u + 5), be32(0), be32(600), be32(900), zeros(80)}));
  Bytes keys =
      box("keys", cat({be32(0), be32(1), be32(40), text("mdta"), text("com.apple.quicktime.creationdate")}));
  Bytes ilst =
      box("ilst", cat({be32(36), be32(1), box("data", cat({be32(1), be32(0), text("2024-05-01T10:20")}))}));
  Bytes avi = cat({text("RIFF"), le32(100), text("AVI "),
                   list("hdrl", chunk("avih", cat({le32(40000), zeros(12), le32(50), zeros(12), le32(320),
                                                   le32(240), zeros(16)}))),
                   chunk("IDIT", text("Sat Aug 13 10:20:30 2005"))});
  return {
      jpeg({exifSegment(tiff), sof0(400, 300)}),
      tiff,
      cat({jpeg({xmpSegment(xmp), sof0(8, 8)}), video}),
      cat({ftyp("isom"), box("moov", cat({mvhd, box("meta", cat({keys, ilst}))}))}),
      avi,
      cat({ftyp("heic", "mif1heic"),
           fullBox("meta", 0, box("iprp", box("ipco", fullBox("ispe", 0, zeros(8))))), box("mpvd", video)}),
  };
}

TEST(BadInput, TruncatedAndFlippedSamples) {
  std::mt19937 random(7);
  for (const Bytes& sample : samples()) {
    for (size_t n = 0; n <= sample.size(); ++n)
      readAll(Bytes(sample.begin(), sample.begin() + n));
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = sample;
      for (int k = 0; k < 4; ++k)
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      readAll(damaged);
    }
  }
}

TEST(BadInput, LoopsAndAbsurdSizes) {
  // An IFD whose Exif pointer points back at IFD0, and entries with huge counts and offsets past the end.
  Bytes loop = cat({text("MM"), be16(42), be32(8), be16(3), be16(0x8769), be16(4), be32(1), be32(8),
                    be16(0x010F), be16(2), be32(0xFFFFFFFF), be32(0xFFFFFFF0), be16(0x0112), be16(3),
                    be32(0x7FFFFFFF), be32(8), be32(8)});
  readAll(loop);
  EXPECT_EQ(ExifReader::infoFromTags(
                [&] {
                  MemorySource src(loop);
                  return ExifReader::readTags(src);
                }(),
                std::nullopt, std::nullopt),
            ExifInfo());
  // Boxes nested far deeper than any walk goes, and a box claiming 2^64 - 1 bytes.
  Bytes deep = box("udta", {});
  for (int i = 0; i < 200; ++i)
    deep = box(i % 2 ? "moov" : "meta", deep);
  readAll(cat({ftyp("isom"), deep}));
  readAll(cat({ftyp("isom"), be32(1), text("moov"), be64(~0ULL), zeros(16)}));
  // RIFF lists nested past the limit and a chunk claiming 4 GiB.
  Bytes lists = chunk("IDIT", text("2005:01:01"));
  for (int i = 0; i < 100; ++i)
    lists = list("abcd", lists);
  readAll(cat({text("RIFF"), le32(0xFFFFFFFF), text("AVI "), lists, text("JUNK"), le32(0xFFFFFFFF)}));
  // A Samsung trailer pointing before the start of the file.
  readAll(cat({jpeg({sof0(8, 8)}), text("SEFH"), le32(0), le32(1), le16(0), le16(0x0A30), le32(0xFFFFFFFF),
               le32(0xFFFFFFFF), le32(24), text("SEFT")}));
}

}  // namespace
}  // namespace ombrel::media
