/*
 * Checks the XMP text character by character, since other programs read it. Each test builds
 * metadata with a few fields set, and a helper checks the fixed frame around the output and
 * returns what lies between. Expected texts therefore hold just the properties under test, and
 * their order and indentation count as part of the result.
 */
#include <gtest/gtest.h>

#include "core_media/src/local_time.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel {
namespace {

using media::MediaKind;
using media::MediaMetadata;
using media::MediaMetadataFields;

constexpr char kFrameStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
constexpr char kFrameEnd[] =
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

MediaMetadata withFields(const std::function<void(MediaMetadataFields&)>& change) {
  MediaMetadataFields f;
  f.kind = MediaKind::video;
  change(f);
  return MediaMetadata(f);
}

// The sizes are reduced by one because sizeof also counts the closing NUL of the literals. The
// frame checks don't stop the test, so a text too short for both parts is returned whole;
// otherwise the unsigned subtraction below would wrap around.
std::string body(const MediaMetadata& metadata) {
  std::string xmp = Sidecar::xmpFor(metadata);
  EXPECT_TRUE(xmp.starts_with(kFrameStart));
  EXPECT_TRUE(xmp.ends_with(kFrameEnd));
  if (xmp.size() < sizeof(kFrameStart) - 1 + sizeof(kFrameEnd) - 1) return xmp;
  return xmp.substr(sizeof(kFrameStart) - 1,
                    xmp.size() - (sizeof(kFrameStart) - 1) - (sizeof(kFrameEnd) - 1));
}

TEST(Xmp, OnlyTheFrameWithoutFacts) {
  EXPECT_EQ(body(withFields([](auto&) {})), "");
}

TEST(Xmp, DatesWithAndWithoutAZoneOffset) {
  // 2023-11-14T22:13:20.250Z
  EXPECT_EQ(body(withFields([](auto& f) {
              // The offset of -330 minutes moves 22:13:20.250 UTC to 16:43:20.250 and is written
              // as -05:30.
              f.captureMs = 1'700'000'000'250;
              f.tzOffsetMin = -330;
            })),
            "   <exif:DateTimeOriginal>2023-11-14T16:43:20.250-05:30</exif:DateTimeOriginal>\n"
            "   <xmp:CreateDate>2023-11-14T16:43:20.250-05:30</xmp:CreateDate>\n"
            "   <photoshop:DateCreated>2023-11-14T16:43:20.250-05:30</photoshop:DateCreated>\n");
  // Without an offset the time is shown in the local zone and carries no suffix, so the zone is
  // fixed here to make the result the same on each machine. Tokyo is nine hours ahead, which moves
  // the date to the 15th. Whole seconds are written without a fraction.
  media::setLocalTimeZone("Asia/Tokyo");
  std::string local = body(withFields([](auto& f) { f.captureMs = 1'700'000'000'000; }));
  EXPECT_NE(local.find("<xmp:CreateDate>2023-11-15T07:13:20</xmp:CreateDate>"), std::string::npos) << local;
  // Before 1970, in a zone east of UTC.
  EXPECT_NE(body(withFields([](auto& f) {
              // Minus 1500 ms is 23:59:58.500 on the last day of 1969. The split into seconds and
              // milliseconds must round down, to -2 s and 500 ms, before the 90 minutes are added.
              f.captureMs = -1500;
              f.tzOffsetMin = 90;
            })).find(">1970-01-01T01:29:58.500+01:30<"),
            std::string::npos);
}

TEST(Xmp, PlaceAltitudeRatingAndOrientation) {
  EXPECT_EQ(body(withFields([](auto& f) {
              // The fraction of a degree becomes minutes: 0.8566 x 60 = 51.396. The sign turns
              // into a letter. The altitude is rounded to thousandths, 12346/1000, and its sign
              // moves to the reference, where 1 means below sea level.
              f.lat = 48.8566;
              f.lon = -0.5;
              f.alt = -12.3456;
              f.rating = 4;
            })),
            "   <exif:GPSLatitude>48,51.396000N</exif:GPSLatitude>\n"
            "   <exif:GPSLongitude>0,30.000000W</exif:GPSLongitude>\n"
            "   <exif:GPSAltitude>12346/1000</exif:GPSAltitude>\n"
            "   <exif:GPSAltitudeRef>1</exif:GPSAltitudeRef>\n"
            "   <xmp:Rating>4</xmp:Rating>\n");
  EXPECT_EQ(body(withFields([](auto& f) {
              f.lat = -5.1;
              // A longitude beyond 180 drops the whole place, including the altitude, which would
              // be valid by itself.
              f.lon = 181;
              f.alt = 10;
            })),
            "");
  EXPECT_EQ(body(withFields([](auto& f) {
              f.lat = -5.25;
              f.lon = 0;
            })),
            "   <exif:GPSLatitude>5,15.000000S</exif:GPSLatitude>\n"
            "   <exif:GPSLongitude>0,00.000000E</exif:GPSLongitude>\n");

  struct Case {
    MediaKind kind;
    int64_t orientation;
    int64_t turns;
    std::string expected;
  };
  // Quarter turns are added to the stored orientation and wrap at four. Orientation 6 plus one
  // turn gives 3, a half turn; six turns count as two, and -5 as three. Mirrored 2 turned back
  // once stays mirrored, as 5. Videos and values above 8 write nothing.
  for (const Case& c : std::vector<Case>{{MediaKind::image, 6, 1, "3"},
                                         {MediaKind::raw, 2, -1, "5"},
                                         {MediaKind::image, 1, 6, "3"},
                                         {MediaKind::image, 8, -5, "3"},
                                         {MediaKind::video, 6, 1, ""},
                                         {MediaKind::image, 9, 0, ""}}) {
    std::string expected =
        c.expected.empty() ? "" : "   <tiff:Orientation>" + c.expected + "</tiff:Orientation>\n";
    EXPECT_EQ(body(withFields([&](auto& f) {
                f.kind = c.kind;
                f.orientation = c.orientation;
                f.quarterTurns = c.turns;
              })),
              expected)
        << c.orientation << " " << c.turns;
  }
}

TEST(Xmp, CaptionAndTagsEscaped) {
  EXPECT_EQ(body(withFields([](auto& f) {
              // Control character 0x01 and U+FFFE are not allowed in XML 1.0 and are dropped. The
              // carriage return is written as a reference because an XML reader would turn a raw
              // one into a line feed.
              f.caption = "a <b> & \"c\" 'd'\x01\r\n\tz 😀\xEF\xBF\xBE";
              f.tags = {"x&y", "Beach"};
            })),
            "   <dc:description>\n"
            "    <rdf:Alt>\n"
            "     <rdf:li xml:lang=\"x-default\">a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;&#13;\n\tz "
            "😀</rdf:li>\n"
            "    </rdf:Alt>\n"
            "   </dc:description>\n"
            "   <dc:subject>\n"
            "    <rdf:Bag>\n"
            "     <rdf:li>x&amp;y</rdf:li>\n"
            "     <rdf:li>Beach</rdf:li>\n"
            "    </rdf:Bag>\n"
            "   </dc:subject>\n");
}

}  // namespace
}  // namespace ombrel
