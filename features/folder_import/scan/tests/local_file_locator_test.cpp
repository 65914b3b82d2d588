#include "features/folder_import/scan/local_file_locator.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core_base/src/base64.h"
#include "features/folder_import/scan/folder_file_source.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

// A library index (SQLCipher), a watched folder "Photos" with its bookmark and its folder file source.
struct LocatorRig {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  fs::path photos = tree.path() / "Photos";
  std::vector<WatchedFolder> folders;
  FolderAccess access;
  std::shared_ptr<FolderFileSource> source;
  std::shared_ptr<sync::db::LibraryDb> db{rig.db.get(), [](sync::db::LibraryDb*) {}};
  std::map<std::string, int64_t> pending;

  LocatorRig() {
    fs::create_directories(photos);
    WatchedFolder folder;
    folder.id = "f";
    folder.path = photos.string();
    folder.displayName = "Photos";
    folder.bookmark = base64Encode(mintFolderBookmark(photos.string()));
    folders.push_back(folder);
    source = std::make_shared<FolderFileSource>(
        source_kind::macosFile, [this] { return folders; }, access);
  }
  LocalFileLocator locator() {
    return LocalFileLocator(db, source, [this](const std::string& fileId) -> std::optional<int64_t> {
      auto it = pending.find(fileId);
      return it == pending.end() ? std::nullopt : std::optional(it->second);
    });
  }
  void record(const std::string& sourceId, const std::string& fileId,
              const std::string& kind = "macos_file") {
    rig.db->recordSourceItem(kind, sourceId, std::nullopt, rig.nowMs, fileId);
  }
};

void put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Recorded paths are mapped onto where the folder lies now; none of these may reach a file outside it,
// whether the folder stayed or moved.
TEST(LocalFileLocator, ARecordedPathNeverLeadsOutOfItsFolder) {
  struct Case {
    const char* name;
    std::string relative;  // appended to the folder's recorded path as it stands
    bool found;
  };
  const Case cases[] = {
      {"a file of the folder", "/a.jpg", true},
      {"a file of a sub-folder", "/Trip/b.jpg", true},
      {"a link to another file of the folder", "/link to a.jpg", true},
      {"a climb to the folder's parent", "/../secret.jpg", false},
      {"a climb from a sub-folder", "/Trip/../../secret.jpg", false},
      {"a climb that comes back in", "/../Photos/a.jpg", false},
      {"a doubled slash before an absolute path", "//etc/passwd", false},
      {"a link to a file outside", "/out.jpg", false},
      {"a sub-folder that is a link outside", "/away/secret.jpg", false},
      {"the folder itself", "", false},
      {"a folder inside", "/Trip", false},
      {"a sibling sharing the name's start", "X/a.jpg", false},
      {"a file that is not there", "/gone.jpg", false},
      {"a name with a zero byte", std::string("/a.jpg\0/../../secret.jpg", 24), false},
  };
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "the folder moved" : "the folder stayed");
    LocatorRig r;
    const std::string recorded = r.photos.string();
    put(r.photos / "a.jpg");
    put(r.photos / "Trip" / "b.jpg");
    put(r.tree.path() / "secret.jpg");
    put(r.tree.path() / "PhotosX" / "a.jpg");
    fs::create_symlink("a.jpg", r.photos / "link to a.jpg");
    fs::create_symlink(r.tree.path() / "secret.jpg", r.photos / "out.jpg");
    fs::create_directory_symlink(r.tree.path(), r.photos / "away");
    // Moved, a climb out of the new place would land on the same file beside it.
    if (moved) fs::rename(r.photos, r.tree.path() / "Pictures");
    auto locator = r.locator();
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string fileId = "file" + std::to_string(++n);
      const std::string sourceId = recorded + c.relative;
      r.record(sourceId, fileId);
      std::string seen;
      const bool found = locator.withLocalFile(fileId, [&](const std::string& path) {
        seen = path;
        return true;
      });
      EXPECT_EQ(found, c.found) << seen;
      EXPECT_EQ(locator.hasLocalFile(fileId), c.found);
      if (found) {
        const fs::path root = moved ? r.tree.path() / "Pictures" : r.photos;
        EXPECT_TRUE(fs::canonical(seen).string().starts_with(fs::canonical(root).string() + "/")) << seen;
      }
    }
    EXPECT_EQ(r.access.held("preview:f"), 0) << "every look gives the folder back";
  }
}

