/*
 * Checks the folder list at three levels: the JSON file and what its reader tolerates, the
 * in-memory list with its listeners, and the text rules for paths. The file tests write raw bodies
 * into a temporary folder and read them back through a store, so they pin the file format itself.
 * The list tests open a second store on the same path to see what has reached the disk. The paths
 * under /p need not exist, since nothing here scans them.
 */
#include "features/folder_import/control/watched_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

WatchedFolder folderNamed(const std::string& id, const std::string& path) {
  WatchedFolder folder;
  folder.id = id;
  folder.path = path;
  folder.displayName = id;
  folder.bookmark = "Ym0=";
  return folder;
}

TEST(WatchedFoldersFile, EntriesReadWithTheirDefaultsAndMalformedOnesAreSkipped) {
  testing::TempDir dir;
  // Only a and b survive: c has no bookmark, 42 is not an object, and the path of d is a number.
  // The time 1.7e12 is parsed as a floating-point number, so it also exercises the conversion to a
  // whole one, and the text "yes" must not count as true.
  writeFile(dir / kWatchedFoldersFile, R"({"v": 2, "folders": [
      {"bookmarkId": "a", "path": "/p/Holiday", "bookmark": "Ym0=", "lastScanMs": 1.7e12},
      {"bookmarkId": "b", "path": "/p/Docs", "bookmark": "Ym0=", "content": "files", "oneTime": true,
       "watchAutomatically": false, "scanFinished": "yes", "lastScanError": "Gone."},
      {"bookmarkId": "c", "path": "/p/NoBookmark"},
      42,
      {"bookmarkId": "d", "path": 7, "bookmark": "Ym0="}]})");
  auto folders = WatchedFoldersStore(dir / kWatchedFoldersFile).load();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].displayName, "Holiday");
  EXPECT_EQ(folders[0].lastScanMs, 1700000000000);
  EXPECT_TRUE(folders[0].watchAutomatically);
  EXPECT_EQ(folders[0].content, FolderContent::photos);
  EXPECT_EQ(folders[1].content, FolderContent::files);
  EXPECT_TRUE(folders[1].oneTime);
  EXPECT_FALSE(folders[1].scanFinished);
  EXPECT_FALSE(folders[1].watchAutomatically);
  EXPECT_EQ(folders[1].lastScanError, "Gone.");

  // Written back: defaults of the flags stay out, the rest is always there.
  Json written = watchedFolderToJson(folders[0]);
  EXPECT_FALSE(written.contains("watchAutomatically"));
  EXPECT_FALSE(written.contains("oneTime"));
  EXPECT_TRUE(written["lastScanError"].is_null());
  EXPECT_EQ(watchedFolderToJson(folders[1])["watchAutomatically"], false);
  // The keys left out above must come back as the same defaults, or the two would differ.
  EXPECT_EQ(watchedFolderFromJson(written), folders[0]);
}

// The list kept under its earlier name is taken over, contents and all, but never over a newer list.
TEST(WatchedFoldersFile, TheEarlierFileNameIsTakenOverOnce) {
  testing::TempDir dir;
  const std::string old =
      R"({"v": 2, "folders": [{"bookmarkId": "a", "path": "/p/Holiday", "bookmark": "Ym0="}]})";
  writeFile(dir / kOldWatchedFoldersFile, old);
  auto store = WatchedFoldersStore::inSupportFolder(dir.path());
  EXPECT_EQ(store.file(), dir / kWatchedFoldersFile);
  ASSERT_EQ(store.load().size(), 1u);
  EXPECT_EQ(store.load()[0].path, "/p/Holiday");
  EXPECT_FALSE(fs::exists(dir / kOldWatchedFoldersFile));

  // With both files present the newer one wins: the result still has one folder, not the empty
  // list written here, and the old file stays where it is.
  writeFile(dir / kOldWatchedFoldersFile, R"({"v": 2, "folders": []})");
  EXPECT_EQ(WatchedFoldersStore::inSupportFolder(dir.path()).load().size(), 1u);
  EXPECT_TRUE(fs::exists(dir / kOldWatchedFoldersFile));
}

