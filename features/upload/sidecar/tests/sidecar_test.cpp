/*
 * Exercises the sidecar code from raw bytes to merged metadata. Parsing cases feed JSON text or a
 * built object in and compare the extracted facts, name cases check which candidate paths come out
 * and in what order, and file cases run the lookup and the reader against a temporary folder. The
 * last groups lay a parsed sidecar or a source overlay over metadata made by one shared builder,
 * so an expected result differs from the input just where a rule applies. Limits are mostly tested
 * on both sides of the edge.
 */
#include "features/upload/sidecar/sidecar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using media::CaptureSource;
using media::MediaMetadata;
using media::MediaMetadataFields;

// The parser takes a view, but the result holds its own strings, so the JSON text may be a
// temporary that dies after the call.
SidecarData parsed(const std::string& json) {
  return SidecarData::parse(json);
}

// Turns both outcomes into text so that they compare in one line: the exception's message, or
// "parsed" when nothing was thrown. An exception of another type is not caught and fails the test.
std::string formatError(std::string_view bytes) {
  try {
    SidecarData::parse(bytes);
  } catch (const SidecarFormatException& e) {
    return e.what();
  }
  return "parsed";
}

TEST(SidecarData, TakenTimeFromEitherKeyWithinRange) {
  struct Case {
    std::string json;
    std::optional<int64_t> takenMs;
  };
  // The time is in seconds and becomes milliseconds. A fraction is rounded to a whole second
  // first, so 1700000000.5 gives 1700000001000 and not ...000500. The upper limit 7258118400 is
  // still accepted; one second more, zero or a negative value makes the parser turn to
  // creationTime. Text with trailing letters, numbers beyond 64 bits and booleans give no time.
  const std::vector<Case> cases = {
      {R"({"photoTakenTime":{"timestamp":"1700000000"}})", 1'700'000'000'000},
      {R"({"photoTakenTime":{"timestamp":" 1700000000 "}})", 1'700'000'000'000},
      {R"({"photoTakenTime":{"timestamp":1700000000}})", 1'700'000'000'000},
      {R"({"photoTakenTime":{"timestamp":1700000000.5}})", 1'700'000'001'000},
      {R"({"photoTakenTime":{"timestamp":7258118400}})", 7'258'118'400'000},
      {R"({"photoTakenTime":{"timestamp":7258118401},"creationTime":{"timestamp":5}})", 5000},
      {R"({"photoTakenTime":{"timestamp":0},"creationTime":{"timestamp":"6"}})", 6000},
      {R"({"photoTakenTime":{"timestamp":-3},"creationTime":{"timestamp":7}})", 7000},
      {R"({"photoTakenTime":{"timestamp":"12abc"}})", std::nullopt},
      {R"({"photoTakenTime":{"timestamp":1e300}})", std::nullopt},
      {R"({"photoTakenTime":{"timestamp":18446744073709551615}})", std::nullopt},
      {R"({"photoTakenTime":1700000000})", std::nullopt},
      {R"({"photoTakenTime":{"timestamp":true}})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.json).takenMs, c.takenMs) << c.json;
}

TEST(SidecarData, PlaceFromGeoDataElseTheExifCopy) {
  // A position of 0, 0 in geoData counts as missing, so the whole place comes from geoDataExif,
  // altitude included. Coordinates may be numbers or decimal text, as "48.5" shows.
  SidecarData zero = parsed(
      R"({"geoData":{"latitude":0,"longitude":0},"geoDataExif":{"latitude":"48.5","longitude":2.25,"altitude":35}})");
  EXPECT_EQ(zero.lat, 48.5);
  EXPECT_EQ(zero.lon, 2.25);
  EXPECT_EQ(zero.alt, 35);

  // One bad coordinate drops the pair: latitude 1 is fine, yet longitude -180.5 lies outside the
  // range and neither is kept. Text must be a plain decimal number, which rules out a comma,
  // hexadecimal and NaN.
  EXPECT_FALSE(parsed(R"({"geoData":{"latitude":91,"longitude":2}})").lat);
  EXPECT_FALSE(parsed(R"({"geoData":{"latitude":1,"longitude":-180.5}})").lon);
  EXPECT_FALSE(parsed(R"({"geoData":{"latitude":"1,5","longitude":2}})").lat);
  EXPECT_FALSE(parsed(R"({"geoData":{"latitude":"0x10","longitude":2}})").lat);
  EXPECT_FALSE(parsed(R"({"geoData":{"latitude":"NaN","longitude":2}})").lat);

  // An altitude of exactly 0 is taken as not given, while the position beside it stays.
  SidecarData noAltitude = parsed(R"({"geoData":{"latitude":-33.9,"longitude":151.2,"altitude":0.0}})");
  EXPECT_EQ(noAltitude.lat, -33.9);
  EXPECT_FALSE(noAltitude.alt);
}

TEST(SidecarData, TextsAreTrimmedAndCutByCodePoints) {
  std::string emojis;
  for (int i = 0; i < 6000; ++i)
    emojis += "😀";
  // The caption limit is 5000 code points, not bytes. Each emoji takes 4 bytes in UTF-8, so 6000
  // of them are cut to 20000 bytes, and no character is split.
  SidecarData data = parsed(R"({"description":")" + emojis + R"(","title":"  Beach  "})");
  ASSERT_TRUE(data.caption);
  EXPECT_EQ(*data.caption, emojis.substr(0, 5000 * 4));
  EXPECT_EQ(data.title, "Beach");
  // A cut that ends in white space is trimmed again.
  std::string spaced = std::string(499, 'a') + "  tail";
  // The title is cut at 500 code points, which leaves 499 letters and one space here; the second
  // trim removes that space.
  EXPECT_EQ(parsed(R"({"title":")" + spaced + R"("})").title, std::string(499, 'a'));
  EXPECT_FALSE(parsed(R"({"description":"   ","title":5})").caption);
}

TEST(SidecarData, PeopleUpToFiftyUsableNames) {
  Json people = Json::array();
  // Names come as objects with a "name" or as bare strings. The second "Ann" equals the first
  // after trimming and is skipped, as are the empty text, the numbers and the 201-letter name; 200
  // letters still pass.
  people.push_back(Json{{"name", "  Ann  "}});
  people.push_back("Ann");
  people.push_back("");
  people.push_back(Json{{"name", 3}});
  people.push_back(7);
  people.push_back(std::string(201, 'x'));
  people.push_back(std::string(200, 'y'));
  for (int i = 0; i < 60; ++i)
    people.push_back("P" + std::to_string(i));
  SidecarData data = SidecarData::fromJson(Json{{"people", people}});
  ASSERT_EQ(data.people.size(), 50u);
  EXPECT_EQ(data.people[0], "Ann");
  EXPECT_EQ(data.people[1], std::string(200, 'y'));
  // Ann and the long name fill places 0 and 1, so P0 lands at 2 and P47 at 49, where the limit of
  // 50 stops the list.
  EXPECT_EQ(data.people[49], "P47");
  EXPECT_TRUE(SidecarData::fromJson(Json{{"people", "Ann"}}).people.empty());
}

TEST(SidecarData, BadBytesRaiseTheFormatErrors) {
  EXPECT_EQ(formatError("{"), "SidecarFormatException: sidecar is not valid JSON");
  // The byte 0xFF can't occur in UTF-8, so the text is refused even though its JSON structure is
  // sound. The next case shows that a leading byte order mark is refused too.
  EXPECT_EQ(formatError("{\"title\":\"\xff\"}"), "SidecarFormatException: sidecar is not valid JSON");
  EXPECT_EQ(formatError("\xEF\xBB\xBF{}"), "SidecarFormatException: sidecar is not valid JSON");
  // These brackets are balanced, so it is the depth of 100 that gets them refused. The small
  // nested array further down still parses.
  EXPECT_EQ(formatError(std::string(100, '[') + std::string(100, ']')),
            "SidecarFormatException: sidecar is not valid JSON");
  EXPECT_EQ(formatError("[1]"), "SidecarFormatException: sidecar is not a JSON object");
  EXPECT_EQ(formatError("\"text\""), "SidecarFormatException: sidecar is not a JSON object");
  EXPECT_EQ(formatError(R"({"a":[[[1]]]})"), "parsed");
  EXPECT_EQ(
      parsed(R"({"photoTakenTime":{"timestamp":"1"},"geoData":{"latitude":1,"longitude":2},"people":["a"]})")
          .toString(),
      "SidecarData(takenMs: 1000, location: true, caption: false, people: 1)");
  EXPECT_EQ(parsed("{}").toString(),
            "SidecarData(takenMs: null, location: false, caption: false, people: 0)");
}

// Strips the folder so that tests compare bare names. The prefix check does not stop the test, and
// substr throws if a path is shorter than the folder and its slash.
std::vector<std::string> names(const std::vector<std::string>& paths, std::string_view dir) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    EXPECT_TRUE(p.starts_with(std::string(dir) + "/")) << p;
    out.push_back(p.substr(dir.size() + 1));
  }
  return out;
}

