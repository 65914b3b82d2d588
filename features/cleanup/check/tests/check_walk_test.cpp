/*
 * Runs walkDropped, isPackagePath, findEmptyFolders and isEmptyFolder against real files in a
 * temporary folder, so links, pipes and permissions behave as the system makes them. Each test
 * lays out a tree with writeFile, walks it and checks which list of the result each path ended up
 * in. Results whose order comes from reading a directory are sorted first; where order is part of
 * the promise, the lists are compared as they are.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "features/cleanup/check/check_walk.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cleanup {
namespace walk_test {

namespace fs = std::filesystem;

// The parents come first because ofstream creates no folders and would fail without a sound. The
// temporary stream closes at the end of its statement, so the bytes are in the file on return.
void writeFile(const fs::path& path, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Directories are read in no fixed order, so both sides of a comparison go through this.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> filePaths(const DroppedFiles& walk) {
  std::vector<std::string> paths;
  for (const auto& item : walk.files)
    paths.push_back(item.path);
  return sorted(paths);
}

TEST(CheckWalk, LeavesOutSystemFilesLinksAndPackagesAndFilesEachPathOnce) {
  testing::TempDir dir;
  const std::string top = (dir / "Trip").string();
  writeFile(dir / "Trip/a.jpg", "abc");
  writeFile(dir / "Trip/._a.jpg");
  writeFile(dir / "Trip/.DS_Store");
  writeFile(dir / "Trip/__MACOSX/b.jpg");
  writeFile(dir / "Trip/sub/c.jpg", "12345");
  writeFile(dir / "Trip/Old.photoslibrary/database/x.db");
  fs::create_symlink(dir / "Trip/a.jpg", dir / "Trip/link.jpg");
  // A cycle through a link is never followed.
  fs::create_directory_symlink(dir / "Trip", dir / "Trip/sub/loop");
  writeFile(dir / "loose.png", "zz");

  bool stopped = false;
  // The drop overlaps on purpose: a folder with a trailing slash, a file inside that folder, and
  // one loose file twice. Each file must appear once, and the folder is recorded without the
  // slash.
  auto walk =
      walkDropped({top + "/", (dir / "loose.png").string(), top + "/sub/c.jpg", (dir / "loose.png").string()},
                  [&] { return stopped; });
  EXPECT_EQ(filePaths(walk), sorted({top + "/a.jpg", top + "/sub/c.jpg", (dir / "loose.png").string()}));
  // The __MACOSX folder is listed as one entry and not entered, so its b.jpg shows up nowhere.
  EXPECT_EQ(sorted(walk.system), sorted({top + "/._a.jpg", top + "/.DS_Store", top + "/__MACOSX"}));
  EXPECT_EQ(sorted(walk.links), sorted({top + "/link.jpg", top + "/sub/loop"}));
  EXPECT_EQ(walk.packages, (std::vector<std::string>{top + "/Old.photoslibrary"}));
  EXPECT_EQ(walk.folders, (std::vector<std::string>{top}));
  EXPECT_TRUE(walk.unreadable.empty());
  for (const auto& item : walk.files) {
    if (item.path == top + "/sub/c.jpg") {
      EXPECT_EQ(item.size, 5);
      EXPECT_EQ(item.root, top);
    }
    // A file dropped by itself gets its parent folder as root, while c.jpg keeps the dropped
    // folder that contains it, although it was also dropped directly.
    if (item.path == (dir / "loose.png").string()) EXPECT_EQ(item.root, dir.path().string());
  }
}

TEST(CheckWalk, PackagesAndWhatCannotBeRead) {
  testing::TempDir dir;
  writeFile(dir / "Tool.app/Contents/inside.jpg");
  writeFile(dir / "Lib.PhotosLibrary/x.jpg");
  writeFile(dir / "shut/hidden.jpg");
  ::chmod((dir / "shut").c_str(), 0);
  // Without the effect of mode 0, hidden.jpg is found as one file and "shut" is not unreadable, so
  // the expectations below depend on this answer.
  bool canRead = ::access((dir / "shut").c_str(), R_OK) == 0;  // root reads anything
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // A null stop function is allowed and means that the walk runs to its end.
  auto walk =
      walkDropped({(dir / "Tool.app/Contents/inside.jpg").string(), (dir / "Lib.PhotosLibrary").string(),
                   (dir / "shut").string(), (dir / "pipe").string(), (dir / "gone.jpg").string()},
                  nullptr);
  ::chmod((dir / "shut").c_str(), 0700);
  // A file dropped from inside a package counts as a package itself, under its own path and not
  // that of Tool.app.
  EXPECT_EQ(walk.packages, (std::vector<std::string>{(dir / "Tool.app/Contents/inside.jpg").string(),
                                                     (dir / "Lib.PhotosLibrary").string()}));
  std::vector<std::string> unreadable{(dir / "pipe").string(), (dir / "gone.jpg").string()};
  // "shut" goes in front because the unreadable list keeps the order of the drop.
  if (!canRead) unreadable.insert(unreadable.begin(), (dir / "shut").string());
  EXPECT_EQ(walk.unreadable, unreadable);
  EXPECT_EQ(walk.files.size(), canRead ? 1u : 0u);
  // The extension matches in any case, but there must be one: a folder merely called "app" is
  // ordinary.
  EXPECT_TRUE(isPackagePath("/a/B.FrameWork"));
  EXPECT_FALSE(isPackagePath("/a/app"));
}

TEST(CheckWalk, AStopEndsTheWalk) {
  testing::TempDir dir;
  writeFile(dir / "a/1.jpg");
  writeFile(dir / "b/2.jpg");
  int asked = 0;
  // The answer turns true at the third question, by which time the first folder and its file are
  // recorded and the second is not. The test thus depends on how often walkDropped asks.
  auto walk = walkDropped({(dir / "a").string(), (dir / "b").string()}, [&] { return ++asked > 2; });
  EXPECT_EQ(walk.folders, (std::vector<std::string>{(dir / "a").string()}));
  EXPECT_EQ(walk.files.size(), 1u);
}

}  // namespace walk_test
}  // namespace ombrel::cleanup

namespace ombrel::cleanup {
namespace walk_test {

TEST(CheckWalk, EmptiedFoldersAreFoundDeepestFirstInsideTheirRoot) {
  testing::TempDir dir;
  const std::string root = (dir / "Drop").string();
  writeFile(dir / "Drop/a/b/.DS_Store");
  writeFile(dir / "Drop/a/._x.jpg");
  fs::create_directories(dir / "Drop/a/b/c");
  writeFile(dir / "Drop/kept/sub/file.jpg");
  writeFile(dir / "Drop/kept/Thumbs.db");
  fs::create_directories(dir / "Drop/linked");
  fs::create_symlink(dir / "Drop/a", dir / "Drop/linked/l");
  // These files need not exist; their folders are where the search starts. "kept" still holds a
  // real file below it and "linked" holds a link, so neither counts as empty.
  std::vector<EmptyFolder> moved{{root + "/a/b/c/p.jpg", root},
                                 {root + "/kept/q.jpg", root},
                                 {root + "/linked/r.jpg", root},
                                 {root + "/top.jpg", root}};
  // The order matters: b is empty only once c is gone, and a only once b is. System files such as
  // .DS_Store do not keep a folder from counting as empty.
  EXPECT_EQ(findEmptyFolders(moved),
            (std::vector<EmptyFolder>{{root + "/a/b/c", root}, {root + "/a/b", root}, {root + "/a", root}}));
  EXPECT_FALSE(isEmptyFolder((dir / "missing").string(), {}));
}

}  // namespace walk_test
}  // namespace ombrel::cleanup
