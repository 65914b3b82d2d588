/*
 * Checks how EXIF data becomes an ExifInfo, in two layers. The first tests hand-build a TagMap and
 * call infoFromTags, which isolates the rules for choosing, parsing and rejecting values. The
 * later ones assemble JPEG, HEIF and CR3 bytes and let ExifReader find the TIFF blocks inside
 * before the same conversion runs. Expected times without an offset are computed in the machine's
 * own zone, so those cases do not depend on where the tests run.
 */
#include "core_media/src/exif_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core_media/src/local_time.h"
#include "core_media/tests/media_builders.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// Like its siblings below, this sets the kind together with the one field that belongs to it; the
// other value fields stay at their defaults.
TagValue textTag(std::string s) {
  TagValue v;
  v.kind = TagKind::text;
  v.printable = std::move(s);
  return v;
}
TagValue ratios(std::vector<Ratio> r) {
  TagValue v;
  v.kind = TagKind::ratios;
  v.ratios = std::move(r);
  return v;
}
TagValue ints(std::vector<int64_t> i) {
  TagValue v;
  v.kind = TagKind::integers;
  v.integers = std::move(i);
  return v;
}
TagValue bytes(Bytes b) {
  TagValue v;
  v.kind = TagKind::bytes;
  v.bytes = std::move(b);
  return v;
}

int64_t utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return utcToEpochMs({y, mo, d, h, mi, s, ms});
}
// Stands for a wall time with no known offset, which the reader interprets in the machine's zone.
// utc above is for dates whose offset is known.
int64_t local(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return localToEpochMs({y, mo, d, h, mi, s, ms});
}

// Passes no pixel size, so whatever the result holds comes from the tags alone.
ExifInfo info(const TagMap& tags) {
  return ExifReader::infoFromTags(tags, std::nullopt, std::nullopt);
}

TEST(ExifInfoFromTags, DateWithOffsetAndSubSeconds) {
  TagMap tags{{"EXIF DateTimeOriginal", textTag("2023:07:14 18:30:05")},
              {"EXIF OffsetTimeOriginal", textTag("+02:00")},
              {"EXIF SubSecTimeOriginal", textTag("25")}};
  ExifInfo i = info(tags);
  // 18:30:05 at +02:00 is 16:30:05 UTC. The sub-second text is a decimal fraction, so "25" means
  // 0.25 s or 250 ms, not 25 ms.
  EXPECT_EQ(i.captureMs, utc(2023, 7, 14, 16, 30, 5, 250));
  EXPECT_EQ(i.tzOffsetMin, 120);
  // Without the offset the same text is read as local time, and tzOffsetMin stays empty rather
  // than reporting the machine's zone.
  tags.erase("EXIF OffsetTimeOriginal");
  i = info(tags);
  EXPECT_EQ(i.captureMs, local(2023, 7, 14, 18, 30, 5, 250));
  EXPECT_EQ(i.tzOffsetMin, std::nullopt);
}