TEST(SidecarNames, CounterEditedSuffixAndOrder) {
  // The counter (1) belongs to the copy, so it moves from the media name to the sidecar name. The
  // form with the counter comes first, then the one without, and the literal name plus .json is
  // kept as the last resort.
  std::vector<std::string> dup = names(takeoutSidecarFor("/p/IMG_1234(1).jpg"), "/p");
  ASSERT_GE(dup.size(), 3u);
  EXPECT_EQ(dup[0], "IMG_1234.jpg.supplemental-metadata(1).json");
  EXPECT_EQ(dup[1], "IMG_1234.jpg.supplemental-metadata.json");
  EXPECT_EQ(dup[2], "IMG_1234.jpg(1).json");
  EXPECT_EQ(dup.back(), "IMG_1234(1).jpg.json");

  // The edited copy has no sidecar of its own name at the front of the list: the suffix is removed
  // and the original's names are tried first.
  std::vector<std::string> edited = names(takeoutSidecarFor("/p/IMG_1234-edited.jpg"), "/p");
  EXPECT_EQ(edited[0], "IMG_1234.jpg.supplemental-metadata.json");
  EXPECT_EQ(edited[1], "IMG_1234.jpg.json");
  EXPECT_EQ(edited[2], "IMG_1234.json");
  EXPECT_EQ(std::count(edited.begin(), edited.end(), "IMG_1234.heic.supplemental-metadata.json"), 1);
  // The extension of the file itself is not tried again in other letter case.
  EXPECT_EQ(std::count(edited.begin(), edited.end(), "IMG_1234.JPG.json"), 0);
  // Removing the suffix here would leave an empty name, so the text stays as it is. The line after
  // it shows that a localized suffix is recognized as well.
  EXPECT_EQ(names(takeoutSidecarFor("/p/-edited.jpg"), "/p")[1], "-edited.jpg.json");
  EXPECT_EQ(names(takeoutSidecarFor("/p/写真-編集済み.png"), "/p")[1], "写真.png.json");

  // Without an extension all twelve media extensions are tried: 3 bases + 12 x 2, one candidate each,
  // and the last candidate repeats the second.
  std::vector<std::string> bare = names(takeoutSidecarFor("/p/IMG_9"), "/p");
  EXPECT_EQ(bare.size(), 2u + 24u);
  EXPECT_EQ(bare[0], "IMG_9.supplemental-metadata.json");
  EXPECT_EQ(bare[1], "IMG_9.json");
  EXPECT_EQ(bare.back(), "IMG_9.MP4.json");
  // A leading dot starts the name and not an extension, so nothing is cut off before .json is
  // added.
  EXPECT_EQ(names(takeoutSidecarFor("/p/.hidden"), "/p")[1], ".hidden.json");
}

