/*
 * Checks that a folder bookmark leads back to its folder after a rename, that each holder's access
 * is counted under its own name, and that stored paths are moved along with their folder.
 * Bookmarks are minted from real temporary folders, which are then renamed, removed or replaced
 * before being resolved. A stale result brings a renewed bookmark for the caller to keep.
 */
#include "features/folder_import/scan/folder_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

TEST(FolderAccess, ResolvesAFolderWhereItIsAndFollowsARenameInItsParent) {
  testing::TempDir dir;
  auto folder = (dir.path() / "Camera").string();
  fs::create_directories(folder);
  Bytes bookmark = mintFolderBookmark(folder);
  FolderAccess access;

  auto here = access.resolve(bookmark, "scan:f");
  EXPECT_EQ(here.path, folder);
  EXPECT_FALSE(here.stale);
  EXPECT_FALSE(here.refreshedBookmark);
  EXPECT_TRUE(here.startedAccess);

  // The bookmark still records "Camera", so finding the folder now depends on recognising it under
  // another name in the same parent.
  fs::rename(folder, dir.path() / "Camera 2024");
  auto moved = access.resolve(bookmark, "scan:f");
  EXPECT_EQ(moved.path, (dir.path() / "Camera 2024").string());
  EXPECT_TRUE(moved.stale);
  ASSERT_TRUE(moved.refreshedBookmark);
  EXPECT_EQ(access.resolve(*moved.refreshedBookmark, "scan:f").path, moved.path);
}

TEST(FolderAccess, AGoneOrMalformedBookmarkIsUnresolvable) {
  testing::TempDir dir;
  auto folder = (dir.path() / "Gone").string();
  fs::create_directories(folder);
  Bytes bookmark = mintFolderBookmark(folder);
  fs::remove(folder);
  FolderAccess access;
  try {
    access.resolve(bookmark, "scan:f");
    FAIL();
  } catch (const UnresolvableBookmark& error) {
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.domain(), "posix");
  }
  // Bytes that are no bookmark raise the same exception as a folder that is gone, so a caller has
  // one type to catch.
  for (const Bytes& bad : {Bytes{}, Bytes(17, 1), Bytes{9, 0, 0}, Bytes(30, 1)}) {
    EXPECT_THROW(access.resolve(bad, "scan:f"), UnresolvableBookmark);
  }
  // A failed resolve must not leave a hold, since the caller got no result that would tell it to
  // release one.
  EXPECT_EQ(access.held("scan:f"), 0);
  EXPECT_THROW(mintFolderBookmark(folder), std::system_error);
}

TEST(FolderAccess, AFolderReplacedAtItsPathIsReadWithARenewedBookmark) {
  testing::TempDir dir;
  auto folder = (dir.path() / "Pics").string();
  fs::create_directories(folder);
  Bytes bookmark = mintFolderBookmark(folder);
  // The bookmarked folder still exists as "Old", yet the one now standing at the recorded path is
  // taken. It is a different directory, hence stale.
  fs::rename(folder, dir.path() / "Old");
  fs::create_directories(folder);
  FolderAccess access;
  auto resolved = access.resolve(bookmark, "scan:f");
  EXPECT_EQ(resolved.path, folder);
  EXPECT_TRUE(resolved.stale);
  EXPECT_TRUE(resolved.refreshedBookmark);
}

TEST(FolderAccess, EachHolderReleasesItsOwnScope) {
  testing::TempDir dir;
  Bytes bookmark = mintFolderBookmark(dir.path().string());
  FolderAccess access;
  access.resolve(bookmark, "scan:f");
  access.resolve(bookmark, "watch:f");
  access.release("scan:f");
  EXPECT_EQ(access.held("scan:f"), 0);
  EXPECT_EQ(access.held("watch:f"), 1);
  // A second release by the same holder does nothing; were it counted against the folder, the
  // watcher would lose its access.
  access.release("scan:f");
  EXPECT_EQ(access.held("watch:f"), 1);
}

TEST(FolderAccess, RebasePathFollowsAMovedFolderAndNeverLeavesIt) {
  struct Case {
    const char* stored;
    const char* recorded;
    const char* current;
    const char* expected;  // nullptr: refused
  };
  // Paths are compared by whole components: /older is not inside /old and comes back unchanged. A
  // trailing slash on the recorded folder makes no difference, and the folder itself maps to its
  // new place. Parent steps and doubled slashes below the folder are refused.
  const Case cases[] = {
      {"/old/Trip/a.jpg", "/old", "/new", "/new/Trip/a.jpg"},
      {"/old/a.jpg", "/old/", "/new", "/new/a.jpg"},
      {"/old/a.jpg", "/old", "/old", "/old/a.jpg"},
      {"/elsewhere/a.jpg", "/old", "/new", "/elsewhere/a.jpg"},
      {"/older/a.jpg", "/old", "/new", "/older/a.jpg"},
      {"/old", "/old", "/new", "/new"},
      {"/old/../etc/passwd", "/old", "/new", nullptr},
      {"/old/Trip/../../x", "/old", "/new", nullptr},
      {"/old//etc/passwd", "/old", "/new", nullptr},
      // A folder that stayed where it was is no way out either.
      {"/old/../etc/passwd", "/old", "/old", nullptr},
      {"/old/Trip/../../x", "/old", "/old", nullptr},
  };
  for (const auto& c : cases) {
    if (c.expected)
      EXPECT_EQ(rebasePath(c.stored, c.recorded, c.current), c.expected) << c.stored;
    else
      EXPECT_THROW(rebasePath(c.stored, c.recorded, c.current), std::invalid_argument) << c.stored;
  }
}

}  // namespace
}  // namespace ombrel::folder_import
