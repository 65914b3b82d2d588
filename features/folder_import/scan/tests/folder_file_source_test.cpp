/*
 * Checks how queued rows of watched folders are turned into readable files, from finding the
 * folder for a path to opening, previewing and uploading. A source finds the deepest watched
 * folder above the row's path, resolves its bookmark through FolderAccess, and rebases the path to
 * where the folder is now. Uploads hold the folder under a name of their own for each row, while
 * photo previews share one hold per folder that can linger after the last close. Failures surface
 * as SourceUnavailable with a sentence for the user. The last two tests run the scanner and the
 * upload pipeline over the same source, including the pairing of photos with their clips.
 */
#include "features/folder_import/scan/folder_file_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core_base/src/base64.h"
#include "core_media/tests/media_builders.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/scan/tests/scan_meta_writer.h"
#include "features/upload/pipeline/source_registry.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;

// The folder must exist when a bookmark is asked for, as minting reads it from disk. Without one
// the field stays unset, and a test can fill in its own.
WatchedFolder watched(const std::string& id, const fs::path& path, bool withBookmark) {
  WatchedFolder folder;
  folder.id = id;
  folder.path = path.string();
  folder.displayName = path.filename().string();
  if (withBookmark) folder.bookmark = base64Encode(mintFolderBookmark(path.string()));
  return folder;
}

// Queues the path as it is now; the row keeps that text as its source id even when a test renames
// the folder afterwards.
UploadQueueRow rowFor(ombrel::testing::PipelineRig& rig, const fs::path& path) {
  return rig.queue(path, "macos_file");
}

// A decodable photo whose EXIF says when it was taken (UTC, "YYYY:MM:DD HH:MM:SS").
Bytes photoTakenAt(const char* when, uint32_t seed) {
  using namespace ombrel::media::testing;
  // 0x9003 is the EXIF tag for the original date and 0x9011 the one for its offset from UTC. With
  // the offset given, the time compares with a clip's creation time whatever zone the machine is
  // in.
  Bytes tiff = TiffBuilder().ascii("EXIF", 0x9003, when).ascii("EXIF", 0x9011, "+00:00").build();
  Bytes photo = ombrel::testing::testJpeg(64, 48, seed);
  Bytes app1 = exifSegment(tiff);
  // A JPEG starts with a two-byte start marker, and the EXIF segment has to come right behind it.
  photo.insert(photo.begin() + 2, app1.begin(), app1.end());
  return photo;
}

// A real clip of `seconds` recorded at `when` (ISO 8601, UTC); false without ffmpeg.
bool clipRecordedAt(const fs::path& path, int seconds, const char* when) {
  // Looks for the program first, so that a machine without it leads to a skipped test and not to a
  // failed one.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return false;
  // Standard input comes from /dev/null, as ffmpeg otherwise reads keys from the terminal while it
  // encodes.
  std::string command = "ffmpeg -v error -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
                        ":size=64x48:rate=5 -pix_fmt yuv420p -metadata creation_time=" + when + " -y '" +
                        path.string() + "' </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct PairView {
  std::optional<std::string> pairId;
  std::optional<std::string> role;
};