TEST(SidecarNames, LongBasesAlsoTryTheirCut) {
  std::string stem = "Ü" + std::string(50, 'a');  // 51 code points
  std::vector<std::string> c = names(takeoutSidecarFor("/p/" + stem + ".jpg"), "/p");
  EXPECT_EQ(c[0], stem + ".jpg.supplemental-metadata.json");
  // The shortened base holds 46 code points: the Ü and 45 letters. Counting bytes would keep one
  // letter less, because Ü takes two bytes. The full name with .json follows directly after the
  // cut one.
  EXPECT_EQ(c[1], "Ü" + std::string(45, 'a') + ".json");
  EXPECT_EQ(c[2], stem + ".jpg.json");
}

TEST(SidecarNames, CandidatesNeverLeaveTheFolder) {
  EXPECT_TRUE(takeoutSidecarFor("").empty());
  EXPECT_TRUE(takeoutSidecarFor("/p/..").empty());
  EXPECT_TRUE(takeoutSidecarFor("/p/.").empty());
  // The lengths are given because a view built from the bare literal would end at the NUL and the
  // test would see a harmless shorter path. The first case has the NUL in the name, the second in
  // a folder.
  EXPECT_TRUE(takeoutSidecarFor(std::string_view("/p/a\0b.jpg", 10)).empty());
  EXPECT_TRUE(takeoutSidecarFor(std::string_view("/p\0/x/a.jpg", 11)).empty());
  // The last slash of a candidate must sit right after the expected folder, which proves that the
  // name part holds none. A bare name gets "." as its folder, a file in the root gets an empty
  // one, and a trailing slash is dropped. The ".." inside a path is kept as written, not resolved.
  for (std::string_view path : {"IMG.jpg", "/IMG.jpg", "/p/q/../IMG(2).jpg", "/p/IMG.jpg/"}) {
    std::vector<std::string> c = takeoutSidecarFor(path);
    ASSERT_FALSE(c.empty()) << path;
    std::string_view dir = path.starts_with("IMG") ? "."
                           : path == "/IMG.jpg"    ? ""
                           : path == "/p/IMG.jpg/" ? "/p"
                                                   : "/p/q/..";
    for (const std::string& candidate : c) {
      EXPECT_EQ(candidate.rfind('/'), dir.size()) << candidate;
      EXPECT_TRUE(candidate.ends_with(".json")) << candidate;
    }
  }
}

