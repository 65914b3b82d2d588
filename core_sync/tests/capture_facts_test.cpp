/*
 * Covers what is known about where and when a photo was taken: the small sidecar files staged
 * beside it, the facts read from a file's row, and the records of what was already taken from a
 * camera. The readers are fed damaged, incomplete and out-of-range input, which must lead to a
 * missing or default value and not to an exception. The camera part combines three sources, namely
 * this device's own record, synced settings and files already in the library. The helpers write
 * the sidecars, play the part of the record opener and add settings rows.
 */
#include "core_sync/src/db/capture_facts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

// Returns the path of a photo that is never created, since the readers only need its folder to
// find the sidecar. A second call for the same folder replaces the sidecar's text.
std::filesystem::path stage(const std::filesystem::path& dir, const std::string& sidecar,
                            const std::string& text) {
  std::filesystem::create_directories(dir / "slot");
  std::ofstream(dir / "slot" / sidecar, std::ios::binary) << text;
  return dir / "slot" / "photo.jpg";
}

TEST(CaptureFacts, SourceNames) {
  EXPECT_EQ(parseCaptureSource(std::string("message")), CaptureSource::message);
  EXPECT_EQ(parseCaptureSource(std::string("fileMtime")), CaptureSource::fileMtime);
  // Names are matched with their exact case, and whatever is unknown, empty or missing falls back
  // to the import time.
  for (auto name : {std::optional<std::string>("EXIF"), std::optional<std::string>(""),
                    std::optional<std::string>(), std::optional<std::string>("importTime")})
    EXPECT_EQ(parseCaptureSource(name), CaptureSource::importTime);
}

TEST(CaptureFacts, PairFactsNeverFail) {
  // Kind and capture time are set as columns, apart from the meta text, so they must come through
  // even when the meta cannot be read.
  auto row = [](std::optional<std::string> meta) {
    FileRow::Fields fields;
    fields.id = "f";
    fields.metaJson = std::move(meta);
    fields.kind = "image";
    fields.captureMs = 5;
    return FileRow(fields);
  };
  EXPECT_EQ(PairFacts::fromRow(row(R"({"captureSource":"exif"})")).captureSource, "exif");
  // In order: no meta, JSON that is not an object, text that does not parse, and a field of the
  // wrong type. Each one loses only the facts that come from the meta.
  for (auto meta : {std::optional<std::string>(), std::optional<std::string>("[]"),
                    std::optional<std::string>("{bad"), std::optional<std::string>(R"({"captureSource":3})")})
    EXPECT_EQ(PairFacts::fromRow(row(meta)), (PairFacts{"image", 5, std::nullopt, std::nullopt}));
}

TEST(CaptureFacts, CaptureSidecar) {
  testing::TempDir dir;
  // The clock matters for the source "message", whose time may not lie too far ahead of now.
  testing::FakeClock clock(1'700'000'000'000);
  struct Case {
    std::string text;
    std::optional<StagedCapture> expected;
  };
  // A wrong type for tz only drops tz and an unknown source name becomes importTime, but a source
  // that is not text rejects the whole sidecar. The time must be an integer that fits 64 bits. For
  // "message" it also has limits: 1700086400001 is one day and one millisecond past the clock and
  // is refused, while 480000000000 is refused for "message" but accepted for "exif". The last text
  // is no raw string, because it needs a real 0xff byte, which is not valid UTF-8.
  for (const auto& c : std::vector<Case>{
           {R"({"v":1,"ms":1000,"tz":60,"source":"exif"})", StagedCapture{1000, 60, CaptureSource::exif}},
           {R"({"v":1,"ms":1000})", StagedCapture{1000, std::nullopt, CaptureSource::importTime}},
           {R"({"v":1,"ms":1000,"tz":"x","source":"nope"})",
            StagedCapture{1000, std::nullopt, CaptureSource::importTime}},
           {R"({"v":2,"ms":1000})", std::nullopt},
           {R"({"v":1,"ms":1.5e12})", std::nullopt},
           {R"({"v":1,"ms":1000,"source":5})", std::nullopt},
           {R"({"v":1,"ms":480000000000,"source":"message"})", std::nullopt},
           {R"({"v":1,"ms":480000000000,"source":"exif"})",
            StagedCapture{480000000000, std::nullopt, CaptureSource::exif}},
           {R"({"v":1,"ms":1700000000000,"source":"message"})",
            StagedCapture{1700000000000, std::nullopt, CaptureSource::message}},
           {R"({"v":1,"ms":1700086400001,"source":"message"})", std::nullopt},
           {R"({"v":1,"ms":99999999999999999999})", std::nullopt},
           {"[1]", std::nullopt},
           {std::string("{\"v\":1,\"ms\":1,\"x\":\"\xff\"}"), std::nullopt},
       }) {
    testing::TempDir one;
    EXPECT_EQ(readStagedCapture(stage(one.path(), ".capture", c.text), clock), c.expected) << c.text;
  }
  // Nothing was staged in this directory, so even the slot folder is missing; that reads as no
  // capture.
  EXPECT_EQ(readStagedCapture(dir / "slot" / "none.jpg", clock), std::nullopt);
}