// Goes from the path by way of its source item to the stored file. A path that is not in the
// library throws, since an empty view would look just like a file that is stored but unpaired.
PairView pairOf(ombrel::testing::PipelineRig& rig, const fs::path& path) {
  return rig.db->call([&](sync::db::DbContext& c) {
    auto rows = c.select(
        "SELECT f.pair_id, f.pair_role FROM source_items s JOIN files f ON f.id = s.file_id "
        "WHERE s.source_kind = 'macos_file' AND s.source_id = ?",
        {sync::db::DbValue(path.string())});
    if (rows.empty()) throw std::runtime_error("not in the library: " + path.string());
    const auto& row = rows.front();
    return PairView{sync::db::optionalText(row.at(0)), sync::db::optionalText(row.at(1))};
  });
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
  // The folder list is handed over as a function, so the source sees changes that a test makes to
  // the list after building it.
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access);

  // The file lies inside both folders; the deeper one wins, and the outer one gets only what the
  // inner does not cover.
  EXPECT_EQ(folderFor(folders, (inner / "a.jpg").string())->id, "inner");
  EXPECT_EQ(folderFor(folders, (outer / "b.jpg").string())->id, "outer");
  // "PhotosX" begins with the text "Photos" but is a folder of its own, so a bare prefix check
  // would wrongly match here.
  EXPECT_FALSE(folderFor(folders, (tree.path() / "PhotosX/b.jpg").string()));

  auto row = rowFor(rig, inner / "a.jpg");
  // Renamed after the row was queued: the row still names "Phone", and only the bookmark of the
  // inner folder leads to "Phone 2".
  fs::rename(inner, outer / "Phone 2");
  auto opened = source.open(row);
  EXPECT_EQ(opened.path, (outer / "Phone 2" / "a.jpg").string());
  EXPECT_EQ(opened.name, "a.jpg");
  EXPECT_TRUE(opened.modifiedMs);
  // The row id is part of the name, so two uploads from one folder hold it separately and the
  // first to finish does not end the other's access.
  std::string scope = "upload:inner:" + std::to_string(row.id());
  EXPECT_EQ(access.held(scope), 1);
  opened.close();
  EXPECT_EQ(access.held(scope), 0);
  EXPECT_EQ(source.opened(), 1);
}

// The source's delayed closes on a fake clock.
struct Lingers {
  ombrel::testing::FakeUiTimers timers;
  // Keeps the started timers for as long as the test runs. The hook below captures this object,
  // which therefore has to outlive the source that calls it.
  std::vector<std::unique_ptr<OneShotTimer>> started;
  FolderSourceHooks hooks() {
    FolderSourceHooks hooks;
    hooks.later = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      started.push_back(timers.start(delay, std::move(fire)));
    };
    return hooks;
  }
};

TEST(FolderFileSource, PreviewsOfOneFolderResolveItOnceAndCloseItTwentySecondsAfterTheLast) {
  using namespace std::chrono_literals;
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Pics";
  fs::create_directories(folderPath);
  std::vector<UploadQueueRow> rows;
  for (int i = 0; i < 10; ++i) {
    auto file = folderPath / ("p" + std::to_string(i) + ".jpg");
    std::ofstream(file) << "x";
    rows.push_back(rowFor(rig, file));
  }
  std::vector<WatchedFolder> folders{watched("f", folderPath, true)};
  FolderAccess access;
  Lingers lingers;
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access, lingers.hooks());

  // One after another, a second apart: each resolution would count once more.
  for (const auto& row : rows) {
    // Ten previews open one after another, yet the count stays at 1: each finds the folder still
    // open from the one before.
    auto opened = source.openForPreview(row);
    EXPECT_EQ(opened.path, row.sourceId());
    EXPECT_EQ(access.held("preview:f"), 1);
    opened.close();
    lingers.timers.advance(1s);
  }
  // One second has already passed since the last close, at the end of the loop. With these 18 it
  // makes 19, just short of the 20 after which the folder is let go.
  lingers.timers.advance(18s);
  EXPECT_EQ(access.held("preview:f"), 1);
  // Back within the linger: the same opening serves, and the linger starts again from its release.
  auto again = source.openForPreview(rows[0]);
  // A preview is open for longer than the linger, so the timer left from the earlier close must
  // not end its access.
  lingers.timers.advance(25s);
  EXPECT_EQ(access.held("preview:f"), 1);
  auto second = source.openForPreview(rows[1]);
  again.close();
  // The first of two overlapping previews has closed. The wait starts with the last one, so 25
  // seconds change nothing while the second is still reading.
  lingers.timers.advance(25s);
  EXPECT_EQ(access.held("preview:f"), 1) << "closed while a preview still reads";
  second.close();
  // 19 seconds and then one more show both sides of the limit.
  lingers.timers.advance(19s);
  EXPECT_EQ(access.held("preview:f"), 1);
  lingers.timers.advance(1s);
  EXPECT_EQ(access.held("preview:f"), 0);
  // A later preview opens the folder anew; uploads hold it under ids of their own meanwhile.
  auto later = source.openForPreview(rows[2]);
  auto upload = source.open(rows[2]);
  EXPECT_EQ(access.held("preview:f"), 1);
  EXPECT_EQ(access.held("upload:f:" + std::to_string(rows[2].id())), 1);
  upload.close();
  later.close();
  EXPECT_EQ(access.held("upload:f:" + std::to_string(rows[2].id())), 0);
  // Thirteen previews were opened and one upload; only the upload counts as opened.
  EXPECT_EQ(source.opened(), 1);
}

