/*
 * Runs the scanner over a fixture Photos library and a real library database, then checks the
 * queue rows, key-value entries and stamp index it leaves behind. The rig builds a new scanner for
 * each scan, so whatever a second scan knows comes from the database and the index on disk. Tests
 * that need items to be in the library already call finishUploads() between two scans, which does
 * the upload worker's part. Expected results list their counts in the order found, queued,
 * removed, restored, present.
 */
#include "features/apple_photos/scan/photo_scanner.h"

#include <gtest/gtest.h>

#include <set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/apple_photos/library/fixture_photo_library.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel::apple_photos::scan_test {

using sync::db::DbContext;
using sync::db::DbValue;

// Filled by position in rows(), so the field order must stay the column order of its SELECT.
struct Row {
  int64_t id;
  std::string sourceId;
  std::string collectionId;
  int64_t operationId;
};

// Both times start equal. The scan index keeps the modification time as text, so photo("in-a", 1)
// is stored there as "1" until a test moves modifiedMs.
FixtureItem photo(const std::string& id, int64_t createdMs) {
  FixtureItem item;
  item.asset.id = id;
  item.asset.title = id + ".HEIC";
  item.asset.createdMs = item.asset.modifiedMs = createdMs;
  return item;
}

// Notes each request as "asset@collection" and queues nothing, so the row counts in these tests
// come from the scanner alone.
struct CompanionLog final : PhotoCompanions {
  int64_t queueCompanions(const PhotoAsset& asset, const std::string& collectionId, bool, bool) override {
    calls.push_back(asset.id + "@" + collectionId);
    return 0;
  }
  std::vector<std::string> calls;
};

// Members are built in the order they are declared: the index, the context and the fixture library
// take lib or clock in their initialisers, so those two must stay first.
struct ScanRig {
  ombrel::testing::PipelineRig lib;
  ombrel::testing::FakeClock clock;
  folder_import::ScanIndexStore index{lib.dir / "support"};
  folder_import::ScanContext context{*lib.db, *lib.writer, lib.keys, "dev-1", clock, nullptr};
  FixturePhotoLibrary photos{Json::object(), lib.dir, lib.dir / "tmp", clock};
  CompanionLog companions;

  PhotoScanResult scan(const PhotoSelection& selection, bool retry = false,
                       const std::function<void(int64_t)>& onProgress = {}) {
    return ApplePhotosScanner(photos, photos.bursts(), &companions, index)
        .scan(selection, context, retry, onProgress);
  }

  // Sorted by id, so the tests can read rows[0] as the first item queued and back() as the latest.
  // There is no filter on a row's state.
  std::vector<Row> rows() {
    return lib.db->call([&](DbContext& c) {
      std::vector<Row> out;
      for (auto& row : c.select("SELECT id, source_id, collection_id, operation_id FROM upload_queue WHERE "
                                "source_kind = 'apple_photo' ORDER BY id",
                                {}))
        out.push_back({std::get<int64_t>(row.at(0)), std::get<std::string>(row.at(1)),
                       std::get<std::string>(row.at(2)), std::get<int64_t>(row.at(3))});
      return out;
    });
  }
  int64_t rowCount() { return int64_t(rows().size()); }

  // Gives an empty string when the source key has no collection, which the tests use to show that
  // none was made.
  std::string collectionOf(const std::string& sourceKey) {
    return sync::db::getKv(*lib.db, "sourceCollection:" + sourceKey).value_or("");
  }

  // What the upload worker leaves once every queued row landed in the library, in its row's collection.
  void finishUploads() {
    // Items already recorded are passed over, so this can be called again after a later scan
    // without recording them twice.
    for (const auto& row : rows()) {
      if (sync::db::sourceItemOf(*lib.db, kPhotoSourceKind, row.sourceId)) continue;
      // The file id follows from the Photos id, so a test can reach the file directly: "trashed"
      // becomes "file-trashed".
      const std::string fileId = "file-" + row.sourceId;
      lib.db->call([&](DbContext& c) {
        c.execute("INSERT OR IGNORE INTO files (id, created_hlc, primary_collection_id) VALUES (?, 'h', ?)",
                  {DbValue(fileId), DbValue(row.collectionId)});
        c.execute("INSERT OR IGNORE INTO file_collections (file_id, collection_id, hlc) VALUES (?, ?, 'h')",
                  {DbValue(fileId), DbValue(row.collectionId)});
      });
      sync::db::markQueueDone(*lib.db, row.id, fileId, 10);
      // This record ties the Photos id to its file, and it is what sourceItemOf looks up at the
      // top of the loop.
      lib.db->recordSourceItem(kPhotoSourceKind, row.sourceId, std::string("h"), 10, fileId);
    }
  }
};

