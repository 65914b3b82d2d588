/*
 * Tests the readers and checks of photo_library.h on inputs both good and malformed. Burst texts
 * go through parseJson first and whole records are compared, so a wrong value in one field fails
 * the case. Only the removable-copy test touches the disk, as symlinks have to exist to be
 * resolved.
 */
#include "features/apple_photos/library/photo_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::apple_photos::library_test {

namespace fs = std::filesystem;

TEST(PhotoLibraryRecords, LiveClipsFromMacOs14) {
  // The first run of digits before a dot decides, compared as a number: 9 is below 14 although "9"
  // sorts after "14" as text. The 15-digit run would not fit an int and must still give true.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Version 13.6 (Build 22G120)", false},
      {"Version 14.0 (Build 23A344)", true},
      {"15.1", true},
      {"Version 9.1", false},
      {"Build 23 (no dot) 14", false},
      {"", false},
      {"Version 123456789012345.1", true},
  };
  for (const auto& [version, readable] : cases)
    EXPECT_EQ(liveClipsReadable(version), readable) << version;
}

TEST(PhotoLibraryRecords, BurstDescriptionsNeedAnIdAndATime) {
  // The parse result is dereferenced unchecked, so each text here must be valid JSON; "null" is
  // valid and gives a JSON null.
  auto parse = [](const std::string& text) { return parseBurstDescription(*parseJson(text)); };
  auto full = parse(
      R"({"id":"B1/L0","title":"IMG_1.HEIC","createdMs":1000,"modifiedMs":2000,"width":4032,"height":3024,)"
      R"("favorite":true,"lat":52.5,"lon":13.4})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (PhotoAsset{"B1/L0", "IMG_1.HEIC", false, 1000, 2000, 52.5, 13.4, 4032, 3024, false,
                               std::nullopt, true}));
  // Only id and time are usable: the modification time becomes 5 from createdMs, the wrongly typed
  // title, favourite and width fall to defaults, and lat is dropped for want of lon.
  auto bare = parse(R"({"id":"B2","createdMs":5,"title":7,"favorite":"yes","width":"wide","lat":1})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (PhotoAsset{"B2", "", false, 5, 5, std::nullopt, std::nullopt, 0, 0, false, std::nullopt,
                               false}));
  for (const char* bad : {R"({"createdMs":1})", R"({"id":3,"createdMs":1})", R"({"id":"x"})",
                          R"({"id":"x","createdMs":"1"})", R"(["id"])", "null"})
    EXPECT_EQ(parse(bad), std::nullopt) << bad;
}

TEST(PhotoLibraryRecords, BurstFramesKeepOnlyListsOfGoodDescriptions) {
  // A loses its middle entry, whose id is a number, and keeps two; B, C and D end up without
  // frames and get no key.
  auto frames = parseBurstFrames(*parseJson(
      R"({"A":[{"id":"A2","createdMs":2},{"id":9},{"id":"A3","createdMs":3}],"B":[{"bad":1}],"C":"x","D":[]})"));
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames.at("A").size(), 2u);
  EXPECT_EQ(frames.at("A")[1].id, "A3");
  EXPECT_TRUE(parseBurstFrames(Json()).empty());
  EXPECT_TRUE(parseBurstFrames(Json::array()).empty());
}

TEST(PhotoLibraryRecords, OnlyCopiesInsideTheTempFolderAreRemovable) {
  testing::TempDir dir;
  const fs::path temp = dir / "tmp";
  fs::create_directories(temp / "burst-1");
  fs::create_directories(dir / "Pictures" / "Photos Library.photoslibrary" / "originals");
  fs::create_directories(temp / "x.photoslibrary");
  std::ofstream(temp / "burst-1" / "Photo.jpg") << "x";
  // The link lies inside the temporary folder but leads out of it, so a path through it must be
  // refused.
  fs::create_symlink(dir / "Pictures", temp / "link");
  EXPECT_TRUE(isRemovableTempCopy(temp / "burst-1" / "Photo.jpg", temp));
  EXPECT_FALSE(isRemovableTempCopy(temp, temp));
  EXPECT_FALSE(isRemovableTempCopy(temp / ".." / "elsewhere.jpg", temp));
  EXPECT_FALSE(isRemovableTempCopy(temp / "link" / "a.jpg", temp));
  // Inside the temporary folder, yet refused for the package name in its path.
  EXPECT_FALSE(isRemovableTempCopy(temp / "x.photoslibrary" / "a.jpg", temp));
  EXPECT_FALSE(
      isRemovableTempCopy(dir / "Pictures" / "Photos Library.photoslibrary" / "originals" / "a.jpg", temp));
  EXPECT_EQ(photoPartName(PhotoPart::liveClip), "PhotoPart.liveClip");
  EXPECT_EQ(photoAccessName(PhotoAccess::denied), "PhotoAccess.denied");
}

TEST(PhotoSelectionStore, ReadsWhatItCanAndWritesItBack) {
  struct Case {
    std::optional<std::string> stored;
    bool whole;
    std::vector<std::string> albums;
    bool icloud;
    std::optional<int64_t> scan;
    int64_t found;
  };
  // A 1 for a boolean, 1.5 for a time and "2" for a count are wrong types and read as defaults;
  // the repeated "b" is dropped at its second place.
  const std::vector<Case> cases = {
      {std::nullopt, false, {}, true, std::nullopt, 0},
      {"not json", false, {}, true, std::nullopt, 0},
      {"[1]", false, {}, true, std::nullopt, 0},
      {R"({"albums":["a",3],"icloud":null})", false, {"a"}, true, std::nullopt, 0},
      {R"({"whole":1,"albums":"a","icloud":false,"scan":1.5,"found":"2"})",
       false,
       {},
       false,
       std::nullopt,
       0},
      {R"({"whole":true,"albums":["b","a","b"],"scan":77,"found":9,"removed":2})",
       true,
       {"b", "a"},
       true,
       77,
       9},
  };
  for (const Case& c : cases) {
    PhotoSelection s = readPhotoSelection(c.stored);
    EXPECT_EQ(s.wholeLibrary, c.whole) << c.stored.value_or("none");
    EXPECT_EQ(s.albumIds, c.albums) << c.stored.value_or("none");
    EXPECT_EQ(s.downloadFromIcloud, c.icloud) << c.stored.value_or("none");
    EXPECT_EQ(s.lastScanMs, c.scan) << c.stored.value_or("none");
    EXPECT_EQ(s.found, c.found) << c.stored.value_or("none");
  }
  PhotoSelection chosen = readPhotoSelection(cases.back().stored);
  EXPECT_EQ(photoSelectionText(chosen),
            R"({"whole":true,"albums":["b","a"],"icloud":true,"scan":77,"found":9,"removed":2})");
  // The table has no column for `removed`, so its value is checked on this round trip.
  PhotoSelection again = readPhotoSelection(photoSelectionText(chosen));
  EXPECT_EQ(again.albumIds, chosen.albumIds);
  EXPECT_EQ(again.removed, 2);
  EXPECT_EQ(photoSelectionText(PhotoSelection{}),
            R"({"whole":false,"albums":[],"icloud":true,"scan":null,"found":0,"removed":0})");
}

}  // namespace ombrel::apple_photos::library_test
