/*
 * Checks how exports are found and how counts become text. The finder tests write small files with
 * set times into a temporary directory and compare whole results, so paths, byte totals and times
 * are all covered. The text tests need no files: they build folders in memory and compare the
 * wording, above all at the change from one to many.
 */
#include "features/takeout/screens/takeout_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::takeout::texts_test {

namespace fs = std::filesystem;

// Takes seconds, while the finder reports milliseconds: 1'700'000'200 here is expected back as
// 1'700'000'200'000.
void writeAt(const fs::path& path, const std::string& bytes, int64_t mtimeSeconds) {
  // The unnamed stream closes at the end of this statement. If it were still open, a later flush
  // would overwrite the time set below.
  std::ofstream(path, std::ios::binary) << bytes;
  struct utimbuf times {
    mtimeSeconds, mtimeSeconds
  };
  ::utime(path.c_str(), &times);
}

TEST(TakeoutFinder, GroupsPartsByExportNewestFirst) {
  testing::TempDir dir;
  // Part 002 is written before part 001, so the ascending paths cannot come from the order of
  // creation.
  writeAt(dir / "takeout-20240101T101010Z-002.zip", "bb", 1'700'000'100);
  writeAt(dir / "takeout-20240101T101010Z-001.zip", "a", 1'700'000'000);
  // Letter case does not matter in the prefix or the extension, and a number may stand before the
  // part number.
  writeAt(dir / "Takeout-20240301T000000Z-7-001.ZIP", "ccc", 1'700'000'200);
  // The files from here on must be left out. They carry the latest time, so one that slipped in
  // would also take first place.
  writeAt(dir / "takeout-x-1.zip", "x", 1'700'000'300);
  writeAt(dir / "takeout-20240101T101010Z-0001.zip", "x", 1'700'000'300);
  writeAt(dir / "holiday.zip", "x", 1'700'000'300);
  // A directory and a symlink with fitting names: only regular files count.
  fs::create_directory(dir / "takeout-folder-001.zip");
  fs::create_symlink(dir / "holiday.zip", dir / "takeout-link-001.zip");

  std::vector<FoundTakeout> found = findTakeoutExports(dir.path().string());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0],
            (FoundTakeout{{(dir / "Takeout-20240301T000000Z-7-001.ZIP").string()}, 3, 1'700'000'200'000}));
  // The bytes are summed, 1 + 2 = 3, and the time is that of the newest part, 002.
  EXPECT_EQ(found[1], (FoundTakeout{{(dir / "takeout-20240101T101010Z-001.zip").string(),
                                     (dir / "takeout-20240101T101010Z-002.zip").string()},
                                    3,
                                    1'700'000'100'000}));
  EXPECT_TRUE(findTakeoutExports((dir / "missing").string()).empty());
}

TEST(TakeoutFinder, PartKeysNeedTheThreeDigitPartNumber) {
  // The key keeps the case of the name. The rejected names have too few digits, an empty middle, a
  // letter where the extra number belongs, an underscore or a further extension.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"takeout-20240101T101010Z-001.zip", "takeout-20240101T101010Z"},
      {"TAKEOUT-abc-12-999.Zip", "TAKEOUT-abc-12"},
      {"takeout-x-1.zip", std::nullopt},
      {"takeout--001.zip", std::nullopt},
      {"takeout-a-b-001.zip", std::nullopt},
      {"takeout-a_b-001.zip", std::nullopt},
      {"takeout-abc-001.zip.part", std::nullopt},
  };
  for (const auto& [name, key] : cases)
    EXPECT_EQ(takeoutPartKey(name), key) << name;
}

// The first item carries the whole size and the others 0, so the folder's total equals `size` if
// it has any item.
TakeoutFolder folder(TakeoutFolderKind kind, int photos, int videos, int64_t size) {
  TakeoutFolder f;
  f.kind = kind;
  for (int i = 0; i < photos + videos; ++i)
    f.items.push_back(
        TakeoutItem{{0, std::to_string(i)}, std::to_string(i), i == 0 ? size : 0, i >= photos, {}});
  return f;
}

TEST(TakeoutTexts, RowsBarAndToastsCountAsTheySay) {
  EXPECT_EQ(exportTitle(1), "Takeout, 1 zip");
  EXPECT_EQ(exportTitle(3), "Takeout, 3 zips");
  EXPECT_EQ(mediaCounts(1, 0), "1 photo");
  EXPECT_EQ(mediaCounts(0, 2), "2 videos");
  EXPECT_EQ(mediaCounts(1234, 1), "1,234 photos and 1 video");
  // With a zip among the paths the count speaks of zips; with none, as below, of parts.
  EXPECT_EQ(readingDetail(1, 3, {"/a-001.zip", "/b"}), "1 of 3 zips");
  EXPECT_EQ(readingDetail(0, 2, {"/a", "/b"}), "0 of 2 parts");
  EXPECT_EQ(readingDetail(0, 1, {"/a.zip"}), "");
  EXPECT_TRUE(reviewIntro(0).ends_with("shows in each."));
  EXPECT_TRUE(reviewIntro(1).ends_with(" 1 edited copy stays out, its original comes in."));
  EXPECT_TRUE(reviewIntro(2000).ends_with(" 2,000 edited copies stay out, their originals come in."));
  EXPECT_EQ(addedToast(1), "1 photo or video on the way. They upload in the background.");
  EXPECT_EQ(addedToast(1200), "1,200 photos and videos on the way. They upload in the background.");

  TakeoutFolder year = folder(TakeoutFolderKind::year, 2, 1, 3'000'000);
  TakeoutFolder album = folder(TakeoutFolderKind::album, 1, 0, 0);
  TakeoutFolder other = folder(TakeoutFolderKind::album, 0, 1, 0);
  EXPECT_EQ(importBarText({}).summary, std::nullopt);
  EXPECT_EQ(importBarText({&year}).target, "Google Photos");
  EXPECT_EQ(importBarText({&year, &album}).target, "Google Photos and 1 album in it");
  // The albums go inside "Google Photos", so it is named even when no year folder is ticked.
  EXPECT_EQ(importBarText({&album, &other}).target, "Google Photos and 2 albums in it");
  EXPECT_TRUE(importBarText({&year, &album}).summary->starts_with("3 photos and 1 video, "));
}

}  // namespace ombrel::takeout::texts_test