TEST(CaptureFacts, ChatSidecar) {
  testing::TempDir dir;
  auto path = stage(dir.path(), ".chat",
                    R"({"v":1,"app":"Signal","chat":"Family","sentMs":5,"from":"Ann","forwarded":true})");
  EXPECT_EQ(readStagedChat(path), (StagedChat{"Signal", "Family", 5, "Ann", std::nullopt, true}));
  // The text "true" is not a boolean. It counts as not forwarded, and the rest of the sidecar is
  // still read.
  stage(dir.path(), ".chat", R"({"v":1,"app":"Signal","chat":"Family","sentMs":5,"forwarded":"true"})");
  EXPECT_FALSE(readStagedChat(path)->forwarded);
  // The sending time is required: without it there is no chat at all, not one with a zero time.
  stage(dir.path(), ".chat", R"({"v":1,"app":"Signal","chat":"Family"})");
  EXPECT_EQ(readStagedChat(path), std::nullopt);
}

TEST(CaptureFacts, ClipRunesCountsCodePoints) {
  EXPECT_EQ(clipRunes(std::nullopt, 3), std::nullopt);
  // For plain ASCII, code points and bytes are the same, so 300 letters are cut to 200.
  EXPECT_EQ(clipRunes(std::string(300, 'a'), 200), std::string(200, 'a'));
  std::string emoji;
  for (int i = 0; i < 150; ++i)
    emoji += "😀";
  // The text is 600 bytes long in UTF-8, so a limit that counted bytes would cut it as well.
  EXPECT_EQ(clipRunes(emoji, 200), emoji);  // 300 UTF-16 units, 150 code points
  EXPECT_EQ(clipRunes(std::string("😀😀😀"), 2), std::string("😀😀"));
}

TEST(CaptureFacts, CameraTakenAndLibraryMatches) {
  TestIndex index;
  // No record for this camera yet, which reads as an empty map.
  EXPECT_TRUE(loadCameraTaken(*index, "cam").empty());
  index->putKv(takenKey("cam"), R"({"files":{"A.JPG":{"h":"x","t":5,"e":true},"B.JPG":{"h":"y","t":6}}})");
  auto taken = loadCameraTaken(*index, "cam");
  EXPECT_EQ(taken["A.JPG"], (TakenFile{"x", 5, true}));
  // B.JPG has no "e" field, and a missing one reads as false.
  EXPECT_FALSE(taken["B.JPG"].e);
  // The hash is a number here, and the record reads as empty instead of failing.
  index->putKv(takenKey("cam"), R"({"files":{"A.JPG":{"h":1,"t":5}}})");
  EXPECT_TRUE(loadCameraTaken(*index, "cam").empty());

  addFile(index, "a", "file_name = 'img_1.jpg', size_bytes = 100");
  // A trashed file still counts as being in the library, while the deleted one on the next line
  // does not.
  addFile(index, "b", "file_name = 'IMG_2.JPG', size_bytes = 200, trashed_ms = 3");
  addFile(index, "c", "file_name = 'IMG_3.JPG', size_bytes = 300, deleted_hlc = 'd'");
  addFile(index, "u", "file_name = 'ÄB.JPG', size_bytes = 5");
  // The fourth entry has the name of the first but 101 bytes instead of 100, so a name alone is
  // not a match. The last differs from its library file only in the case of a non-ASCII letter.
  std::vector<CameraFile> files{{"DCIM", "IMG_1.JPG", 100, "s1"},
                                {"DCIM", "IMG_2.jpg", 200, "s2"},
                                {"DCIM", "IMG_3.JPG", 300, "s3"},
                                {"DCIM", "IMG_1.JPG", 101, "s4"},
                                {"DCIM", "äb.jpg", 5, "s5"}};
  // The callback has the last word on each pair that agrees in name and size: true keeps both
  // matches, false below leaves none. The keys use the camera's spelling of the name, not the
  // library's.
  auto keys = cameraFilesInLibrary(*index, files, [](const FileRow&, const CameraFile&) { return true; });
  // Letter case folds for ASCII only, on both sides alike.
  EXPECT_EQ(keys, (std::set<std::string>{"DCIM/IMG_1.JPG|100|s1", "DCIM/IMG_2.jpg|200|s2"}));
  EXPECT_TRUE(
      cameraFilesInLibrary(*index, files, [](const FileRow&, const CameraFile&) { return false; }).empty());
}