void writeText(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SidecarFiles, FirstRegularCandidateWithinTheSizeLimit) {
  testing::TempDir dir;
  std::string media = dir / "IMG_1.jpg";
  EXPECT_FALSE(findSidecar(media));

  writeText(dir / "IMG_1.jpg.json", R"({"title":"plain"})");
  EXPECT_EQ(findSidecar(media), (dir / "IMG_1.jpg.json").string());
  // A link is passed over, even when it comes first.
  writeText(dir / "elsewhere.json", R"({"title":"link"})");
  // The link takes the name that is tried first, so the lookup has to step over it to reach the
  // plain file. An assertion is used because the checks below mean nothing without the link.
  ASSERT_EQ(
      ::symlink((dir / "elsewhere.json").c_str(), (dir / "IMG_1.jpg.supplemental-metadata.json").c_str()), 0);
  std::optional<std::string> found = findSidecar(media);
  ASSERT_TRUE(found);
  EXPECT_EQ(readSidecar(*found)->title, "plain");
  EXPECT_FALSE(readSidecar(dir / "IMG_1.jpg.supplemental-metadata.json"));  // never read through a link

  writeText(dir / "empty.json", "");
  writeText(dir / "big.json", R"({"title":")" + std::string(kMaxSidecarBytes, 'a') + R"("})");
  writeText(dir / "list.json", "[]");
  // The JSON around the text takes 12 bytes, 10 before and 2 after, so this file has exactly
  // kMaxSidecarBytes and must still be read. big.json holds 12 bytes more than the limit.
  writeText(dir / "max.json", R"({"title":")" + std::string(kMaxSidecarBytes - 12, 'b') + R"("})");
  EXPECT_FALSE(readSidecar(dir / "empty.json"));
  EXPECT_FALSE(readSidecar(dir / "big.json"));
  EXPECT_FALSE(readSidecar(dir / "list.json"));
  EXPECT_FALSE(readSidecar(dir / "missing.json"));
  EXPECT_FALSE(readSidecar(dir.path()));
  ASSERT_TRUE(readSidecar(dir / "max.json"));
}

