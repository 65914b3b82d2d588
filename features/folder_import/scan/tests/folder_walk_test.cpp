/*
 * Builds small directory trees on disk and checks which files a folder walk yields, in what order,
 * and which folders it reports as unreadable. Where a whole listing is enough, tests go through
 * walkAll, which drains a walk into paths relative to the root, so expectations do not depend on
 * where the temporary directory lies. Tests that change the tree between two steps, or look at the
 * walk's current file, drive the walk object themselves. Directory order is up to the file system,
 * so a listing with several files from one folder is sorted before it is compared.
 */
#include "features/folder_import/scan/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the byte is on disk before a walk
  // starts.
  std::ofstream(path) << "x";
}

std::vector<std::string> walkAll(const fs::path& root, FolderContent content, bool recursive = true,
                                 bool skipGenerated = false, std::vector<std::string>* unreadable = nullptr) {
  // The callback holds references to root and unreadable, which both outlive the walk; with no
  // vector given, reports are dropped.
  FolderWalk walk(root, content, recursive, skipGenerated, [&](const fs::path& dir) {
    if (unreadable) unreadable->push_back(dir.lexically_relative(root).string());
  });
  std::vector<std::string> out;
  while (auto next = walk.next())
    out.push_back(next->lexically_relative(root).string());
  return out;
}

TEST(FolderWalk, PhotoFolderYieldsMediaOfAFolderBeforeItsSubfolders) {
  testing::TempDir dir;
  auto root = dir.path();
  for (const char* name : {"a.jpg", "b.MOV", "notes.txt", ".hidden.jpg", "Trip/c.jpg", "Trip/Deep/d.heic",
                           ".secret/e.jpg", "Lib.photoslibrary/f.jpg", "z.cr2"})
    touch(root / name);
  auto files = walkAll(root, FolderContent::photos);
  // Only the root's three files are sorted, as their order is unspecified. The rest stays as
  // walked, so a subfolder's file coming before z.cr2, or Trip/Deep before Trip/c.jpg, fails the
  // comparison.
  std::sort(files.begin(), files.begin() + 3);
  EXPECT_EQ(files, (std::vector<std::string>{"a.jpg", "b.MOV", "z.cr2", "Trip/c.jpg", "Trip/Deep/d.heic"}));
  EXPECT_EQ(walkAll(root, FolderContent::photos, false).size(), 3u);
}

TEST(FolderWalk, FilesFolderSkipsClutterAndGeneratedFoldersWhenAsked) {
  testing::TempDir dir;
  auto root = dir.path();
  for (const char* name : {"notes.txt", ".config/x", "._notes.txt", ".DS_Store", "Thumbs.db", "Icon\r",
                           "App.app/Contents/x", "node_modules/m.js", "src/main.c"})
    touch(root / name);
  auto files = walkAll(root, FolderContent::files);
  std::sort(files.begin(), files.end());
  // Unlike the photo walk, which leaves out .secret/e.jpg, this one enters dot folders such as
  // .config. App.app stays out even without skipGenerated, while node_modules goes only when that
  // flag is set.
  EXPECT_EQ(files, (std::vector<std::string>{".config/x", "node_modules/m.js", "notes.txt", "src/main.c"}));
  files = walkAll(root, FolderContent::files, true, true);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{".config/x", "notes.txt", "src/main.c"}));
}

TEST(FolderWalk, AFolderTooLargeForOneReadListsEveryFileOnce) {
  testing::TempDir dir;
  auto root = dir.path();
  // Long names, so the listing takes several reads of the kernel's entries; names made of dots are files
  // like any other, only "." and ".." are not.
  std::vector<std::string> expected{"..a", "...", "sub/" + std::string(200, 'y')};
  // 3000 names of 151 to 154 characters make about 460 KB of names alone.
  for (int n = 0; n < 3000; ++n)
    expected.push_back(std::string(150, 'x') + std::to_string(n));
  for (const auto& name : expected)
    touch(root / name);
  auto files = walkAll(root, FolderContent::files);
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  // Comparing sorted vectors rather than sets makes a file listed twice fail just as a missing one
  // does.
  EXPECT_EQ(files, expected);
}