PhotoSelection albumsChosen(std::vector<std::string> ids) {
  PhotoSelection selection;
  selection.albumIds = std::move(ids);
  return selection;
}

PhotoSelection wholeLibrary() {
  PhotoSelection selection;
  selection.wholeLibrary = true;
  return selection;
}

TEST(ApplePhotosScanner, FourHundredFiftyNewItemsQueueInBatchesOf200IntoTheirAlbumUnderOneOperation) {
  ScanRig rig;
  rig.photos.addAlbum("trip", "Trip");
  for (int i = 0; i < 450; ++i)
    rig.photos.addItem(photo("p" + std::to_string(i), 1000 + i), {"trip"});
  // Rows land batch by batch: what is queued when each later page is read (the last 50 after the empty
  // page that ends the album).
  std::vector<int64_t> queuedAtPage;
  // The pages hold 200, 200, 50 and 0 items. The hook runs as a page is asked for, so pages 1, 2
  // and 3 see 200, 400 and again 400 rows: the 50 left over do not fill a batch and wait for the
  // end of the album. Page 0 is left out because nothing can be queued by then.
  rig.photos.onPage = [&](const std::optional<std::string>&, int page) {
    if (page > 0) queuedAtPage.push_back(rig.rowCount());
  };
  std::vector<int64_t> progress;
  auto result = rig.scan(albumsChosen({"trip"}), false, [&](int64_t seen) { progress.push_back(seen); });
  EXPECT_EQ(result, (PhotoScanResult{450, 450, 0, 0, 0}));
  EXPECT_EQ(queuedAtPage, (std::vector<int64_t>{200, 400, 400}));
  EXPECT_EQ(rig.rowCount(), 450);
  // Progress comes once per item, not once per batch, and ends on the number found.
  EXPECT_EQ(progress.size(), 450u);
  EXPECT_EQ(progress.back(), 450);

  const std::string album = rig.collectionOf("photos:album:trip");
  const std::string root = rig.collectionOf("photos:library");
  ASSERT_FALSE(album.empty());
  std::set<int64_t> operations;
  for (const auto& row : rig.rows()) {
    EXPECT_EQ(row.collectionId, album);
    operations.insert(row.operationId);
  }
  EXPECT_EQ(operations.size(), 1u);
  auto albumRow = sync::db::collectionById(*rig.lib.db, album);
  ASSERT_TRUE(albumRow);
  EXPECT_EQ(albumRow->kind(), "album");
  // The album's collection hangs under the one kept for "photos:library", which the scan had to
  // make as well although only an album was chosen.
  EXPECT_EQ(albumRow->parentId().value_or(""), root);

  // Nothing new the second time, and nothing is read twice into the queue.
  EXPECT_EQ(rig.scan(albumsChosen({"trip"})).queued, 0);
  EXPECT_EQ(rig.rowCount(), 450);
}

TEST(ApplePhotosScanner, AnItemInTwoAlbumsIsQueuedOnceAndJoinsTheSecondAfterItsUpload) {
  ScanRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.addAlbum("b", "B");
  rig.photos.addAlbum("c", "C");
  rig.photos.addItem(photo("both", 1), {"a", "b", "c"});
  // Gives "b" a new item of its own, so "b" gets a collection that the link of "both" can name.
  // Album "c" holds only the shared item.
  rig.photos.addItem(photo("onlyB", 2), {"b"});
  auto result = rig.scan(albumsChosen({"a", "b", "c"}));
  // Three albums list "both", yet it counts once: "both" and "onlyB" make 2.
  EXPECT_EQ(result.found, 2);
  EXPECT_EQ(result.queued, 2);
  auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sourceId, "both");
  // The first album in the order of the selection gets the row; the later ones can only become
  // links.
  EXPECT_EQ(rows[0].collectionId, rig.collectionOf("photos:album:a"));
  // "c" had nothing new, so it got no collection and its link is dropped outside a re-import.
  EXPECT_EQ(rig.collectionOf("photos:album:c"), "");
  auto links = sync::db::getKv(*rig.lib.db, "applePhotos.albums:both");
  ASSERT_TRUE(links);
  EXPECT_EQ(parseJson(*links), Json(std::vector<std::string>{rig.collectionOf("photos:album:b")}));

  // A re-import makes the collection of "c" and links the item there too.
  sync::db::deleteKv(*rig.lib.db, "applePhotos.albums:both");
  // With the key deleted, the check below sees only what this scan writes. "both" is still waiting
  // for its upload, so its albums are again kept as links instead of being joined at once.
  rig.scan(albumsChosen({"a", "b", "c"}), true);
  EXPECT_NE(rig.collectionOf("photos:album:c"), "");
  links = sync::db::getKv(*rig.lib.db, "applePhotos.albums:both");
  ASSERT_TRUE(links);
  // The ids follow the order of the selection. Album "a" is not among them because the queue row
  // already carries its collection.
  EXPECT_EQ(parseJson(*links), Json(std::vector<std::string>{rig.collectionOf("photos:album:b"),
                                                             rig.collectionOf("photos:album:c")}));
}