TEST(FolderFileSource, APreviewThatCannotOpenItsFolderLeavesNothingHeldAndTheNextTriesAgain) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Pics";
  fs::create_directories(folderPath);
  std::ofstream(folderPath / "a.jpg") << "x";
  auto row = rowFor(rig, folderPath / "a.jpg");
  std::vector<WatchedFolder> folders{watched("f", folderPath, false)};
  // Text that leads to no folder, while the folder itself is still on disk: the failure comes from
  // the bookmark alone.
  folders[0].bookmark = "not a bookmark";
  FolderAccess access;
  Lingers lingers;
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access, lingers.hooks());

  // Tried twice, because a failure must not be remembered as an open folder that the second
  // preview would then be given.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      source.openForPreview(row);
      FAIL();
    } catch (const SourceUnavailable& error) {
      EXPECT_EQ(error.message(), kFolderNotReachable);
    }
  }
  // A failed opening has nothing to close later, so it must not start a timer either.
  EXPECT_EQ(lingers.timers.pending(), 0u);
  folders[0] = watched("f", folderPath, true);
  auto opened = source.openForPreview(row);
  EXPECT_EQ(opened.path, (folderPath / "a.jpg").string());
  EXPECT_EQ(access.held("preview:f"), 1);
  opened.close();

  // A path below none of the folders gets another sentence than a folder that cannot be reached,
  // as the user has to do something different about it.
  auto elsewhere = rowFor(rig, tree.path() / "Other/b.jpg");
  try {
    source.openForPreview(elsewhere);
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.message(), kNoLongerWatched);
  }
}

TEST(FolderFileSource, AMovedFolderIsFollowedAndItsRenewedBookmarkKept) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Pics";
  fs::create_directories(folderPath);
  std::ofstream(folderPath / "a.jpg") << "x";
  auto row = rowFor(rig, folderPath / "a.jpg");
  std::vector<WatchedFolder> folders{watched("f", folderPath, true)};
  const std::string before = *folders[0].bookmark;
  FolderAccess access;
  std::vector<std::pair<std::string, std::string>> kept;
  FolderSourceHooks hooks;
  // Records the renewed bookmark and puts it into the list, as the app's settings would. Without
  // that second step the upload further down would resolve the old bookmark and renew it once
  // more, giving two entries.
  hooks.storeBookmark = [&](const std::string& id, const std::string& bookmark) {
    kept.emplace_back(id, bookmark);
    folders[0].bookmark = bookmark;
  };
  FolderFileSource source(
      "macos_file", [&] { return folders; }, access, hooks);

  fs::rename(folderPath, tree.path() / "Pictures");
  auto opened = source.openForPreview(row);
  EXPECT_EQ(opened.path, (tree.path() / "Pictures" / "a.jpg").string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first, "f");
  EXPECT_NE(kept[0].second, before);
  // Without a linger the last close lets the folder go at once.
  opened.close();
  EXPECT_EQ(access.held("preview:f"), 0);
  auto upload = source.open(row);
  EXPECT_EQ(upload.path, (tree.path() / "Pictures" / "a.jpg").string());
  EXPECT_EQ(kept.size(), 1u) << "the kept bookmark is current";
  upload.close();

  // A local copy is found where the folder is now, and none once the file is gone.
  std::string seen;
  // The row's source id still names the old folder; the callback gets the path below "Pictures".
  EXPECT_TRUE(source.withLocalFile(row.sourceId(), [&](const std::string& path) { seen = path; }));
  EXPECT_EQ(seen, (tree.path() / "Pictures" / "a.jpg").string());
  fs::remove(tree.path() / "Pictures" / "a.jpg");
  // The callback fails the test if it runs: with the file gone, the answer is false and no path is
  // handed out.
  EXPECT_FALSE(source.withLocalFile(row.sourceId(), [&](const std::string&) { FAIL(); }));
  EXPECT_FALSE(
      source.withLocalFile((tree.path() / "Other/a.jpg").string(), [&](const std::string&) { FAIL(); }));
  // Access taken for a local copy ends with the call, whether or not the file was there.
  EXPECT_EQ(access.held("preview:f"), 0);
}