// Builds an image with an exif capture time, then lets the caller change fields before the
// metadata is made. Tests state just what matters to them and rely on these defaults for the rest.
MediaMetadata metadataWith(const std::function<void(MediaMetadataFields&)>& change) {
  MediaMetadataFields f;
  f.fileName = "IMG_1.jpg";
  f.kind = media::MediaKind::image;
  f.captureMs = 1'600'000'000'000;
  f.captureSource = CaptureSource::exif;
  change(f);
  return MediaMetadata(f);
}

TEST(ApplySidecar, TimeReplacesAndFileTimesBecomeSidecarTimes) {
  MediaMetadata exif = metadataWith([](auto&) {});
  SidecarData same;
  same.takenMs = exif.captureMs();
  // A sidecar with the same time must leave the metadata equal to what went in.
  EXPECT_EQ(applySidecarData(same, exif), exif);

  SidecarData later;
  later.takenMs = 1'700'000'000'000;
  MediaMetadata r = applySidecarData(later, exif);
  EXPECT_EQ(r.captureMs(), 1'700'000'000'000);
  // The new time replaces the old one, but an exif source keeps its label. Just the weaker file
  // and import times below are relabelled as sidecar.
  EXPECT_EQ(r.captureSource(), CaptureSource::exif);

  for (CaptureSource s : {CaptureSource::fileMtime, CaptureSource::importTime})
    EXPECT_EQ(applySidecarData(later, metadataWith([&](auto& f) { f.captureSource = s; })).captureSource(),
              CaptureSource::sidecar);
}

TEST(ApplySidecar, PlaceCaptionPeopleAndTitle) {
  SidecarData data;
  data.lat = 48.0;
  data.lon = 2.0;
  data.alt = 120.0;
  data.caption = "From the sidecar";
  data.title = "IMG_1.jpg";
  data.people = {"Ann", "Bo"};

  // A caption of spaces counts as empty, so the sidecar's text fills it. The caption "Mine"
  // further down is kept.
  MediaMetadata bare = metadataWith([](auto& f) { f.caption = "  "; });
  MediaMetadata r = applySidecarData(data, bare);
  EXPECT_EQ(r.lat(), 48.0);
  EXPECT_EQ(r.lon(), 2.0);
  EXPECT_EQ(r.alt(), 120.0);
  EXPECT_EQ(r.caption(), "From the sidecar");
  EXPECT_EQ(r.ext(), (Json{{"takeoutPeople", {"Ann", "Bo"}}}));  // the title equals the file name

  MediaMetadata placed = metadataWith([](auto& f) {
    f.lat = 48.0000005;
    f.lon = 2.0;
    f.caption = "Mine";
    f.ext = Json{{"keep", 1}};
  });
  data.title = "Holiday";
  r = applySidecarData(data, placed);
  EXPECT_EQ(r.lat(), 48.0000005);
  EXPECT_EQ(r.alt(), 120.0);  // same place within 0.000001: the altitude only
  EXPECT_EQ(r.caption(), "Mine");
  EXPECT_EQ(r.ext(), (Json{{"keep", 1}, {"takeoutPeople", {"Ann", "Bo"}}, {"takeoutTitle", "Holiday"}}));

  MediaMetadata elsewhere = metadataWith([](auto& f) {
    f.lat = 10.0;
    f.lon = 10.0;
  });
  // The file has its own position far from the sidecar's. It wins, and the sidecar's altitude is
  // left out because it belongs to another place.
  r = applySidecarData(data, elsewhere);
  EXPECT_EQ(r.lat(), 10.0);
  EXPECT_FALSE(r.alt());
}