TEST(ExifInfoFromTags, DateForms) {
  struct Case {
    std::string text;
    std::optional<int64_t> expected;
  };
  // Separators may vary, seconds may be missing and text may follow, but month and day need two
  // digits. Day 30 of February and second 60 roll over into the next day or minute, while hour 24,
  // an all-zero date and a date in 1969 are refused.
  const std::vector<Case> cases = {
      {"2023-07-14T18:30", local(2023, 7, 14, 18, 30, 0)},
      {"  2023/07/14 18:30:05 extra", local(2023, 7, 14, 18, 30, 5)},
      {"2023:7:14 18:30:05", std::nullopt},
      {"0000:00:00 00:00:00", std::nullopt},
      {"1969:12:31 23:59:59", std::nullopt},
      {"2024:02:30 10:00:00", local(2024, 3, 1, 10, 0, 0)},
      {"2024:01:01 10:00:60", local(2024, 1, 1, 10, 1, 0)},
      {"2024:01:01 24:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info({{"EXIF DateTimeOriginal", textTag(c.text)}}).captureMs, c.expected) << c.text;
  }
}

TEST(ExifInfoFromTags, CandidatesInOrder) {
  // The all-zero original date is unusable, so the digitized date is taken along with its own
  // offset: 03:04:05 at -0800 is 11:04:05 UTC.
  TagMap tags{{"EXIF DateTimeOriginal", textTag("0000:00:00 00:00:00")},
              {"EXIF DateTimeDigitized", textTag("2020:01:02 03:04:05")},
              {"EXIF OffsetTimeDigitized", textTag("-0800")},
              {"Image DateTime", textTag("2021:01:01 00:00:00")}};
  EXPECT_EQ(info(tags).captureMs, utc(2020, 1, 2, 11, 4, 5));
  EXPECT_EQ(info(tags).tzOffsetMin, -480);
  TagMap onlyImage{{"Image DateTime", textTag("2021:01:01 00:00:00")},
                   {"EXIF OffsetTimeOriginal", textTag("+05:00")},
                   {"EXIF OffsetTime", textTag("+01:00")}};
  // Each date pairs only with its matching offset tag. Image DateTime goes with OffsetTime, giving
  // 60 minutes; the +05:00 of OffsetTimeOriginal must not leak in.
  EXPECT_EQ(info(onlyImage).tzOffsetMin, 60);
}

TEST(ExifInfoFromTags, OffsetTexts) {
  // Hours need two digits, minutes must stay below 60, and 14:00 is the largest offset accepted,
  // so +14:00 gives 14 x 60 = 840. Z counts as zero in either case and with spaces around it; a
  // refused text leaves the offset empty.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"-0800", -480},
      {"+14:00", 840},
      {"+14:01", std::nullopt},
      {"+05:60", std::nullopt},
      {"+5:00", std::nullopt},
      {"UTC+01:00", std::nullopt},
      {"Z", 0},
      {" z ", 0},
  };
  for (const auto& [offset, expected] : cases) {
    TagMap tags{{"EXIF DateTimeOriginal", textTag("2023:07:14 18:30:05")},
                {"EXIF OffsetTimeOriginal", textTag(offset)}};
    EXPECT_EQ(info(tags).tzOffsetMin, expected) << offset;
  }
}

TEST(ExifInfoFromTags, Position) {
  TagMap tags{{"GPS GPSLatitude", ratios({{48, 1}, {51, 1}, {2946, 100}})},
              {"GPS GPSLatitudeRef", textTag("s")},
              {"GPS GPSLongitude", ratios({{2, 1}, {17, 1}, {4020, 100}})},
              {"GPS GPSLongitudeRef", textTag("W")},
              {"GPS GPSAltitude", ratios({{355, 10}})},
              {"GPS GPSAltitudeRef", bytes({1})}};
  ExifInfo i = info(tags);
  // Degrees, minutes and seconds add up as 48 + 51/60 + 29.46/3600. The lower-case "s" still makes
  // the latitude negative.
  EXPECT_NEAR(*i.lat, -(48 + 51 / 60.0 + 29.46 / 3600), 1e-9);
  EXPECT_NEAR(*i.lon, -(2 + 17 / 60.0 + 40.2 / 3600), 1e-9);
  // A reference byte of 1 means below sea level, so 355/10 becomes -35.5.
  EXPECT_DOUBLE_EQ(*i.alt, -35.5);

  // Zero latitude together with zero longitude is treated as no position at all, and the altitude
  // goes with it although its own value is valid.
  TagMap zero{{"GPS GPSLatitude", ratios({{0, 1}})},
              {"GPS GPSLongitude", ratios({{0, 1}})},
              {"GPS GPSAltitude", ratios({{10, 1}})}};
  EXPECT_EQ(info(zero).lat, std::nullopt);
  EXPECT_EQ(info(zero).alt, std::nullopt);
  TagMap tooFar{{"GPS GPSLatitude", ratios({{91, 1}})}, {"GPS GPSLongitude", ratios({{1, 1}})}};
  EXPECT_EQ(info(tooFar).lat, std::nullopt);
  // The degrees alone would be usable, but a zero denominator in the minutes discards the position
  // instead of giving a rounded one.
  TagMap badDenominator{{"GPS GPSLatitude", ratios({{45, 1}, {1, 0}})},
                        {"GPS GPSLongitude", ratios({{1, 1}})}};
  EXPECT_EQ(info(badDenominator).lat, std::nullopt);
}

