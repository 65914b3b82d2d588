#include "features/folder_import/scan/folder_file_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core_base/src/base64.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

WatchedFolder watched(const std::string& id, const fs::path& path, bool withBookmark) {
  WatchedFolder folder;
  folder.id = id;
  folder.path = path.string();
  folder.displayName = path.filename().string();
  if (withBookmark) folder.bookmark = base64Encode(mintFolderBookmark(path.string()));
  return folder;
}

UploadQueueRow rowFor(ombrel::testing::PipelineRig& rig, const fs::path& path) {
  return rig.queue(path, "macos_file");
}

TEST(FolderFileSource, FindsTheDeepestFolderAndReadsAFileWhereItsFolderMoved) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto outer = tree.path() / "Photos";
  auto inner = outer / "Phone";
  fs::create_directories(inner);
  std::ofstream(inner / "a.jpg") << "x";
  std::vector<WatchedFolder> folders{watched("outer", outer, true), watched("inner", inner, true)};
  FolderAccess access;
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access);

  EXPECT_EQ(folderFor(folders, (inner / "a.jpg").string())->id, "inner");
  EXPECT_EQ(folderFor(folders, (outer / "b.jpg").string())->id, "outer");
  EXPECT_FALSE(folderFor(folders, (tree.path() / "PhotosX/b.jpg").string()));

  auto row = rowFor(rig, inner / "a.jpg");
  fs::rename(inner, outer / "Phone 2");
  auto opened = source.open(row);
  EXPECT_EQ(opened.path, (outer / "Phone 2" / "a.jpg").string());
  EXPECT_EQ(opened.name, "a.jpg");
  EXPECT_TRUE(opened.modifiedMs);
  std::string scope = "upload:inner:" + std::to_string(row.id());
  EXPECT_EQ(access.held(scope), 1);
  opened.close();
  EXPECT_EQ(access.held(scope), 0);
  EXPECT_EQ(source.opened(), 1);
}

TEST(FolderFileSource, RowsOfFoldersNoLongerWatchedOrReachableFailWithASentence) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Pics";
  fs::create_directories(folderPath);
  std::vector<WatchedFolder> folders{watched("f", folderPath, true)};
  FolderAccess access;
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access);

  auto elsewhere = rowFor(rig, tree.path() / "Other/a.jpg");
  try {
    source.open(elsewhere);
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.message(), kNoLongerWatched);
  }
  auto row = rowFor(rig, folderPath / "a.jpg");
  fs::remove_all(folderPath);
  try {
    source.open(row);
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.message(), kFolderNotReachable);
  }
  EXPECT_EQ(source.opened(), 0);
}

TEST(FolderFileSource, ScannedFilesReachTheLibraryAndARescanOpensNone) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Camera";
  fs::create_directories(folderPath / "Trip");
  ombrel::testing::writeFile(folderPath / "a.jpg", ombrel::testing::testJpeg(64, 48, 1));
  ombrel::testing::writeFile(folderPath / "Trip/b.jpg", ombrel::testing::testJpeg(64, 48, 2));
  std::vector<WatchedFolder> folders{watched("cam", folderPath, true)};
  FolderAccess access;
  auto source = std::make_shared<FolderFileSource>(
      "macos_file", [&] { return folders; }, access);
  rig.sources->registerSource(source);

  ombrel::testing::FakeClock clock;
  ScanIndexStore store(rig.dir / "support");
  ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  FolderScanner scanner(store, &access);
  auto never = [] { return false; };
  EXPECT_EQ(scanner.scan(folders[0], context, never).queued, 2);

  auto pipeline = rig.pipeline();
  for (const char* name : {"a.jpg", "Trip/b.jpg"}) {
    auto row = sync::db::queueRowForSource(*rig.db, "macos_file", (folderPath / name).string());
    ASSERT_TRUE(row);
    EXPECT_EQ(pipeline->uploadRow(*row).outcome, UploadOutcome::done) << name;
  }
  EXPECT_EQ(source->opened(), 2);
  auto again = scanner.scan(folders[0], context, never);
  EXPECT_EQ(again.found, 2);
  EXPECT_EQ(again.queued, 0);
  EXPECT_EQ(source->opened(), 2);
  EXPECT_EQ(access.held("scan:cam"), 0);

  // Dropped again as a one-time folder: nothing is queued twice, but the files join the drop's albums.
  WatchedFolder drop = folders[0];
  drop.id = "drop-1";
  drop.oneTime = true;
  auto dropped = scanner.scan(drop, context, never);
  EXPECT_EQ(dropped.queued, 0);
  auto albumOf = [&](const std::string& relativeDir) {
    return *sync::db::getKv(*rig.db, "sourceCollection:" + sourceKeyFor(FolderContent::photos, true, "drop-1",
                                                                        drop.path, relativeDir));
  };
  auto members = [&](const std::string& collectionId) {
    return rig.db->call([&](sync::db::DbContext& c) {
      return c
          .select("SELECT file_id FROM file_collections WHERE collection_id = ? AND removed = 0",
                  {sync::db::DbValue(collectionId)})
          .size();
    });
  };
  EXPECT_EQ(members(albumOf(".")), 1u);
  EXPECT_EQ(members(albumOf("Trip")), 1u);
  EXPECT_EQ(sync::db::collectionById(*rig.db, albumOf("."))->kind(), "album");
}

}  // namespace
}  // namespace ombrel::folder_import
