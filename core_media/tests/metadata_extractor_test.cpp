/*
 * Runs the extractor on small files built in memory and written to a temporary directory, and
 * checks which source wins for each value. For the capture time, Exif data or the video container
 * comes first, then a date in the file name, then the modification time, then the clock. Tests
 * vary one source at a time and compare both the time and the source recorded with it.
 */
#include "core_media/src/metadata_extractor.h"

#include <gtest/gtest.h>

#include "core_media/src/local_time.h"
#include "core_media/tests/media_builders.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::media {
namespace {

using namespace ombrel::media::testing;

// Each test gets its own directory and clock, so files and times do not leak between tests.
class MetadataExtractorTest : public ::testing::Test {
 protected:
  // Writes the bytes under name and extracts from there. A non-empty fileName replaces only the
  // name reported to the extractor, not the one on disk, so the two can disagree.
  MediaMetadata extract(const std::string& name, const Bytes& bytes,
                        std::optional<int64_t> mtimeMs = std::nullopt,
                        std::optional<std::string> hint = std::nullopt, std::string fileName = "") {
    writeFile(dir_ / name, bytes);
    // The fields are filled by position and several are strings, so a swapped pair would still
    // compile.
    ExtractInput in{"hash",        mtimeMs, fileName.empty() ? name : fileName, dir_ / name, "dev",
                    "src/" + name, hint};
    return MetadataExtractor(clock_).extractFile(in);
  }