TEST(LocalFileLocator, LooksAtTheFirstEightRecordedPathsThenTheWaitingRow) {
  LocatorRig r;
  for (int i = 1; i <= 9; ++i)
    r.record((r.photos / ("copy " + std::to_string(i) + ".jpg")).string(), "f1");
  r.record((r.photos / "plain.txt").string(), "f1", "folder_file");
  put(r.photos / "queued.jpg");
  auto row = r.rig.queue(r.photos / "queued.jpg", "macos_file");
  r.pending["f1"] = row.id();
  auto staged = r.rig.queue(r.photos / "staged.jpg", "staged_file");
  r.pending["f2"] = staged.id();
  auto locator = r.locator();

  auto ids = locator.sourceIdsOf("f1");
  ASSERT_EQ(ids.size(), 9u);
  EXPECT_EQ(ids.back(), (r.photos / "queued.jpg").string());
  std::set<std::string> recorded(ids.begin(), ids.end() - 1);
  EXPECT_EQ(recorded.size(), 8u);
  EXPECT_FALSE(recorded.count((r.photos / "plain.txt").string()));
  EXPECT_TRUE(locator.sourceIdsOf("f2").empty()) << "a waiting row of another kind is not a folder's file";

  // Only the ninth copy and the waiting file are on disk: the ninth is never looked at.
  put(r.photos / "copy 9.jpg");
  std::string seen;
  EXPECT_TRUE(locator.withLocalFile("f1", [&](const std::string& path) {
    seen = path;
    return true;
  }));
  EXPECT_EQ(seen, (r.photos / "queued.jpg").string());

  // The first one the action uses wins.
  put(r.photos / ids[0]);
  put(r.photos / ids[1]);
  seen.clear();
  EXPECT_TRUE(locator.withLocalFile("f1", [&](const std::string& path) {
    seen = path;
    return path == ids[1];
  }));
  EXPECT_EQ(seen, ids[1]);
}

TEST(LocalFileLocator, AGoneFileAGoneFolderOrAnotherSourceFindNothing) {
  LocatorRig r;
  put(r.photos / "Trip" / "a.jpg");
  r.record((r.photos / "Trip" / "a.jpg").string(), "f1");
  auto locator = r.locator();
  EXPECT_TRUE(locator.hasLocalFile("f1"));
  EXPECT_FALSE(locator.hasLocalFile("unknown"));

  // Renamed in the file manager: found where the folder is now, through its bookmark.
  fs::rename(r.photos, r.tree.path() / "Pictures");
  std::string seen;
  EXPECT_TRUE(locator.withLocalFile("f1", [&](const std::string& path) {
    seen = path;
    return true;
  }));
  EXPECT_EQ(seen, (r.tree.path() / "Pictures" / "Trip" / "a.jpg").string());

  fs::remove(r.tree.path() / "Pictures" / "Trip" / "a.jpg");
  EXPECT_FALSE(locator.hasLocalFile("f1"));

  // A folder whose bookmark finds nothing any more: the failure is caught, nothing is found.
  put(r.tree.path() / "Pictures" / "Trip" / "a.jpg");
  fs::remove_all(r.tree.path() / "Pictures");
  EXPECT_FALSE(locator.hasLocalFile("f1"));
  EXPECT_EQ(r.access.held("preview:f"), 0);

  // No longer watched.
  put(r.photos / "Trip" / "a.jpg");
  r.folders.clear();
  EXPECT_FALSE(locator.hasLocalFile("f1"));

  // The kind's source is not a folder file source.
  LocalFileLocator other(r.db, r.rig.sources->lookup("staged_file"));
  EXPECT_FALSE(other.hasLocalFile("f1"));
}

}  // namespace
}  // namespace ombrel::folder_import