TEST(FolderFileSource, RowsOfFilesFoldersArePreviewedAsTheyAreUploaded) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Docs";
  fs::create_directories(folderPath);
  std::ofstream(folderPath / "a.txt") << "x";
  auto row = rig.queue(folderPath / "a.txt", "folder_file");
  std::vector<WatchedFolder> folders{watched("d", folderPath, true)};
  FolderAccess access;
  FolderPlainFileSource source(
      "folder_file", [&] { return folders; }, access);
  // A source for plain files has no shared preview hold. Its preview takes the row's upload hold
  // and gives it back on close, with no linger.
  auto opened = source.openForPreview(row);
  EXPECT_EQ(access.held("preview:d"), 0);
  EXPECT_EQ(access.held("upload:d:" + std::to_string(row.id())), 1);
  opened.close();
  EXPECT_EQ(access.held("upload:d:" + std::to_string(row.id())), 0);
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
  // A row whose path climbs out of its folder reads nothing outside it, though the folder never moved.
  std::ofstream(tree.path() / "secret.jpg") << "x";
  // The text of this path begins with the folder's own, so looking at the prefix alone would
  // accept it, although it names a file beside the folder.
  auto climbing = rowFor(rig, folderPath / ".." / "secret.jpg");
  EXPECT_THROW(source.open(climbing), SourceUnavailable);
  EXPECT_THROW(source.openForPreview(climbing), SourceUnavailable);
  auto row = rowFor(rig, folderPath / "a.jpg");
  // The bookmark was valid when it was minted and now points to nothing, which is reported as
  // unreachable and not as no longer watched.
  fs::remove_all(folderPath);
  try {
    source.open(row);
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.message(), kFolderNotReachable);
  }
  // Only successful openings are counted; the failed ones above leave the counter at 0.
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
  // The pipeline finds the source through the registry by the kind of a row, so it has to be
  // registered before the uploads.
  rig.sources->registerSource(source);

  ombrel::testing::FakeClock clock;
  ScanIndexStore store(rig.dir / "support");
  // The null at the end is the metadata writer, so these scans estimate no dates.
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
  // The files are now both in the library and in the index. They are found again, but neither
  // queued nor opened.
  auto again = scanner.scan(folders[0], context, never);
  EXPECT_EQ(again.found, 2);
  EXPECT_EQ(again.queued, 0);
  EXPECT_EQ(source->opened(), 2);
  EXPECT_EQ(access.held("scan:cam"), 0);

  // Dropped again as a one-time folder: nothing is queued twice, but the files join the drop's albums.
  WatchedFolder drop = folders[0];
  // The id is part of the key under which a folder's albums are recorded, so a new id makes the
  // drop get albums of its own instead of those of the watched folder.
  drop.id = "drop-1";
  drop.oneTime = true;
  auto dropped = scanner.scan(drop, context, never);
  EXPECT_EQ(dropped.queued, 0);
  // Builds the same key as the scanner for one subfolder and reads the album id stored under it.
  // "." stands for the top folder.
  auto albumOf = [&](const std::string& relativeDir) {
    return *sync::db::getKv(*rig.db, "sourceCollection:" + sourceKeyFor(FolderContent::photos, true, "drop-1",
                                                                        drop.path, relativeDir));
  };
  // Links marked as removed are left out, so this counts the files that the album shows.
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
  // The top folder of a one-time drop becomes an ordinary album, whereas that of a watched folder
  // is of the kind "source".
  EXPECT_EQ(sync::db::collectionById(*rig.db, albumOf("."))->kind(), "album");
}