// Opens values written as "keys:" followed by comma-separated keys; anything else does not open.
struct TestRecords {
  // Keeps the key of each record the code tried to open, including those that then failed, so a
  // test can tell which rows were picked.
  std::vector<std::string> opened;
  // The returned function points back to this object, which therefore has to outlive it.
  OpenTakenRecord opener() {
    return
        [this](const std::string& key, const std::string& value) -> std::optional<std::vector<std::string>> {
          opened.push_back(key);
          if (value == "throws") throw std::runtime_error("damaged");
          if (value.rfind("keys:", 0) != 0) return std::nullopt;
          std::vector<std::string> keys;
          std::string rest = value.substr(5);
          // For "k1,k2" the first round finds the comma at 2 and takes k1, the second starts at 3,
          // finds no comma and takes the rest up to 5, and a start of 6 ends the loop. Empty
          // pieces are skipped.
          for (size_t start = 0; start <= rest.size();) {
            size_t comma = rest.find(',', start);
            if (comma == std::string::npos) comma = rest.size();
            if (comma > start) keys.push_back(rest.substr(start, comma - start));
            start = comma + 1;
          }
          return keys;
        };
  }
};

void setting(TestIndex& index, const std::string& key, const std::string& value) {
  index.exec("INSERT INTO library_settings (key, value) VALUES (?, ?)", {DbValue(key), DbValue(value)});
}

TEST(CaptureFacts, SyncedTakenKeysOfOneCamera) {
  TestIndex index;
  TestRecords records;
  setting(index, "camera.taken/ab_1/dev1", "keys:k1,k2");
  setting(index, "camera.taken/ab_1/dev2", "keys:k2,k3");
  // A record that does not open, and the next one, whose opener throws, are passed over without
  // losing the keys of the other devices.
  setting(index, "camera.taken/ab_1/dev3", "sealed under another key");
  setting(index, "camera.taken/ab_1/dev4", "throws");
  // Other cameras, including ones whose hash the pattern's wildcards would have matched.
  setting(index, "camera.taken/abx1/dev1", "keys:wild");
  // Starts with the same letters as ab_1, so the match has to include the slash after the hash.
  setting(index, "camera.taken/ab_10/dev1", "keys:longer");
  setting(index, "camera.taken/ab%/dev1", "keys:percent");
  setting(index, "camera.taken/a\\b/dev1", "keys:slash");
  EXPECT_EQ(syncedTakenKeys(*index, records.opener(), std::string("ab_1")),
            (std::set<std::string>{"k1", "k2", "k3"}));
  // Exactly the four device rows of ab_1 reached the opener, so rows of other cameras are left out
  // before opening and not merely dropped from the result.
  EXPECT_EQ(records.opened.size(), 4u);
  // A backslash and a percent sign in the hash must be taken literally as well, each finding its
  // own row only.
  EXPECT_EQ(syncedTakenKeys(*index, records.opener(), std::string("a\\b")), (std::set<std::string>{"slash"}));
  EXPECT_EQ(syncedTakenKeys(*index, records.opener(), std::string("ab%")),
            (std::set<std::string>{"percent"}));

  // Cleared because the earlier calls filled it. Without a camera hash no record may be opened at
  // all.
  records.opened.clear();
  EXPECT_TRUE(syncedTakenKeys(*index, records.opener(), std::nullopt).empty());
  EXPECT_TRUE(records.opened.empty());
}

TEST(CaptureFacts, CameraKnownGathersTheThreeRecords) {
  TestIndex index;
  TestRecords records;
  index->putKv(takenKey("cam"), R"({"files":{"A.JPG":{"h":"x","t":5,"e":true}}})");
  setting(index, "camera.taken/serial/dev2", "keys:DCIM/B.JPG|2|s");
  addFile(index, "c", "file_name = 'c.jpg', size_bytes = 3");
  std::vector<CameraFile> files{{"DCIM", "C.JPG", 3, "s"}, {"DCIM", "D.JPG", 4, "s"}};
  // The id "cam" selects this device's record and "serial" the synced rows. D.JPG appears in
  // neither of them nor in the library, so it is missing from all three results.
  auto known = loadCameraKnown(*index, "cam", std::string("serial"), files, records.opener(),
                               [](const FileRow&, const CameraFile&) { return true; });
  EXPECT_EQ(known.taken, (std::map<std::string, TakenFile>{{"A.JPG", TakenFile{"x", 5, true}}}));
  EXPECT_EQ(known.synced, (std::set<std::string>{"DCIM/B.JPG|2|s"}));
  EXPECT_EQ(known.inLibrary, (std::set<std::string>{"DCIM/C.JPG|3|s"}));

  // The index still holds the other camera's data, so the empty result shows that nothing leaks
  // from one camera to another.
  auto unknown = loadCameraKnown(*index, "other", std::nullopt, {}, records.opener(),
                                 [](const FileRow&, const CameraFile&) { return true; });
  EXPECT_TRUE(unknown.taken.empty() && unknown.synced.empty() && unknown.inLibrary.empty());
}

}  // namespace
}  // namespace ombrel::sync::db