TEST(ExifInfoFromTags, CameraAndExposure) {
  // NUL bytes inside the make are dropped rather than ending the text, and outer spaces are
  // trimmed, which leaves "Canon".
  TagMap tags{{"Image Make", bytes({'C', 'a', 'n', 0, 'o', 'n', ' ', 0})},
              {"Image Model", textTag("  EOS R5\0")},
              {"Image LensModel", textTag("RF 50")},
              {"EXIF FNumber", ratios({{28, 10}})},
              {"EXIF ExposureTime", ratios({{1, 250}})},
              {"EXIF ISOSpeedRatings", ratios({{400, 1}})},
              {"Image FocalLength", ints({50})},
              {"Image Orientation", ints({9})},
              {"EXIF ExifImageWidth", ints({4000})},
              {"Image ImageLength", ints({3000})}};
  ExifInfo i = ExifReader::infoFromTags(tags, 6000, 4000);
  EXPECT_EQ(i.make, "Canon");
  EXPECT_EQ(i.model, "EOS R5");
  EXPECT_EQ(i.lens, "RF 50");
  EXPECT_DOUBLE_EQ(*i.fNumber, 2.8);
  EXPECT_DOUBLE_EQ(*i.exposureSeconds, 0.004);
  EXPECT_EQ(i.iso, 400);
  EXPECT_DOUBLE_EQ(*i.focalMm, 50);
  // Valid orientations run from 1 to 8. The 9 here and the 0 below are both reported as absent
  // rather than passed on to code that turns pictures.
  EXPECT_EQ(i.orientation, std::nullopt);
  // The size stated in the tags is kept apart from the pixel size passed in, so 4000 x 3000 and
  // 6000 x 4000 stand side by side.
  EXPECT_EQ(i.exifWidth, 4000);
  EXPECT_EQ(i.exifHeight, 3000);
  EXPECT_EQ(i.pixelWidth, 6000);
  tags["Image Orientation"] = ints({0});
  EXPECT_EQ(info(tags).orientation, std::nullopt);
  tags["Image Orientation"] = ints({6});
  i = ExifReader::infoFromTags(tags, 4000, 3000);
  // Orientation 6 is a quarter turn, so the display size swaps 4000 x 3000 to 3000 x 4000.
  EXPECT_EQ(i.displayWidth(), 3000);
  EXPECT_EQ(i.displayHeight(), 4000);
}

TEST(ExifReader, ReadsTiffInsideJpeg) {
  TiffBuilder t;
  t.ascii("Image", 0x010F, "Maker").ascii("Image", 0x0110, "Model X").shortValue("Image", 0x0112, 6);
  t.ascii("EXIF", 0x9003, "2022:03:04 05:06:07").ascii("EXIF", 0x9011, "+01:00").ascii("EXIF", 0x9291, "5");
  t.rationals("EXIF", 0x829D, {{18, 10}});
  // Written by hand as one 16-bit value of type 3, with its bytes big-endian to match the rest of
  // the block.
  t.add("EXIF", 0x8827, 3, 1, be16(200));
  t.ascii("GPS", 1, "N").rationals("GPS", 2, {{10, 1}, {30, 1}, {0, 1}});
  t.ascii("GPS", 3, "E").rationals("GPS", 4, {{20, 1}, {0, 1}, {0, 1}});
  ombrel::testing::TempDir dir;
  writeFile(dir / "a.jpg", jpeg({exifSegment(t.build()), sof0(400, 300)}));
  ExifInfo i = ExifReader::read(dir / "a.jpg");
  EXPECT_EQ(i.make, "Maker");
  EXPECT_EQ(i.model, "Model X");
  EXPECT_EQ(i.orientation, 6);
  // 05:06:07 at +01:00 is 04:06:07 UTC, and the sub-second text "5" means half a second, 500 ms.
  EXPECT_EQ(i.captureMs, utc(2022, 3, 4, 4, 6, 7, 500));
  EXPECT_EQ(i.tzOffsetMin, 60);
  EXPECT_DOUBLE_EQ(*i.fNumber, 1.8);
  EXPECT_EQ(i.iso, 200);
  EXPECT_DOUBLE_EQ(*i.lat, 10.5);
  EXPECT_DOUBLE_EQ(*i.lon, 20);
  // The pixel size comes from the JPEG frame header, since this block has no size tags.
  // Orientation 6 then makes the display width 300.
  EXPECT_EQ(i.pixelWidth, 400);
  EXPECT_EQ(i.displayWidth(), 300);
  EXPECT_EQ(readExifOrientation(dir / "a.jpg"), 6);
}