TEST(WatchedFoldersFile, AnythingButAListReadsAsEmpty) {
  testing::TempDir dir;
  WatchedFoldersStore store(dir / kWatchedFoldersFile);
  EXPECT_TRUE(store.load().empty());
  // The bodies fail at different stages: some do not parse, [1, 2] parses but is not an object,
  // and the object's folders value is not an array.
  for (const char* body : {"", "not json", "[1, 2]", R"({"folders": {}})", "\xff\xfe"}) {
    writeFile(store.file(), body);
    EXPECT_TRUE(store.load().empty()) << body;
  }
}

TEST(WatchedFolders, ChangesAreSavedBeforeTheyArePublishedAndAnUnchangedListWritesNothing) {
  testing::TempDir dir;
  auto file = dir / "support" / kWatchedFoldersFile;
  WatchedFolders folders{WatchedFoldersStore(file)};
  std::vector<size_t> published;
  // The handle has to stay in a variable, because the listener goes with it. Reading the file
  // inside the listener shows that the save came first.
  auto listening = folders.listen([&](const WatchedFolders::Folders& list) {
    EXPECT_EQ(WatchedFoldersStore(file).load(), list);
    published.push_back(list.size());
  });

  EXPECT_TRUE(folders.put(folderNamed("a", "/p/A")));
  EXPECT_TRUE(folders.put(folderNamed("b", "/p/B")));
  EXPECT_TRUE(folders.put(folderNamed("a", "/p/A")));  // moves to the end
  EXPECT_EQ(folders.list().back().id, "a");
  std::string before = readFile(file);
  // With the file gone, any write would bring it back, so its absence after the next two calls
  // shows that neither of them saved.
  fs::remove(file);
  EXPECT_FALSE(folders.remove("unknown"));
  EXPECT_FALSE(folders.update("a", [](WatchedFolder same) { return same; }));
  EXPECT_FALSE(fs::exists(file));
  // The list is held in memory by now, so this save recreates the deleted file with both folders
  // in it.
  EXPECT_TRUE(folders.update("a", [](WatchedFolder folder) {
    folder.lastScanQueued = 3;
    return folder;
  }));
  EXPECT_EQ(WatchedFoldersStore(file).load().back().lastScanQueued, 3);
  // Sizes after put a, put b, put a again and the last update. Moving a from first to last counts
  // as a change though the size stays 2; the two calls without effect add nothing.
  EXPECT_EQ(published, (std::vector<size_t>{1, 2, 2, 2}));

  // A list reread from the file is the same list.
  WatchedFolders again{WatchedFoldersStore(file)};
  EXPECT_EQ(again.list(), folders.list());
  EXPECT_NE(before, "");
}

TEST(WatchedFolders, AFailedSaveLeavesTheListAsItWas) {
  testing::TempDir dir;
  // The list's file cannot be written where a folder stands in its place.
  fs::create_directories(dir / "support" / (std::string(kWatchedFoldersFile) + ".tmp"));
  WatchedFolders folders{WatchedFoldersStore(dir / "support" / kWatchedFoldersFile)};
  // The temporary file cannot be opened where a folder has its name, so the save throws before the
  // rename and before the new list is stored in memory.
  EXPECT_ANY_THROW(folders.put(folderNamed("a", "/p/A")));
  EXPECT_TRUE(folders.list().empty());
}

TEST(WatchedFolders, CoversAndKeyRangesGoByWholePathParts) {
  auto folder = folderNamed("a", "/p/Photos");
  EXPECT_TRUE(folder.covers("/p/Photos"));
  EXPECT_TRUE(folder.covers("/p/Photos/2024/a.jpg"));
  EXPECT_FALSE(folder.covers("/p/Photos 2/a.jpg"));
  EXPECT_FALSE(folder.covers("/p/Photo"));
  // The slash is byte 0x2F and the digit 0 is 0x30, so paths below the folder sort from /p/Photos/
  // up to, but not including, /p/Photos0.
  EXPECT_EQ(rangeEnd("/p/Photos/"), "/p/Photos0");
  EXPECT_LT(std::string("/p/Photos/zzz"), rangeEnd("/p/Photos/"));
  EXPECT_GT(std::string("/p/Photos0"), std::string("/p/Photos/\xff"));
  // A space is 0x20 and sorts before the slash, so this sibling falls below the start of the
  // range.
  EXPECT_LT(std::string("/p/Photos 2/a.jpg"), std::string("/p/Photos/"));
}

}  // namespace
}  // namespace ombrel::folder_import
