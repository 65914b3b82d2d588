// Reads media made by ffmpeg, exiftool and heif-enc (fixtures/make_fixtures.sh) and compares our readers'
// values with what exiftool reports for the same files.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "core_base/src/json.h"
#include "core_media/src/avi_reader.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/local_time.h"
#include "core_media/src/metadata_extractor.h"
#include "core_media/src/motion_photo.h"
#include "core_media/src/mp4_reader.h"

namespace ombrel::media {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error. The Fixtures constructor
// relies on this to notice a missing script.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// The fixtures and exiftool's report on them, made once per version of the script and shared by the test
// processes (each test runs in its own process).
class Fixtures {
 public:
  // The instance is built on the first call, so the slow external tools run when a test first asks
  // for fixtures, not at program start.
  static Fixtures& get() {
    static Fixtures instance;
    return instance;
  }

  fs::path dir;
  // Keyed by bare file name, such as "clip.mp4", with no directory.
  std::map<std::string, Json> reports;
  // Empty means dir and reports are usable. The constructor stores its failure here so that SetUp
  // can fail the test with the reason.
  std::string error;

 private:
  Fixtures() {
    fs::path script = OMBREL_MEDIA_FIXTURE_SCRIPT;
    std::string body = readText(script);
    if (body.empty()) {
      error = "fixture script missing at " + script.string();
      return;
    }
    std::ostringstream name;
    // The name depends on the script's text, so an edited script gets a new directory while an
    // unchanged one reuses what is already there.
    name << "ombrel_media_fixtures_" << std::hex << std::hash<std::string>{}(body);
    dir = fs::temp_directory_path() / name.str();
    // The report is the last file made and the directory is renamed into place whole, so its
    // presence marks a complete set.
    if (!fs::exists(dir / "exiftool.json")) {
      // The process id keeps test processes that start together out of each other's way. Being a
      // sibling of dir, the work directory can be moved by a plain rename.
      fs::path work = fs::temp_directory_path() / (name.str() + ".tmp" + std::to_string(::getpid()));
      // An earlier process with the same id may have left a half-made directory behind.
      fs::remove_all(work);
      // With -n exiftool gives raw numbers instead of formatted text, and -G prefixes each key
      // with its group, as in "EXIF:Make", which is how the tests look values up. The report gets
      // its final name only after exiftool succeeds.
      if (!run("bash '" + script.string() + "' '" + work.string() + "' >/dev/null 2>&1") ||
          !run("cd '" + work.string() +
               "' && exiftool -j -n -G * > exiftool.json.part && mv exiftool.json.part exiftool.json")) {
        error = "could not make the fixtures: are ffmpeg, exiftool and heif-enc installed (scripts/setup)?";
        fs::remove_all(work);
        return;
      }
      std::error_code ec;
      // Renaming onto a non-empty directory fails, and the error code keeps that from throwing.
      // The loser drops its own copy and goes on to read the winner's report.
      fs::rename(work, dir, ec);
      if (ec) fs::remove_all(work);  // another test process got there first
    }
    auto parsed = parseJson(readText(dir / "exiftool.json"));
    if (!parsed || !parsed->is_array()) {
      error = "exiftool gave no report";
      return;
    }
    for (const Json& entry : *parsed)
      reports[fs::path(entry.value("SourceFile", "")).filename()] = entry;
  }
};

class FixtureTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against missing fixtures.
  void SetUp() override { ASSERT_EQ(Fixtures::get().error, ""); }
  const Json& report(const std::string& name) {
    auto& r = Fixtures::get().reports;
    // This check does not stop the test. For an unknown name the lookup below inserts a default
    // Json, so the returned reference is still valid.
    EXPECT_TRUE(r.count(name)) << name;
    return r[name];
  }
  fs::path path(const std::string& name) { return Fixtures::get().dir / name; }
};