TEST(ApplePhotosScanner, TheWholeLibraryWalksEveryAlbumThenPutsTheRestIntoPhotos) {
  ScanRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.addAlbum("empty", "Empty");
  rig.photos.addItem(photo("inA", 1), {"a"});
  rig.photos.addItem(photo("loose", 2));
  auto hidden = photo("hidden", 3);
  hidden.hidden = true;
  rig.photos.addItem(hidden);
  auto result = rig.scan(wholeLibrary());
  // "inA" is met in its album and is part of the library too, but counts once; the hidden item is
  // not counted at all.
  EXPECT_EQ(result.found, 2);
  auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 2u);
  // Albums are walked before the rest of the library. The other way round, "inA" would land in the
  // Photos collection instead of its album.
  EXPECT_EQ(rows[0].collectionId, rig.collectionOf("photos:album:a"));
  EXPECT_EQ(rows[1].sourceId, "loose");
  EXPECT_EQ(rows[1].collectionId, rig.collectionOf("photos:library"));
  // An album without items leaves no empty collection behind.
  EXPECT_EQ(rig.collectionOf("photos:album:empty"), "");
}

TEST(ApplePhotosScanner, EveryBurstFrameIsAnItemAndVideosAreNotAskedForFrames) {
  ScanRig rig;
  std::vector<std::vector<std::string>> asked;
  Json frames = Json::parse(R"({"burst": [{"id": "f1", "createdMs": 2}, {"id": "f2", "createdMs": 3}]})");
  // Answers every call with the same two frames and notes the ids it was asked for, one list per
  // call.
  rig.photos.setBurstChannel([&](const std::string& method, const Json& arguments) -> Json {
    EXPECT_EQ(method, "frames");
    asked.push_back(arguments.at("ids").get<std::vector<std::string>>());
    return frames;
  });
  rig.photos.addItem(photo("burst", 1));
  auto clip = photo("clip", 4);
  clip.asset.isVideo = true;
  rig.photos.addItem(clip);
  auto result = rig.scan(wholeLibrary());
  // The burst photo, its frames f1 and f2, and the clip.
  EXPECT_EQ(result.found, 4);
  // A single call with a single id: the clip was left out before the question was put.
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"burst"}}));
  std::vector<std::string> ids;
  for (const auto& row : rig.rows())
    ids.push_back(row.sourceId);
  // Frames are queued right behind the photo they belong to, ahead of the next item of the
  // library.
  EXPECT_EQ(ids, (std::vector<std::string>{"burst", "f1", "f2", "clip"}));
}

TEST(ApplePhotosScanner, OnlyANewEditIsAChangeNotANewTimeAlone) {
  ScanRig rig;
  rig.photos.addItem(photo("edited", 1));
  rig.photos.addItem(photo("faved", 2));
  rig.photos.addItem(photo("A1B2/L0/001", 3));
  rig.scan(wholeLibrary());
  rig.finishUploads();
  for (const char* id : {"edited", "faved"})
    rig.photos.item(id).asset.modifiedMs = 99;
  // Both items now carry the time 99 and differ from their stored stamps; only this flag tells a
  // new edit from a mere favourite. The item with slashes in its id stays untouched.
  rig.photos.item("edited").edited = true;
  rig.photos.item("faved").asset.isFavorite = true;
  auto result = rig.scan(wholeLibrary());
  EXPECT_EQ(result.queued, 1);
  EXPECT_EQ(rig.rows().back().sourceId, "edited");
  // The favourite reached the library file instead.
  EXPECT_TRUE(sync::db::getKv(*rig.lib.db, "sourceFavorite:apple_photo:faved"));
  EXPECT_FALSE(sync::db::getKv(*rig.lib.db, "sourceFavorite:apple_photo:edited"));
  // The stamps are kept in one file however many items there are, ids with slashes too.
  EXPECT_TRUE(std::filesystem::exists(rig.index.fileOf(kScanIndexEntry)));
  EXPECT_FALSE(std::filesystem::exists(rig.index.dirOf(kScanIndexEntry)));
  // The stamps of this run are kept: the same edit is no change the next time.
  rig.finishUploads();
  // The edited flag is still set in the fixture, so the flag without a newer time must not queue
  // the item again.
  EXPECT_EQ(rig.scan(wholeLibrary()).queued, 0);
}