  ombrel::testing::TempDir dir_;
  // A fixed time lets the last fallback, the moment of import, be compared exactly.
  ombrel::testing::FakeClock clock_{utcToEpochMs({2026, 6, 1, 12, 0, 0, 0})};
};

// Builds a JPEG of 4000 by 3000 stored pixels with a camera make, orientation, date, zone offset
// and an aperture of 28/10. The make carries a control character and outer spaces, which must be
// gone from the result.
Bytes exifJpeg(uint16_t orientation, std::string_view date = "2023:07:14 18:30:05",
               std::string_view offset = "+02:00") {
  TiffBuilder t;
  t.ascii("Image", 0x010F, "  Can\x01on  ").shortValue("Image", 0x0112, orientation);
  t.ascii("EXIF", 0x9003, date).ascii("EXIF", 0x9011, offset);
  t.rationals("EXIF", 0x829D, {{28, 10}});
  return jpeg({exifSegment(t.build()), sof0(4000, 3000)});
}

TEST_F(MetadataExtractorTest, PhotoWithExifIgnoresItsName) {
  // The name holds a 2020 date and the modification time is 5 ms, so either one winning over Exif
  // would be seen.
  MediaMetadata m = extract("IMG_20200101_101010.jpg", exifJpeg(6), 5);
  EXPECT_EQ(m.captureSource(), CaptureSource::exif);
  // 18:30:05 at +02:00 is 16:30:05 UTC.
  EXPECT_EQ(m.captureMs(), utcToEpochMs({2023, 7, 14, 16, 30, 5, 0}));
  EXPECT_EQ(m.tzOffsetMin(), 120);
  EXPECT_EQ(m.kind(), MediaKind::image);
  EXPECT_EQ(m.mime(), "image/jpeg");
  // Orientation 6 is a quarter turn, so width and height come out swapped, as the picture is
  // displayed. The orientation itself is still reported as 6.
  EXPECT_EQ(m.width(), 3000);
  EXPECT_EQ(m.height(), 4000);
  EXPECT_EQ(m.orientation(), 6);
  EXPECT_EQ(m.cameraMake(), "Canon");
  EXPECT_DOUBLE_EQ(*m.fNumber(), 2.8);
  EXPECT_EQ(m.contentHash(), "hash");
  EXPECT_EQ(m.sourceDeviceId(), "dev");
  EXPECT_EQ(m.sourcePath(), "src/IMG_20200101_101010.jpg");
  EXPECT_GT(m.sizeBytes(), 0);
  EXPECT_EQ(m.ext(), Json::object());
}

TEST_F(MetadataExtractorTest, FallsBackToNameThenModificationThenNow) {
  // Only the signature and the start of the IHDR chunk matter here: width 30, then height 20. The
  // zeros fill the rest.
  Bytes png = cat({Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, be32(13), text("IHDR"), be32(30),
                   be32(20), zeros(20)});
  MediaMetadata named = extract("Screenshot 2023-07-14 at 18.30.05.png", png, 5);
  EXPECT_EQ(named.captureSource(), CaptureSource::filename);
  // A time in a name has no zone, so it is read as local time and the offset stays unset.
  EXPECT_EQ(named.captureMs(), localToEpochMs({2023, 7, 14, 18, 30, 5, 0}));
  EXPECT_EQ(named.tzOffsetMin(), std::nullopt);
  EXPECT_EQ(named.width(), 30);

  // A name with only a date takes its time of day from the modification time if both fall on the
  // same local day. 23:59 on the 14th is used; 00:01 on the 15th is not, and local midnight of the
  // 14th is taken instead.
  int64_t sameDay = localToEpochMs({2023, 7, 14, 23, 59, 0, 0});
  EXPECT_EQ(extract("2023-07-14.png", png, sameDay).captureMs(), sameDay);
  int64_t otherDay = localToEpochMs({2023, 7, 15, 0, 1, 0, 0});
  EXPECT_EQ(extract("2023-07-14.png", png, otherDay).captureMs(), localToEpochMs({2023, 7, 14, 0, 0, 0, 0}));

  EXPECT_EQ(extract("plain.png", png, 1).captureSource(), CaptureSource::fileMtime);
  // A modification time of 0 counts as unknown, whereas 1 is accepted.
  MediaMetadata now = extract("plain.png", png, 0);
  EXPECT_EQ(now.captureSource(), CaptureSource::importTime);
  EXPECT_EQ(now.captureMs(), clock_.nowMs());
}

TEST_F(MetadataExtractorTest, MimeFromHintOrName) {
  // Forty zero bytes match no signature and the name has no extension, so the hint decides after
  // being trimmed and lower-cased.
  MediaMetadata hinted = extract("blob", zeros(40), std::nullopt, "  VIDEO/MP4 ");
  EXPECT_EQ(hinted.mime(), "video/mp4");
  EXPECT_EQ(hinted.kind(), MediaKind::video);
  EXPECT_EQ(hinted.orientation(), 1);
  // An empty hint is passed over, and the reported name is used rather than blob2.
  MediaMetadata named = extract("blob2", zeros(40), std::nullopt, "", "x.heic");
  EXPECT_EQ(named.mime(), "image/heic");
  // A file that cannot be found still yields a record: size 0, the type from its name and the time
  // from the clock.
  ExtractInput gone{"", std::nullopt, "gone.jpg", dir_ / "gone.jpg", "", "", std::nullopt};
  MediaMetadata missing = MetadataExtractor(clock_).extractFile(gone);
  EXPECT_EQ(missing.sizeBytes(), 0);
  EXPECT_EQ(missing.mime(), "image/jpeg");
  EXPECT_EQ(missing.captureSource(), CaptureSource::importTime);
}

TEST_F(MetadataExtractorTest, VideosTakeTheirContainer) {
  // The header counts seconds from 1904, and 2082844800 is the distance to 1970. The extra 1000
  // seconds give 1000000 ms, and 90000 units at 600 per second give 150 s.
  Bytes mvhd =
      fullBox("mvhd", 0, cat({be32(2082844800u + 1000), be32(0), be32(600), be32(90000), zeros(80)}));
  Bytes movie = cat({ftyp("isom"), box("moov", mvhd)});
  MediaMetadata m = extract("clip.mp4", movie);
  EXPECT_EQ(m.captureSource(), CaptureSource::video);
  EXPECT_EQ(m.captureMs(), 1000000);
  EXPECT_EQ(m.durationMs(), 150000);
  EXPECT_EQ(m.fNumber(), std::nullopt);
  Bytes avi = cat({text("RIFF"), le32(40), text("AVI "), chunk("IDIT", text("2006:01:02 03:04:05"))});
  MediaMetadata a = extract("clip.avi", avi);
  EXPECT_EQ(a.mime(), "video/x-msvideo");
  // The IDIT text names no zone, so it is taken as local time.
  EXPECT_EQ(a.captureMs(), localToEpochMs({2006, 1, 2, 3, 4, 5, 0}));
}

TEST_F(MetadataExtractorTest, MotionPhotoGoesIntoExt) {
  Bytes video = tinyMovie();
  // The offset is counted back from the end of the file. The video comes last, so the offset
  // equals its size.
  std::string xmp =
      "<x GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"" + std::to_string(video.size()) + "\"/>";
  MediaMetadata m = extract("mv.jpg", cat({jpeg({xmpSegment(xmp), sof0(8, 8)}), video}));
  ASSERT_TRUE(m.ext().contains("motionPhoto"));
  EXPECT_EQ(m.ext()["motionPhoto"]["format"], "microVideo");
  EXPECT_EQ(m.ext()["motionPhoto"]["v"], 1);
}

TEST(CleanCameraText, DropsControlsAndLimitsLength) {
  // The explicit length of 8 keeps the text after the NUL, which a plain C string would lose.
  EXPECT_EQ(cleanCameraText(std::string("Canon\0  ", 8)), "Canon");
  // Text with nothing left after cleaning becomes absent, not empty.
  EXPECT_EQ(cleanCameraText(std::string("\x01\x02\x7f")), std::nullopt);
  EXPECT_EQ(cleanCameraText(std::nullopt), std::nullopt);
  EXPECT_EQ(cleanCameraText(std::string(150, 'x'))->size(), 100u);
  // The bytes C2 85 are one control character in UTF-8. It is dropped whole, while the two bytes
  // of é stay.
  EXPECT_EQ(cleanCameraText(std::string("Caf\xc3\xa9\xc2\x85")), "Caf\xc3\xa9");
}

}  // namespace
}  // namespace ombrel::media