// A missing key and a non-numeric value both give nullopt, which callers compare with our reader's
// own empty value.
std::optional<double> number(const Json& report, const char* key) {
  auto it = report.find(key);
  if (it == report.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// exiftool writes text that looks like a number as a JSON number, so a model named 15 arrives
// unquoted; dump turns it back into "15".
std::optional<std::string> text(const Json& report, const char* key) {
  auto it = report.find(key);
  if (it == report.end()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// exiftool's date text "YYYY:MM:DD[ HH:MM:SS[.frac]][Z|+HH:MM]" as an instant; a separate offset text and
// sub-second text may complete it. Without any zone the wall time is local.
std::optional<int64_t> instantOf(const std::string& date, const std::optional<std::string>& offsetText = {},
                                 const std::optional<std::string>& subSec = {}) {
  LocalDateTime d;
  char rest[64] = {0};
  // The width 63 leaves room in rest for the terminating zero. For "2024:05:01 10:20:30.5+02:00"
  // rest becomes ".5+02:00", which is split below into fraction "5" and tail "+02:00".
  int n = std::sscanf(date.c_str(), "%d:%d:%d %d:%d:%d%63s", &d.year, &d.month, &d.day, &d.hour, &d.minute,
                      &d.second, rest);
  // The date's three parts are required and the time is optional. Year 0 is how an unset date is
  // printed, so it counts as no date.
  if (n < 3 || d.year == 0) return std::nullopt;
  std::string tail = rest;
  std::string frac = subSec.value_or("");
  if (!tail.empty() && tail[0] == '.') {
    size_t end = tail.find_first_not_of("0123456789", 1);
    frac = tail.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    tail = end == std::string::npos ? "" : tail.substr(end);
  }
  // Padding and cutting to three digits gives milliseconds: "5" becomes 500, "12" becomes 120 and
  // "123456" becomes 123, cut rather than rounded.
  if (!frac.empty()) d.millisecond = std::stoi((frac + "00").substr(0, 3));
  // A zone within the date text wins over the separate offset text.
  std::string zone = !tail.empty() ? tail : offsetText.value_or("");
  if (zone == "Z") return utcToEpochMs(d);
  int hh, mm;
  char sign;
  if (std::sscanf(zone.c_str(), "%c%d:%d", &sign, &hh, &mm) == 3) {
    // Wall time is ahead of UTC for a positive offset, so +02:00 takes off 7,200,000 ms. The sign
    // covers the minutes too: -03:30 adds 210 minutes.
    return utcToEpochMs(d) - (sign == '-' ? -1 : 1) * (hh * 60 + mm) * 60000LL;
  }
  return localToEpochMs(d);
}

// Both sides must have a value or both lack one. The assertion returns from this helper only, so
// the calling test goes on to its other checks.
void expectNear(std::optional<double> ours, std::optional<double> theirs, const std::string& what) {
  ASSERT_EQ(ours.has_value(), theirs.has_value()) << what;
  if (ours) {
    EXPECT_NEAR(*ours, *theirs, 1e-6) << what;
  }
}

TEST_F(FixtureTest, StillsMatchExiftool) {
  struct Case {
    std::string file;
    // The tag our reader is expected to take the capture time from; null means the file has none
    // and captureMs must be empty.
    const char* dateKey;
    const char* offsetKey;
    const char* subSecKey;
    bool headerSize;
  };
  const std::vector<Case> cases = {
      {"full.jpg", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", "EXIF:SubSecTimeOriginal", true},
      {"little_endian.jpg", "EXIF:ModifyDate", "EXIF:OffsetTime", "EXIF:SubSecTime", true},
      {"local_time.jpg", "EXIF:CreateDate", nullptr, nullptr, true},
      {"tagged.png", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", nullptr, true},
      {"tagged.webp", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", nullptr, true},
      {"tagged.tif", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", nullptr, false},
      {"full.heic", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", "EXIF:SubSecTimeOriginal", true},
      {"full.avif", "EXIF:DateTimeOriginal", "EXIF:OffsetTimeOriginal", "EXIF:SubSecTimeOriginal", true},
      {"plain.png", nullptr, nullptr, nullptr, true},
      {"plain.webp", nullptr, nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Json& r = report(c.file);
    ExifInfo info = ExifReader::read(path(c.file));

    std::optional<int64_t> expected;
    if (c.dateKey && text(r, c.dateKey)) {
      expected = instantOf(*text(r, c.dateKey), c.offsetKey ? text(r, c.offsetKey) : std::nullopt,
                           c.subSecKey ? text(r, c.subSecKey) : std::nullopt);
    }
    // Without this, a date missing from exiftool's report could match an empty result of ours and
    // pass.
    ASSERT_TRUE(!c.dateKey || expected) << "exiftool reports no " << c.dateKey;
    EXPECT_EQ(info.captureMs, expected);
    // Only the offset's presence is compared here. Its value shows through captureMs, which would
    // be shifted by a wrong offset.
    EXPECT_EQ(info.tzOffsetMin.has_value(), c.offsetKey && text(r, c.offsetKey).has_value());

    EXPECT_EQ(info.make, text(r, "EXIF:Make"));
    EXPECT_EQ(info.model, text(r, "EXIF:Model"));
    EXPECT_EQ(info.lens, text(r, "EXIF:LensModel"));
    expectNear(info.fNumber, number(r, "EXIF:FNumber"), "f-number");
    expectNear(info.exposureSeconds, number(r, "EXIF:ExposureTime"), "exposure");
    expectNear(info.focalMm, number(r, "EXIF:FocalLength"), "focal length");
    auto iso = number(r, "EXIF:ISO");
    EXPECT_EQ(info.iso, iso ? std::optional<int64_t>(static_cast<int64_t>(*iso)) : std::nullopt);
    auto orientation = number(r, "EXIF:Orientation");
    EXPECT_EQ(info.orientation,
              orientation ? std::optional<int64_t>(static_cast<int64_t>(*orientation)) : std::nullopt);
    expectNear(info.lat, number(r, "Composite:GPSLatitude"), "latitude");
    expectNear(info.lon, number(r, "Composite:GPSLongitude"), "longitude");
    auto alt = number(r, "Composite:GPSAltitude");
    // Reference 1 means below sea level. Only a value still positive is negated, so one that
    // exiftool has already signed is not flipped back: 12.5 becomes -12.5, and -12.5 stays.
    if (auto ref = number(r, "EXIF:GPSAltitudeRef"); alt && ref == 1 && *alt > 0) alt = -*alt;
    expectNear(info.alt, alt, "altitude");

    int w = 0, h = 0;
    // With -n the size is two numbers separated by a space, such as "640 480". A missing size
    // becomes empty text and fails the count of 2.
    ASSERT_EQ(std::sscanf(text(r, "Composite:ImageSize").value_or("").c_str(), "%d %d", &w, &h), 2);
    if (c.headerSize) {
      EXPECT_EQ(info.pixelWidth, w);
      EXPECT_EQ(info.pixelHeight, h);
    } else {
      EXPECT_EQ(info.pixelWidth, std::nullopt);  // no header size is read from TIFF
    }
  }
}

TEST_F(FixtureTest, VideosMatchExiftool) {
  for (std::string file : {"clip.mp4", "phone.mov", "user_data.mov", "clip.avi"}) {
    SCOPED_TRACE(file);
    const Json& r = report(file);
    bool avi = file.ends_with(".avi");
    // Both readers return an Mp4Info, so the checks below serve either container.
    Mp4Info info = avi ? AviReader::read(path(file)) : Mp4Reader::read(path(file));

    std::optional<int64_t> expected;
    // The first tag present in this order decides the expected time. If none is present,
    // creationMs must be empty.
    if (auto keyed = text(r, "QuickTime:CreationDate")) {
      expected = instantOf(*keyed);
    } else if (auto day = text(r, "QuickTime:ContentCreateDate")) {
      expected = instantOf(*day);
    } else if (auto header = text(r, "QuickTime:CreateDate")) {
      // The header time is UTC but printed without a zone, so "Z" is supplied; otherwise it would
      // be taken as local time. An all-zero date gives no expected time.
      expected = instantOf(*header, "Z");
    } else if (auto created = text(r, "RIFF:DateCreated")) {
      expected = instantOf(*created);
    }
    EXPECT_EQ(info.creationMs, expected);

    auto seconds = avi ? number(r, "Composite:Duration") : number(r, "QuickTime:Duration");
    ASSERT_TRUE(seconds);
    EXPECT_EQ(info.durationMs, std::llround(*seconds * 1000));

    auto w = number(r, avi ? "RIFF:ImageWidth" : "QuickTime:ImageWidth");
    auto h = number(r, avi ? "RIFF:ImageHeight" : "QuickTime:ImageHeight");
    ASSERT_TRUE(w && h);
    auto rotation = number(r, "Composite:Rotation").value_or(0);
    // exiftool reports the stored size while our readers give the displayed one, so a quarter turn
    // swaps the sides: 640 x 480 is expected as 480 x 640.
    bool turned = rotation == 90 || rotation == 270;
    EXPECT_EQ(info.width, static_cast<int64_t>(turned ? *h : *w));
    EXPECT_EQ(info.height, static_cast<int64_t>(turned ? *w : *h));

    expectNear(info.lat, number(r, "Composite:GPSLatitude"), "latitude");
    expectNear(info.lon, number(r, "Composite:GPSLongitude"), "longitude");
    if (info.lat) {
      expectNear(info.alt, number(r, "Composite:GPSAltitude"), "altitude");
    }
    EXPECT_EQ(info.make, text(r, "QuickTime:Make"));
    EXPECT_EQ(info.model, text(r, "QuickTime:Model"));
  }
}

TEST_F(FixtureTest, MicroVideoMatchesExiftool) {
  const Json& r = report("micro_video.jpg");
  auto offset = number(r, "XMP:MicroVideoOffset");
  auto size = number(r, "File:FileSize");
  ASSERT_TRUE(offset && size);
  auto motion = MotionPhotoReader::readFile(path("micro_video.jpg"));
  ASSERT_TRUE(motion);
  EXPECT_EQ(motion->format, MotionPhotoFormat::microVideo);
  EXPECT_EQ(motion->length, static_cast<int64_t>(*offset));
  // The XMP offset counts back from the end of the file, so it is also the video's length. In a
  // 10,000 byte file an offset of 3,000 means the video starts at 7,000.
  EXPECT_EQ(motion->offset, static_cast<int64_t>(*size - *offset));
  EXPECT_EQ(motion->mime, "video/mp4");
  EXPECT_EQ(motion->presentationUs,
            static_cast<int64_t>(number(r, "XMP:MicroVideoPresentationTimestampUs").value()));
  EXPECT_EQ(MotionPhotoReader::flagOffsets(path("micro_video.jpg")).size(), 1u);
}

// Unlike the tests above, this one compares with fixed values, so changing the fixture script can
// require changing them here.
TEST_F(FixtureTest, ExtractorOnRealFiles) {
  MetadataExtractor extractor;
  auto extract = [&](const std::string& name) {
    return extractor.extractFile({"", std::nullopt, name, path(name), "", name, std::nullopt});
  };
  MediaMetadata photo = extract("full.heic");
  EXPECT_EQ(photo.mime(), "image/heic");
  EXPECT_EQ(photo.captureSource(), CaptureSource::exif);
  EXPECT_EQ(photo.width(), 480);  // orientation 6 turns 640 x 480
  EXPECT_EQ(photo.height(), 640);
  MediaMetadata movie = extract("phone.mov");
  EXPECT_EQ(movie.mime(), "video/quicktime");
  EXPECT_EQ(movie.captureSource(), CaptureSource::video);
  // Minutes east of UTC, so 120 stands for +02:00.
  EXPECT_EQ(movie.tzOffsetMin(), 120);
  EXPECT_EQ(movie.cameraModel(), "iPhone 15");
  MediaMetadata avi = extract("clip.avi");
  EXPECT_EQ(avi.kind(), MediaKind::video);
  EXPECT_EQ(avi.durationMs(), 2000);
  EXPECT_TRUE(extract("micro_video.jpg").ext().contains("motionPhoto"));
}

}  // namespace
}  // namespace ombrel::media
