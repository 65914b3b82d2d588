/*
 * Checks the metadata record and its JSON form: defaults, a lossless round trip, the fixed key
 * order, tolerant reading of bad values, and the handling of unknown keys. Most tests start from
 * full(), a record with its fields filled, or from a small hand-written JSON object passed to
 * fromJson. Reading does not fail on a value of the wrong type but falls back to that field's
 * default.
 */
#include "core_media/src/media_metadata.h"

#include <gtest/gtest.h>

namespace ombrel::media {
namespace {

// Gives the fields values that differ from the defaults, so that one lost in toJson, fromJson or
// copyWith shows up as a difference. A new field should be set here too, or the round trip would
// not notice its loss.
MediaMetadata full() {
  MediaMetadataFields f;
  f.fileName = "IMG_1.jpg";
  f.mime = "image/jpeg";
  f.kind = MediaKind::image;
  f.sizeBytes = 1234;
  f.contentHash = "h";
  f.width = 4000;
  f.height = 3000;
  f.durationMs = 10;
  f.captureMs = 1689352205250;
  f.tzOffsetMin = 120;
  f.captureSource = CaptureSource::exif;
  f.lat = 48.5;
  f.lon = 2.25;
  f.alt = -3.5;
  f.cameraMake = "Canon";
  f.cameraModel = "R5";
  f.lensModel = "RF 24-70";
  f.fNumber = 2.8;
  f.exposureSeconds = 0.004;
  f.iso = 400;
  f.focalMm = 50;
  f.orientation = 6;
  f.quarterTurns = 3;
  f.sourceDeviceId = "dev";
  f.sourcePath = "/x/IMG_1.jpg";
  f.caption = "hello";
  f.tags = {"a", "b"};
  f.rating = 4;
  f.people = {"p"};
  // A braced list of pairs that start with a string becomes a JSON object, while {1, 2} becomes an
  // array, so this is {"clip": [1, 2]}.
  f.embeddings = {{"clip", {1, 2}}};
  f.ext = {{"motionPhoto", {{"v", 1}}}};
  return MediaMetadata(f);
}

TEST(MediaMetadata, EmptyObjectGivesDefaults) {
  MediaMetadata m = MediaMetadata::fromJson(Json::object());
  EXPECT_EQ(m, MediaMetadata());
  EXPECT_EQ(m.mime(), "application/octet-stream");
  EXPECT_EQ(m.kind(), MediaKind::unknown);
  EXPECT_EQ(m.orientation(), 1);
  EXPECT_EQ(m.captureSource(), CaptureSource::importTime);
  Json j = m.toJson();
  // One key fewer than the 32 of a full record, because quarterTurns is left out when it is 0.
  // Other unset values stay in as null, as tzOffsetMin shows.
  EXPECT_EQ(j.size(), 31u);
  EXPECT_FALSE(j.contains("quarterTurns"));
  EXPECT_TRUE(j["tzOffsetMin"].is_null());
  EXPECT_EQ(j.begin().key(), "v");
}

TEST(MediaMetadata, RoundTripsEveryField) {
  MediaMetadata m = full();
  Json j = m.toJson();
  EXPECT_EQ(j.size(), 32u);
  EXPECT_EQ(j["quarterTurns"], 3);
  EXPECT_EQ(MediaMetadata::fromJson(j), m);
  // The second trip goes through text, so numbers such as 0.004 must also survive printing and
  // parsing.
  EXPECT_EQ(MediaMetadata::fromJson(parseJson(compactJson(j)).value()), m);
}

TEST(MediaMetadata, WritesKeysInTheirFixedOrder) {
  // Every device writes the same bytes for the same record, so the member order is part of the format.
  const Json j = full().toJson();
  std::string keys;
  // Joining the keys into one string lets a single comparison catch a missing, extra or moved key.
  for (const auto& [key, value] : j.items())
    keys += (keys.empty() ? "" : ",") + key;
  EXPECT_EQ(keys,
            "v,fileName,mime,kind,sizeBytes,contentHash,width,height,durationMs,captureMs,tzOffsetMin,"
            "captureSource,lat,lon,alt,cameraMake,cameraModel,lensModel,fNumber,exposureSeconds,iso,focalMm,"
            "orientation,quarterTurns,sourceDeviceId,sourcePath,caption,tags,rating,people,embeddings,ext");
  EXPECT_EQ(j["v"], 1);
  EXPECT_EQ(j["kind"], "image");
  EXPECT_EQ(j["captureSource"], "exif");
}

TEST(MediaMetadata, ReadsIllTypedValuesAsAbsent) {
  // Fractions given for whole numbers are rounded half away from zero: 12.5 gives 13 and -2.5
  // gives -3. A whole number is accepted for lat, but numeric strings are not parsed. Enum names
  // are case-sensitive, and a list keeps its string members and drops the rest.
  Json j = {{"width", 12.5},
            {"height", -2.5},
            {"sizeBytes", "12"},
            {"durationMs", "x"},
            {"lat", 5},
            {"lon", "5"},
            {"kind", "Image"},
            {"captureSource", "EXIF"},
            {"tags", {"a", 1, nullptr, "b"}},
            {"people", "p"},
            {"orientation", 9},
            {"embeddings", {1}},
            {"caption", 3}};
  MediaMetadata m = MediaMetadata::fromJson(j);
  EXPECT_EQ(m.width(), 13);
  EXPECT_EQ(m.height(), -3);
  EXPECT_EQ(m.sizeBytes(), 0);
  EXPECT_EQ(m.durationMs(), std::nullopt);
  EXPECT_EQ(m.lat(), 5.0);
  EXPECT_EQ(m.lon(), std::nullopt);
  EXPECT_EQ(m.kind(), MediaKind::unknown);
  EXPECT_EQ(m.captureSource(), CaptureSource::importTime);
  EXPECT_EQ(m.tags(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(m.people().empty());
  // Orientation is not range-checked on reading, so 9 comes through unchanged.
  EXPECT_EQ(m.orientation(), 9);
  EXPECT_EQ(m.embeddings(), Json::object());
  EXPECT_EQ(m.caption(), std::nullopt);
}

TEST(MediaMetadata, QuarterTurnsOnlyOneToThree) {
  // The value must be stored as an integer from 1 to 3. 2.0 is refused although width accepts a
  // fraction.
  for (Json v : {Json(4), Json(-1), Json(0), Json(2.0), Json("2")}) {
    EXPECT_EQ(MediaMetadata::fromJson(Json{{"quarterTurns", v}}).quarterTurns(), 0) << v.dump();
  }
  EXPECT_EQ(MediaMetadata::fromJson(Json{{"quarterTurns", 3}}).quarterTurns(), 3);
}

TEST(MediaMetadata, UnknownKeysLiveInExt) {
  // The key future stands both at the top level and inside ext. The top-level value 1 replaces the
  // 0, and pairRole is kept beside it.
  Json j = {{"future", 1}, {"ext", {{"future", 0}, {"pairRole", "video"}}}};
  MediaMetadata m = MediaMetadata::fromJson(j);
  EXPECT_EQ(m.ext(), (Json{{"future", 1}, {"pairRole", "video"}}));
  Json written = m.toJson();
  EXPECT_FALSE(written.contains("future"));
  EXPECT_EQ(written["ext"]["future"], 1);
  // A second reading finds the key inside ext already and must give the same result, so repeated
  // saves do not change the record.
  EXPECT_EQ(MediaMetadata::fromJson(written).ext(), m.ext());
  EXPECT_EQ(MediaMetadata::fromJson(Json{{"ext", {1, 2}}}).ext(), Json::object());
}

TEST(MediaMetadata, CopyWithKeepsWhatIsNotGiven) {
  MediaMetadata m = full();
  // A new capture time leaves its source and time zone as they were; a caller who wants those
  // changed has to pass them too.
  MediaMetadata c = m.copyWith({.captureMs = 5});
  EXPECT_EQ(c.captureMs(), 5);
  EXPECT_EQ(c.captureSource(), CaptureSource::exif);
  EXPECT_EQ(c.tzOffsetMin(), 120);
  // Designated initializers must follow the declaration order of the struct, so these names cannot
  // be reordered at will.
  MediaMetadata d = m.copyWith(
      {.captureSource = CaptureSource::manual, .tags = std::vector<std::string>{"z"}, .tzOffsetMin = -60});
  EXPECT_EQ(d.captureSource(), CaptureSource::manual);
  EXPECT_EQ(d.tags(), std::vector<std::string>{"z"});
  EXPECT_EQ(d.tzOffsetMin(), -60);
  EXPECT_EQ(d.cameraMake(), "Canon");
}

TEST(MediaMetadata, ForFileAndTextForm) {
  // The 77 comes back as the capture time, with the file's modification time named as its source.
  MediaMetadata m = MediaMetadata::forFile("a.pdf", "application/pdf", 77, "h", "dev", 10, "/a.pdf");
  EXPECT_EQ(m.kind(), MediaKind::file);
  EXPECT_EQ(m.captureSource(), CaptureSource::fileMtime);
  EXPECT_EQ(m.captureMs(), 77);
  EXPECT_EQ(m.orientation(), 1);
  EXPECT_EQ(m.toString(),
            "MediaMetadata(kind: file, mime: application/pdf, 0x0, captureMs: 77, source: fileMtime)");
}

}  // namespace
}  // namespace ombrel::media
