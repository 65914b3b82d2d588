/*
 * Pins down, as tables of inputs and results, the rules a scan applies to names and paths: what it
 * may reach, which kind of collection and which key a folder gets, and which names count as media
 * or as generated. The functions are called directly, without files on disk, so a path here is
 * only text.
 */
#include "features/folder_import/scan/scan_rules.h"

#include <gtest/gtest.h>

namespace ombrel::folder_import {
namespace {

TEST(ScanRules, ReachableNames) {
  struct Case {
    const char* path;
    bool filesFolder;
    bool isFile;
    bool reachable;
  };
  // The last part of a path is judged by isFile: movie.bundle passes as a file but not as a
  // folder, and nothing below it passes. Dot names such as .config pass only with filesFolder set.
  const Case cases[] = {
      {"Trip/a.jpg", false, true, true},
      {"./Trip/a.jpg", false, true, true},
      {"Trip/.hidden/a.jpg", false, true, false},
      {"Trip/Photos Library.photoslibrary/x.jpg", false, true, false},
      {"../a.jpg", false, true, false},
      {"Trip/../../a.jpg", false, true, false},
      {".config/notes.txt", true, true, true},
      {"._notes.txt", true, true, false},
      {".DS_Store", true, true, false},
      {"Thumbs.db", true, true, false},
      {"Icon\r", true, true, false},
      {"x/.com.apple.TimeMachine.supported", true, true, false},
      {"App.app/Contents/x", true, true, false},
      {"movie.bundle", true, true, true},
      {"movie.bundle/x", true, true, false},
      {"movie.bundle", true, false, false},
      {"node_modules/x.js", true, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isReachableName(c.path, c.filesFolder, c.isFile), c.reachable) << c.path;
}

TEST(ScanRules, CollectionKindsAndSourceKeys) {
  using enum FolderContent;
  EXPECT_EQ(collectionKindFor(photos, false, "."), "source");
  EXPECT_EQ(collectionKindFor(photos, false, "2024/May"), "album");
  EXPECT_EQ(collectionKindFor(photos, true, "."), "album");
  EXPECT_EQ(collectionKindFor(files, false, "."), "file_folder");
  EXPECT_EQ(collectionKindFor(files, true, "a"), "file_folder");

  // With the flag false the key is built from the id; with it true, from the path on disk. "."
  // adds nothing to the key, any other subfolder is appended after a slash.
  EXPECT_EQ(sourceKeyFor(photos, false, "id1", "/p", "."), "macos:id1");
  EXPECT_EQ(sourceKeyFor(photos, false, "id1", "/p", "2024/May"), "macos:id1/2024/May");
  EXPECT_EQ(sourceKeyFor(photos, true, "id1", "/Users/x/Pics", "."), "drop:/Users/x/Pics");
  EXPECT_EQ(sourceKeyFor(files, false, "id1", "/p", "a"), "filesFolder:id1/a");
  EXPECT_EQ(sourceKeyFor(files, true, "id1", "/p", "a/b"), "files:/p/a/b");

  EXPECT_EQ(sourceKindFor(photos), "macos_file");
  EXPECT_EQ(sourceKindFor(files), "folder_file");
}

TEST(ScanRules, MediaNamesAndGeneratedFolders) {
  EXPECT_TRUE(isMediaName("a.JPG"));
  EXPECT_TRUE(isMediaName("clip.mov"));
  EXPECT_TRUE(isMediaName("raw.CR2"));
  EXPECT_FALSE(isMediaName("notes.txt"));
  EXPECT_FALSE(isMediaName("noextension"));
  // Unlike media extensions, these names are matched with their case. node_modules/x.js is still
  // reachable in the first table, so the two rules are separate.
  EXPECT_TRUE(isGeneratedFolderName("node_modules"));
  EXPECT_TRUE(isGeneratedFolderName("Pods"));
  EXPECT_FALSE(isGeneratedFolderName("pods"));
}

}  // namespace
}  // namespace ombrel::folder_import