// A scan of some albums renews only the stamps it met; the rest stay for the next whole scan.
TEST(ApplePhotosScanner, AScanOfOneAlbumKeepsTheStampsOfItemsItDidNotMeet) {
  ScanRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.addItem(photo("in-a", 1), {"a"});
  rig.photos.addItem(photo("loose", 2));
  rig.scan(wholeLibrary());
  EXPECT_EQ(rig.index.read(kScanIndexEntry), (folder_import::ScanIndex{{"in-a", "1"}, {"loose", "2"}}));
  rig.finishUploads();
  rig.photos.item("in-a").asset.modifiedMs = 7;
  rig.photos.item("loose").asset.modifiedMs = 8;
  // "loose" has changed as well, but lies outside the chosen album and is neither counted nor
  // stamped.
  EXPECT_EQ(rig.scan(albumsChosen({"a"})).found, 1);
  // Were "8" written for "loose" here, the next whole scan would find its time unchanged and miss
  // the edit made below.
  EXPECT_EQ(rig.index.read(kScanIndexEntry), (folder_import::ScanIndex{{"in-a", "7"}, {"loose", "2"}}));
  // The kept stamp still tells an edit made meanwhile.
  rig.photos.item("loose").edited = true;
  EXPECT_EQ(rig.scan(wholeLibrary()).queued, 1);
  EXPECT_EQ(rig.rows().back().sourceId, "loose");
}

TEST(ApplePhotosScanner, RemovedItemsStayOutUntilAReimportRestoresThemFromTheTrash) {
  ScanRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.addItem(photo("trashed", 1), {"a"});
  rig.photos.addItem(photo("kept", 2), {"a"});
  rig.scan(albumsChosen({"a"}));
  rig.finishUploads();
  // Only the file is trashed; the source record stays, so the scanner can tell an item the user
  // removed from one it has never seen.
  rig.lib.db->call(
      [&](DbContext& c) { c.execute("UPDATE files SET trashed_ms = 5 WHERE id = 'file-trashed'", {}); });
  auto normal = rig.scan(albumsChosen({"a"}));
  // Found 2 and removed 1. "kept" is in the library but shows up under present only in a
  // re-import, as the next scan does.
  EXPECT_EQ(normal, (PhotoScanResult{2, 0, 1, 0, 0}));

  auto retry = rig.scan(albumsChosen({"a"}), true);
  EXPECT_EQ(retry.restored, 1);
  EXPECT_EQ(retry.removed, 0);
  EXPECT_EQ(retry.present, 1);
  // The file comes back out of the trash, so no second upload is queued for it.
  EXPECT_EQ(retry.queued, 0);
}

TEST(ApplePhotosScanner, NothingChosenWalksNothing) {
  ScanRig rig;
  rig.photos.addItem(photo("p", 1));
  int pages = 0;
  rig.photos.onPage = [&](const std::optional<std::string>&, int) { ++pages; };
  // An empty selection gives all-zero counts and does not ask for even one page.
  EXPECT_EQ(rig.scan(PhotoSelection{}), PhotoScanResult{});
  EXPECT_EQ(pages, 0);
}

TEST(ApplePhotosScanner, AFailureKeepsWhatEarlierBatchesQueuedAndTheOldIndex) {
  ScanRig rig;
  rig.photos.addAlbum("a", "A");
  for (int i = 0; i < 250; ++i)
    rig.photos.addItem(photo("p" + std::to_string(i), i), {"a"});
  // Pages count from 0, so the error strikes when the second page is read, after the first 200 of
  // the 250 items went into the queue.
  rig.photos.onPage = [&](const std::optional<std::string>&, int page) {
    if (page == 1) throw std::runtime_error("locked");
  };
  EXPECT_THROW(rig.scan(albumsChosen({"a"})), std::runtime_error);
  EXPECT_EQ(rig.rowCount(), 200);
  // No stamp is kept, not even for the 200 queued items. The old index is the empty one here, as
  // no scan has finished before.
  EXPECT_TRUE(rig.index.read(kScanIndexEntry).empty());
}

}  // namespace ombrel::apple_photos::scan_test