TEST(ExifReader, UnknownFileKeepsHeaderSize) {
  ombrel::testing::TempDir dir;
  writeFile(dir / "b.jpg", jpeg({sof0(64, 48)}));
  ExifInfo i = ExifReader::read(dir / "b.jpg");
  // A file without EXIF still yields its header size, while a missing file yields an empty
  // ExifInfo. readExifOrientation answers 1, upright, in both cases, so its callers need no
  // separate error path.
  EXPECT_EQ(i, (ExifReader::infoFromTags({}, 64, 48)));
  EXPECT_EQ(readExifOrientation(dir / "b.jpg"), 1);
  EXPECT_EQ(ExifReader::read(dir / "missing.jpg"), ExifInfo());
  EXPECT_EQ(readExifOrientation(dir / "missing.jpg"), 1);
}

TEST(ExifReader, HeifExifItem) {
  TiffBuilder t;
  t.ascii("Image", 0x010F, "Apple").shortValue("Image", 0x0112, 3);
  // The leading 6 tells the reader how many bytes to skip after this field, here the "Exif" marker
  // and its two NULs, to reach the TIFF header. The explicit string length keeps those NULs.
  Bytes exifData = cat({be32(6), text(std::string_view("Exif\0\0", 6)), t.build()});
  // Item number 7 links the two boxes: this entry says the item is of type Exif, and the iloc
  // entry with the same number says where its bytes are.
  Bytes infe = fullBox("infe", 2, cat({be16(7), be16(0), text("Exif"), Bytes{0}}));
  Bytes iinf = fullBox("iinf", 0, cat({be16(1), infe}));
  // iloc version 1 with construction method 1 (inside idat).
  Bytes iloc = fullBox("iloc", 1,
                       cat({Bytes{0x44, 0x00}, be16(1), be16(7), be16(1), be16(0), be16(1), be32(0),
                            be32(static_cast<uint32_t>(exifData.size()))}));
  Bytes meta = fullBox("meta", 0, cat({iinf, iloc, box("idat", exifData)}));
  Bytes file = cat({ftyp("mif1", "mif1heic"), meta});
  MemorySource src(file);
  TagMap tags = ExifReader::readTags(src);
  EXPECT_EQ(tags.at("Image Make").printable, "Apple");
  EXPECT_EQ(ExifReader::infoFromTags(tags, {}, {}).orientation, 3);
}

TEST(ExifReader, CanonCr3Blocks) {
  // Each of these blocks is a TIFF of its own, so its tags sit in the first directory, which the
  // builder calls Image. The reader has to decide by the enclosing box which group they belong to:
  // CMT2 holds the EXIF tags and CMT4 the GPS ones.
  TiffBuilder ifd0, exif, gps;
  ifd0.ascii("Image", 0x010F, "Canon").ascii("Image", 0x0110, "Canon EOS R6");
  exif.ascii("Image", 0x9003, "2021:05:06 07:08:09").rationals("Image", 0x829D, {{40, 10}});
  gps.ascii("Image", 1, "N")
      .rationals("Image", 2, {{45, 1}})
      .ascii("Image", 3, "E")
      .rationals("Image", 4, {{7, 1}});
  Bytes uuid = cat(
      {Bytes{0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48},
       box("CNCV", text("CanonCR3_001/01.09.00.00")), box("CMT1", ifd0.build()), box("CMT2", exif.build()),
       box("CMT4", gps.build())});
  Bytes file = cat({ftyp("crx ", "crx isom"), box("moov", box("uuid", uuid)), box("mdat", zeros(16))});
  MemorySource src(file);
  ExifInfo i = ExifReader::infoFromTags(ExifReader::readTags(src), {}, {});
  EXPECT_EQ(i.make, "Canon");
  EXPECT_EQ(i.model, "Canon EOS R6");
  // No offset tag is present, so the capture time is read as local time.
  EXPECT_EQ(i.captureMs, localToEpochMs({2021, 5, 6, 7, 8, 9, 0}));
  EXPECT_DOUBLE_EQ(*i.fNumber, 4.0);
  EXPECT_DOUBLE_EQ(*i.lat, 45);
  EXPECT_DOUBLE_EQ(*i.lon, 7);
}

}  // namespace
}  // namespace ombrel::media

namespace ombrel::media {
namespace {

// A named pipe where a photo was expected must not hang the reader waiting for a writer.
TEST(ExifReaderFiles, ANamedPipeReadsAsNoFile) {
  ombrel::testing::TempDir dir;
  const auto pipe = dir / "photo.jpg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The pipe gets the same answers as a missing file: upright from the short call, and no
  // orientation from the full read.
  EXPECT_EQ(readExifOrientation(pipe), 1);
  EXPECT_FALSE(ExifReader::read(pipe).orientation);
}

}  // namespace
}  // namespace ombrel::media