TEST(FolderWalk, NeverFollowsLinksNorYieldsSpecialFiles) {
  testing::TempDir dir;
  testing::TempDir outside;
  auto root = dir.path();
  touch(root / "a.jpg");
  touch(outside.path() / "out.jpg");
  fs::create_directories(root / "loop");
  // Followed, this link would lead back to the root and yield a.jpg again as loop/again/a.jpg, and
  // so on without end.
  fs::create_directory_symlink(root, root / "loop" / "again");
  fs::create_directory_symlink(outside.path(), root / "away");
  fs::create_symlink(outside.path() / "out.jpg", root / "linked.jpg");
  // The pipe has a photo's extension, so its name alone would let it through; it has to be left
  // out by its file type.
  ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_EQ(walkAll(root, FolderContent::photos), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(walkAll(root, FolderContent::files), (std::vector<std::string>{"a.jpg"}));
}

TEST(FolderWalk, AVanishedRootIsReportedNotThrown) {
  testing::TempDir dir;
  std::vector<std::string> unreadable;
  FolderWalk missing(dir.path() / "gone", FolderContent::photos, true, false,
                     [&](const fs::path& d) { unreadable.push_back(d.filename().string()); });
  // Neither the constructor nor next() may throw here: the walk just ends, and the missing root
  // itself is handed to the callback.
  EXPECT_FALSE(missing.next());
  EXPECT_EQ(unreadable, (std::vector<std::string>{"gone"}));
}

TEST(FolderWalk, AFolderSwappedForALinkAfterListingIsNotEntered) {
  testing::TempDir dir;
  testing::TempDir outside;
  auto root = dir.path();
  touch(root / "a.jpg");
  touch(root / "Sub/b.jpg");
  touch(outside.path() / "secret.jpg");
  std::vector<std::string> unreadable;
  FolderWalk walk(root, FolderContent::photos, true, false,
                  [&](const fs::path& d) { unreadable.push_back(d.lexically_relative(root).string()); });
  // The root's own file comes first, so the walk now stands between listing the root and entering
  // Sub. The swap below has to happen in exactly this gap.
  EXPECT_EQ(walk.next(), root / "a.jpg");
  fs::remove_all(root / "Sub");
  fs::create_directory_symlink(outside.path(), root / "Sub");
  EXPECT_FALSE(walk.next());
  // The swapped folder is reported, not silently passed over, and secret.jpg behind the link is
  // never yielded.
  EXPECT_EQ(unreadable, (std::vector<std::string>{"Sub"}));
}

TEST(FolderWalk, EachFileIsReachedFromTheFolderItWasListedIn) {
  testing::TempDir dir;
  auto root = dir.path();
  for (const char* name : {"a.jpg", "Sub/b.jpg", "Sub/Deep/c.jpg"})
    touch(root / name);
  ScanScope scope;
  // One single file plus one tree cover the same three files as the full walk, so both walks can
  // share the checks and the final count.
  scope.files = {(root / "a.jpg").string()};
  scope.trees = {(root / "Sub").string()};
  FolderWalk full(root, FolderContent::photos, true, false, {});
  ScopedWalk scoped(root.string(), scope, FolderContent::photos, {});
  // Wraps both walk classes in the same three calls, so one loop can check them.
  struct Walk {
    std::function<const std::string*()> next;
    std::function<int()> dirFd;
    std::function<const char*()> name;
  };
  for (const Walk& walk :
       {Walk{[&] { return full.nextFile(); }, [&] { return full.dirFd(); }, [&] { return full.fileName(); }},
        Walk{[&] { return scoped.nextFile(); }, [&] { return scoped.dirFd(); },
             [&] { return scoped.fileName(); }}}) {
    int seen = 0;
    while (const std::string* path = walk.next()) {
      struct stat byPath {};
      struct stat fromFolder {};
      ASSERT_EQ(::stat(path->c_str(), &byPath), 0) << *path;
      // dirFd() and fileName() describe the file nextFile() returned last, so they are read before
      // the next step. An equal inode shows that the folder handle and name reach the same file as
      // the full path.
      ASSERT_EQ(::fstatat(walk.dirFd(), walk.name(), &fromFolder, 0), 0) << *path;
      EXPECT_EQ(fromFolder.st_ino, byPath.st_ino) << *path;
      // The name may also be the whole path; fstatat ignores the folder handle when given an
      // absolute path.
      EXPECT_TRUE(path->ends_with(std::string("/") + walk.name()) || *path == walk.name()) << *path;
      ++seen;
    }
    // Without this count, a walk that yields nothing would pass, since the loop body would never
    // run.
    EXPECT_EQ(seen, 3);
  }
}

TEST(FolderWalk, ReportsFoldersItCannotListAndGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempDir dir;
  auto root = dir.path();
  touch(root / "a.jpg");
  touch(root / "Locked/b.jpg");
  std::vector<std::string> unreadable;
  fs::permissions(root / "Locked", fs::perms::none);
  EXPECT_EQ(walkAll(root, FolderContent::photos, true, false, &unreadable),
            (std::vector<std::string>{"a.jpg"}));
  // Given back even when the check above fails, as EXPECT does not stop the test; without owner
  // rights, Locked could not be emptied and removed.
  fs::permissions(root / "Locked", fs::perms::owner_all);
  EXPECT_EQ(unreadable, (std::vector<std::string>{"Locked"}));
}

}  // namespace
}  // namespace ombrel::folder_import