// A phone's live photo lands in a watched folder as a photo and a short clip of the same name; each is
// uploaded on its own, and the second to be recorded joins them. A longer video beside a photo stays apart.
TEST(FolderFileSource, APhotoAndItsClipFromAFolderArePairedOnceBothAreStored) {
  ombrel::testing::PipelineRig rig;
  ombrel::testing::TempDir tree;
  auto folderPath = tree.path() / "Phone";
  fs::create_directories(folderPath);
  // The first and third clips last 2 seconds and lie one second from their photos, once after and
  // once before. The second has exactly its photo's time but lasts 8 seconds, so only its length
  // keeps it apart.
  if (!clipRecordedAt(folderPath / "IMG_0001.MOV", 2, "2024-05-01T10:20:31Z") ||
      !clipRecordedAt(folderPath / "IMG_0002.MOV", 8, "2024-05-01T10:25:00Z") ||
      !clipRecordedAt(folderPath / "IMG_0003.MOV", 2, "2024-05-01T10:30:00Z"))
    GTEST_SKIP() << "no ffmpeg";
  ombrel::testing::writeFile(folderPath / "IMG_0001.JPG", photoTakenAt("2024:05:01 10:20:30", 1));
  ombrel::testing::writeFile(folderPath / "IMG_0002.JPG", photoTakenAt("2024:05:01 10:25:00", 2));
  ombrel::testing::writeFile(folderPath / "IMG_0003.JPG", photoTakenAt("2024:05:01 10:30:01", 3));
  std::vector<WatchedFolder> folders{watched("phone", folderPath, true)};
  FolderAccess access;
  rig.sources->registerSource(std::make_shared<FolderFileSource>(
      "macos_file", [&] { return folders; }, access));

  ombrel::testing::FakeClock clock;
  ScanIndexStore store(rig.dir / "support");
  ScanContext context{*rig.db, *rig.writer, rig.keys, "dev-1", clock, nullptr};
  auto never = [] { return false; };
  // Three photos and three clips are queued as six separate rows; pairing happens later, as the
  // uploads are recorded.
  ASSERT_EQ(FolderScanner(store, &access).scan(folders[0], context, never).queued, 6);

  test_support::RowMetaWriter metadata(*rig.db);
  auto pipeline = rig.pipeline(UploadPipeline::Options(), &metadata);
  // A failed ASSERT in here leaves only this lambda, and the test goes on with the next upload.
  auto upload = [&](const char* name) {
    auto row = sync::db::queueRowForSource(*rig.db, "macos_file", (folderPath / name).string());
    ASSERT_TRUE(row);
    EXPECT_EQ(pipeline->uploadRow(*row).outcome, UploadOutcome::done) << name;
  };
  // The clip first: alone in the library it has nothing to pair with.
  upload("IMG_0001.MOV");
  EXPECT_FALSE(pairOf(rig, folderPath / "IMG_0001.MOV").pairId);
  upload("IMG_0001.JPG");
  auto still = pairOf(rig, folderPath / "IMG_0001.JPG");
  auto clip = pairOf(rig, folderPath / "IMG_0001.MOV");
  ASSERT_TRUE(still.pairId);
  // Both halves carry the same pair id, but only the video has a role. The photo without one
  // stands for the pair.
  EXPECT_EQ(still.pairId, clip.pairId);
  EXPECT_FALSE(still.role);
  EXPECT_EQ(clip.role, "clip");

  upload("IMG_0002.JPG");
  upload("IMG_0002.MOV");
  EXPECT_FALSE(pairOf(rig, folderPath / "IMG_0002.JPG").pairId);
  EXPECT_FALSE(pairOf(rig, folderPath / "IMG_0002.MOV").pairId);
  // Four uploads led to two writes in all: the photo and clip that stay apart cost none.
  EXPECT_EQ(metadata.writes.size(), 2u);

  // Both halves finishing at once still agree on one pair id.
  std::thread other([&] { upload("IMG_0003.MOV"); });
  upload("IMG_0003.JPG");
  // The pair can be read only when both uploads are through; the thread also uses local objects by
  // reference and must end before they do.
  other.join();
  auto stillThree = pairOf(rig, folderPath / "IMG_0003.JPG");
  ASSERT_TRUE(stillThree.pairId);
  EXPECT_EQ(stillThree.pairId, pairOf(rig, folderPath / "IMG_0003.MOV").pairId);
  // The id belongs to one photo and its clip, not to the folder or the scan.
  EXPECT_NE(stillThree.pairId, still.pairId);
}

}  // namespace
}  // namespace ombrel::folder_import