TEST(ApplyOverlay, CaptureTimeRules) {
  MediaMetadata exif = metadataWith([](auto& f) { f.tzOffsetMin = 60; });
  SourceOverlay near;
  // A difference of 2000 ms is still treated as the same moment and changes nothing. The next
  // overlay is off by 2001 ms and replaces the time.
  near.captureMs = exif.captureMs() + 2000;
  EXPECT_EQ(applySourceOverlay(near, exif), exif);

  SourceOverlay far;
  far.captureMs = exif.captureMs() - 2001;
  MediaMetadata r = applySourceOverlay(far, exif);
  EXPECT_EQ(r.captureMs(), exif.captureMs() - 2001);
  EXPECT_EQ(r.captureSource(), CaptureSource::exif);

  MediaMetadata fileTime = metadataWith([](auto& f) { f.captureSource = CaptureSource::fileMtime; });
  // The 2000 ms tolerance does not protect a time taken from the file's modification date: the
  // same overlay is applied here and the source becomes sidecar.
  EXPECT_EQ(applySourceOverlay(near, fileTime).captureSource(), CaptureSource::sidecar);

  SourceOverlay message;
  message.captureMs = 5;
  message.captureSource = CaptureSource::message;
  r = applySourceOverlay(message, exif);
  EXPECT_EQ(r.captureMs(), 5);
  EXPECT_EQ(r.captureSource(), CaptureSource::message);
  // An overlay without a zone offset leaves the file's offset in place, even when the capture time
  // changes.
  EXPECT_EQ(r.tzOffsetMin(), 60);
  message.tzOffsetMin = -120;
  EXPECT_EQ(applySourceOverlay(message, exif).tzOffsetMin(), -120);

  SourceOverlay zero;
  // A capture time of 0 means no time, so the source given with it is ignored too.
  zero.captureMs = 0;
  zero.captureSource = CaptureSource::manual;
  EXPECT_EQ(applySourceOverlay(zero, exif), exif);
}

TEST(ApplyOverlay, PlaceTagsAndExtensionEntries) {
  SourceOverlay overlay;
  overlay.lat = 0.0;
  overlay.lon = 0.0;
  overlay.tags = {" trip  2024 ", "Beach", ""};
  overlay.extra = Json{{"photosEdit", "rendered"}, {"keep", 2}};
  overlay.pairRole = "video";  // ignored without a pair id
  MediaMetadata m = metadataWith([](auto& f) {
    f.tags = {"beach", "Sun"};
    f.ext = Json{{"keep", 1}};
  });
  MediaMetadata r = applySourceOverlay(overlay, m);
  EXPECT_FALSE(r.lat());  // 0, 0 is no place
  // Tags are trimmed, inner runs of spaces shrink to one, and empty ones vanish. "Beach" is
  // dropped because "beach" is already there in other letter case; the file's own tags come first.
  EXPECT_EQ(r.tags(), (std::vector<std::string>{"beach", "Sun", "trip 2024"}));
  // On a shared key the overlay's value wins, so "keep" goes from 1 to 2.
  EXPECT_EQ(r.ext(), (Json{{"keep", 2}, {"photosEdit", "rendered"}}));

  overlay.lat = 1.5;
  // One zero coordinate is valid; just 0 for both means no place.
  overlay.lon = 0.0;
  overlay.livePairId = "pair-1";
  r = applySourceOverlay(overlay, m);
  EXPECT_EQ(r.lat(), 1.5);
  EXPECT_EQ(r.ext().at("livePairId"), "pair-1");
  EXPECT_EQ(r.ext().at("pairRole"), "video");
  // A file with a longitude alone gets no latitude from the overlay, which would otherwise join
  // halves of two different positions.
  EXPECT_EQ(applySourceOverlay(overlay, metadataWith([](auto& f) { f.lon = 3.0; })).lat(), std::nullopt);
  EXPECT_EQ(applySourceOverlay(SourceOverlay{}, m), m);
}

}  // namespace
}  // namespace ombrel
