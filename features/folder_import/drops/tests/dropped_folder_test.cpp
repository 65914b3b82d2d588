#include "features/folder_import/drops/dropped_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, size_t size = 3) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

std::vector<std::string> namesOf(const DroppedFolder& folder) {
  std::vector<std::string> names;
  for (const auto& file : folder.files)
    names.push_back(file.relativeDir + "/" + fs::path(file.path).filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DroppedFolder, WhatItHoldsDecidesItsContentOnlyWhenThereIsNoDoubt) {
  struct Case {
    std::vector<std::string> names;
    std::optional<FolderContent> content;
  };
  for (const auto& each : std::vector<Case>{
           {{"IMG_1.JPG", "IMG_1.xmp", "Trip/clip.mov", ".DS_Store"}, FolderContent::photos},
           {{"letter.pdf", "Taxes/2024.ods"}, FolderContent::files},
           // A sidecar without its photo is an ordinary file.
           {{"IMG_1.xmp"}, FolderContent::files},
           {{"IMG_1.JPG", "notes.txt"}, std::nullopt},
           {{"Empty/.hidden"}, std::nullopt},
           {{}, std::nullopt},
       }) {
    testing::TempDir dir;
    for (const auto& name : each.names)
      put(dir.path() / name);
    auto read = walkDroppedFolder(dir.path().string(), false);
    EXPECT_EQ(read.obviousContent(), each.content) << ::testing::PrintToString(each.names);
  }
}

TEST(DroppedFolder, CountsEvery256thFileOnly) {
  for (int total : {255, 300}) {
    testing::TempDir dir;
    for (int i = 0; i < total; ++i)
      put(dir.path() / ("IMG_" + std::to_string(i) + ".jpg"));
    std::vector<int64_t> counts;
    auto read = walkDroppedFolder(dir.path().string(), false, [&](int64_t n) { counts.push_back(n); });
    EXPECT_EQ(read.mediaCount, total);
    EXPECT_EQ(read.mediaBytes, 3 * total);
    EXPECT_EQ(counts, total == 300 ? std::vector<int64_t>{256} : std::vector<int64_t>{});
  }
}

TEST(DroppedFolder, LeavesOutSidecarsOfItsFolderOnly) {
  testing::TempDir dir;
  put(dir.path() / "IMG_1.JPG");
  for (const char* name : {"IMG_1.xmp", "IMG_1.AAE", "metadata.json"})
    put(dir.path() / name);
  put(dir.path() / "other" / "IMG_1.xmp");
  auto read = walkDroppedFolder(dir.path().string(), false);
  EXPECT_EQ(read.mediaCount, 1);
  EXPECT_EQ(read.sidecarsSkipped, 3);
  EXPECT_EQ(namesOf(read), std::vector<std::string>{"other/IMG_1.xmp"});
}

TEST(DroppedFolder, ModesDifferOnGeneratedAndHiddenNamesNotOnPackagesLinksOrJunk) {
  testing::TempDir dir;
  put(dir.path() / "node_modules" / "a" / "x.js", 10);
  put(dir.path() / ".env");
  put(dir.path() / "._IMG_1.JPG");
  put(dir.path() / ".DS_Store");
  put(dir.path() / "Album.photoslibrary" / "inside.jpg");
  put(dir.path() / "notes.txt");
  fs::create_directory_symlink(dir.path(), dir.path() / "loop");
  fs::create_symlink(dir.path() / "notes.txt", dir.path() / "link.txt");

  auto photos = walkDroppedFolder(dir.path().string(), false);
  EXPECT_EQ(namesOf(photos), (std::vector<std::string>{"./notes.txt", "node_modules/a/x.js"}));
  EXPECT_EQ(photos.generatedFiles, 0);
  EXPECT_EQ(photos.mediaCount, 0);

  auto everything = walkDroppedFolder(dir.path().string(), true);
  EXPECT_EQ(namesOf(everything), (std::vector<std::string>{"./.env", "./notes.txt", "node_modules/a/x.js"}));
  EXPECT_EQ(everything.generatedFiles, 1);
  EXPECT_EQ(everything.generatedBytes, 10);
  EXPECT_EQ(everything.mediaCount, 0);
  EXPECT_EQ(everything.mediaBytes, 0);
  EXPECT_EQ(everything.totalBytes(), 16);
}

TEST(DroppedFolder, AnUnlistableFolderIsNotedAndItsSiblingsRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  testing::TempDir dir;
  put(dir.path() / "closed" / "a.jpg");
  put(dir.path() / "open" / "b.jpg");
  fs::permissions(dir.path() / "closed", fs::perms::none);
  auto read = walkDroppedFolder(dir.path().string(), false);
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
  EXPECT_EQ(read.mediaCount, 1);
  EXPECT_EQ(read.unreadable, std::vector<std::string>{(dir.path() / "closed").string()});
}

TEST(DroppedPaths, SortsFoldersFilesAndProblemsAndRefusesTheAppsOwnData) {
  testing::TempDir dir;
  put(dir.path() / "Trip" / "a.jpg");
  put(dir.path() / "photo.jpg");
  put(dir.path() / "support" / "index.db");
  fs::create_symlink(dir.path() / "photo.jpg", dir.path() / "alias.jpg");
  ::mkfifo((dir.path() / "pipe").c_str(), 0600);
  std::vector<std::string> paths;
  for (const char* name : {"Trip", "photo.jpg", "alias.jpg", "pipe", "gone.jpg", "support"})
    paths.push_back((dir.path() / name).string());
  paths.push_back("/");

  std::vector<std::string> folders, files;
  std::vector<ImportProblem> problems;
  classifyDroppedPaths(paths, folders, files, problems, (dir.path() / "support").string());
  EXPECT_EQ(folders, std::vector<std::string>{paths[0]});
  EXPECT_EQ(files, std::vector<std::string>{paths[1]});
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& p : problems)
    seen.emplace_back(p.name, p.text);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"alias.jpg", kNotFoundText},
                                                                    {"pipe", kNotFoundText},
                                                                    {"gone.jpg", kNotFoundText},
                                                                    {"support", kOwnDataText},
                                                                    {"/", kOwnDataText}}));
}

TEST(DroppedPaths, SplitsMediaJunkAndOthersAndDescribesTheDrop) {
  auto split = splitDroppedPaths({"/a/IMG.JPG", "/a/.DS_Store", "/a/notes.txt", "/a/clip.mov", "/a/._x.jpg"});
  EXPECT_EQ(split.media, (std::vector<std::string>{"/a/IMG.JPG", "/a/clip.mov"}));
  EXPECT_EQ(split.junk, (std::vector<std::string>{"/a/.DS_Store", "/a/._x.jpg"}));
  EXPECT_EQ(split.others, std::vector<std::string>{"/a/notes.txt"});
  EXPECT_EQ(firstAndMore({"/x/Trip/"}), "Trip");
  EXPECT_EQ(firstAndMore({"/x/Trip", "/y/b.jpg", "/y/c.jpg"}), "Trip and 2 more");
  EXPECT_EQ(firstAndMore({std::string("/x/caf\xe9")}), "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace ombrel::folder_import
