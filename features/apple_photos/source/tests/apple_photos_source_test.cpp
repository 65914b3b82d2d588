/*
 * Runs the source against a fixture Photos library, a fake clock and the database of the pipeline
 * rig. Most tests describe their items as JSON, make a queue row for a source id and then check
 * what open, previewFacts or followUp does with it. Downloads are followed through the activity
 * values the rig collects, companions through the rows they leave in the queue. The last test
 * joins scanner, pipeline and source and follows items from the scan to their albums.
 */
#include "features/apple_photos/source/apple_photos_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/apple_photos/library/fixture_photo_library.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel::apple_photos::source_test {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

// 4 + 60 = 64 bytes, the size the download test expects in the activity's byte total.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
// The length 12 is needed because the text starts with zero bytes, at which a plain string
// constructor would stop. The literal is split since the f of "ftyp" is a hex digit and would be
// read as part of \x14.
const std::string kMov = std::string(
                             "\0\0\0\x14"
                             "ftypqt  ",
                             12) +
                         std::string(60, 'm');

// The order of the members matters. The two paths are built from lib, so it comes first, and
// source keeps a reference to the library in photos, so it is declared after it and destroyed
// before it. The callbacks capture this, so a rig has to stay where it was made.
struct SourceRig {
  ombrel::testing::PipelineRig lib;
  ombrel::testing::FakeClock clock;
  fs::path files = lib.dir / "photos";
  fs::path temp = lib.dir / "tmp";
  std::unique_ptr<FixturePhotoLibrary> photos;
  std::unique_ptr<ApplePhotosSource> source;
  std::vector<IcloudActivity> seen;

  explicit SourceRig(const std::string& items) {
    fs::create_directories(files);
    fs::create_directories(temp);
    std::ofstream(files / "still.jpeg", std::ios::binary) << kJpeg;
    std::ofstream(files / "clip.mov", std::ios::binary) << kMov;
    // The original holds the same bytes as the still; the tests tell them apart by the extension
    // in the upload name.
    std::ofstream(files / "original.heic", std::ios::binary) << kJpeg;
    photos =
        std::make_unique<FixturePhotoLibrary>(Json::parse(R"({"items": )" + items + "}"), files, temp, clock);
    source = std::make_unique<ApplePhotosSource>([this]() -> sync::db::LibraryDb& { return *lib.db; },
                                                 *photos, [this] { return clock.nowMs(); });
    // Set before a test opens anything, so seen holds each published value from the first one on,
    // in order.
    source->onActivity([this](const IcloudActivity& a) { seen.push_back(a); });
  }
  UploadQueueRow row(const std::string& sourceId) { return lib.queue(fs::path(sourceId), kPhotoSourceKind); }
  // Writes a whole new selection under the key that open reads, so a test can switch the setting
  // between two opens.
  void allowIcloud(bool allowed) {
    PhotoSelection selection;
    selection.wholeLibrary = true;
    selection.downloadFromIcloud = allowed;
    lib.db->putKv(std::string(kPhotoSelectionKey), photoSelectionText(selection));
  }
  // Lists only rows of the collection "albums-c", which the companion test passes to
  // queueCompanions, in the order of their ids.
  std::vector<std::string> queuedIds() {
    return lib.db->call([&](DbContext& c) {
      std::vector<std::string> out;
      for (auto& r : c.select("SELECT source_id FROM upload_queue WHERE source_kind = 'apple_photo' AND "
                              "collection_id = 'albums-c' ORDER BY id",
                              {}))
        out.push_back(std::get<std::string>(r.at(0)));
      return out;
    });
  }
};

TEST(PhotoSourceIds, SplitIntoAssetAndPartAndBack) {
  struct Case {
    std::string sourceId;
    std::string assetId;
    PhotoPart part;
  };
  // The edge cases are a bare "#live", which leaves an empty asset id, and "x#lives", where the
  // suffix is not at the end. Each pair must also join back into the id it came from.
  for (const auto& c : std::vector<Case>{{"A/L0/001", "A/L0/001", PhotoPart::main},
                                         {"A/L0/001#live", "A/L0/001", PhotoPart::liveClip},
                                         {"A/L0/001#base", "A/L0/001", PhotoPart::unedited},
                                         {"#live", "", PhotoPart::liveClip},
                                         {"x#lives", "x#lives", PhotoPart::main}}) {
    auto [asset, part] = splitPhotoSourceId(c.sourceId);
    EXPECT_EQ(asset, c.assetId) << c.sourceId;
    EXPECT_EQ(part, c.part) << c.sourceId;
    EXPECT_EQ(photoSourceId(asset, part), c.sourceId);
  }
}

TEST(PhotoSourceIds, UploadNamesTakeTheExtensionOfTheFileRead) {
  EXPECT_EQ(photoUploadName("IMG_0042.HEIC", "/tmp/x/render.jpeg"), "IMG_0042.jpeg");
  EXPECT_EQ(photoUploadName("", "/tmp/x/render.jpeg"), "Photo.jpeg");
  EXPECT_EQ(photoUploadName("IMG_0042.HEIC", "/tmp/x/render"), "IMG_0042.HEIC");
}

TEST(PhotoSourceIds, PairIdsAreVersion5UuidsInTheOidSpace) {
  // A literal value, because a change in the name space, the prefix or the bit setting would give
  // known items new pair ids. The 5 and the b that open the third and fourth groups are the
  // version and the variant.
  EXPECT_EQ(oidNameUuid("apple-photos:ABC-123/L0/001"), "cfd97c33-2bfa-5080-b7d0-e7b9b49b9db4");
  // An empty library is enough here, since pairIdOf asks the database and not Photos.
  SourceRig rig("[]");
  EXPECT_EQ(rig.source->pairIdOf("ABC-123/L0/001"), "cfd97c33-2bfa-5080-b7d0-e7b9b49b9db4");
  // Once the main item is a library file with a pair id, that one is shared.
  rig.lib.db->call([&](DbContext& c) {
    // This pair id is no UUID on purpose of the check: the file's value must be taken over as it
    // stands, not derived again.
    c.execute("INSERT INTO files (id, created_hlc, pair_id) VALUES ('f1', 'h', 'pair-of-f1')", {});
  });
  rig.lib.db->recordSourceItem(kPhotoSourceKind, "ABC-123/L0/001", std::string("h"), 10, std::string("f1"));
  EXPECT_EQ(rig.source->pairIdOf("ABC-123/L0/001"), "pair-of-f1");
}

TEST(ApplePhotosSource, AnEditedLivePhotoOpensAsThreeFilesSharingOnePairId) {
  SourceRig rig(R"([{"id": "p1", "title": "IMG_0042.HEIC", "live": true, "edited": true, "createdMs": 1000,
                     "modifiedMs": 2000, "lat": 1.5, "lon": 2.5,
                     "file": "still.jpeg", "clip": "clip.mov", "base": "original.heic"},
                    {"id": "p2", "title": "IMG_7.JPG", "file": "still.jpeg"}])");
  // No library file is recorded for p1, so the derived id is the one to expect on all three parts.
  const std::string pair = oidNameUuid("apple-photos:p1");
  struct Case {
    std::string sourceId;
    std::string name;
    std::optional<std::string> role;
    std::optional<std::string> edit;
  };
  // Each name joins the title's stem to the extension of the fixture file: the still is
  // "still.jpeg", so the HEIC title becomes "IMG_0042.jpeg". The clip has no edit mark, and the
  // rendered still has no role.
  for (const auto& c : std::vector<Case>{{"p1", "IMG_0042.jpeg", std::nullopt, "rendered"},
                                         {"p1#live", "IMG_0042.mov", "clip", std::nullopt},
                                         {"p1#base", "IMG_0042.heic", "original", "original"}}) {
    auto opened = rig.source->open(rig.row(c.sourceId));
    EXPECT_EQ(opened.name, c.name);
    EXPECT_EQ(opened.modifiedMs, 2000);
    ASSERT_TRUE(opened.overlay);
    EXPECT_EQ(opened.overlay->captureMs, 1000);
    EXPECT_EQ(opened.overlay->lat, 1.5);
    EXPECT_EQ(opened.overlay->livePairId, pair) << c.sourceId;
    EXPECT_EQ(opened.overlay->pairRole, c.role) << c.sourceId;
    // The key is looked for before it is read, so an absent mark compares as nullopt.
    EXPECT_EQ(opened.overlay->extra.contains("photosEdit")
                  ? std::optional(opened.overlay->extra["photosEdit"].get<std::string>())
                  : std::nullopt,
              c.edit);
    EXPECT_TRUE(fs::exists(opened.path));
    // The file has to last until close and be gone afterwards, which ties the temporary file to
    // the one who opened it.
    opened.close();
    EXPECT_FALSE(fs::exists(opened.path));
  }
  // Neither live nor edited, so there is nothing to pair it with.
  auto plain = rig.source->open(rig.row("p2"));
  EXPECT_FALSE(plain.overlay->livePairId);
  plain.close();
  // Local reads leave the iCloud activity alone.
  EXPECT_TRUE(rig.seen.empty());
}

TEST(ApplePhotosSource, AnItemOnlyInIcloudDownloadsOnlyWhenAllowed) {
  SourceRig rig(R"([{"id": "p1", "file": "still.jpeg", "icloud": ["main"], "progressGapsMs": [1000, 1000]},
                    {"id": "p2", "file": "still.jpeg", "icloud": ["main"], "stalls": true}])");
  rig.allowIcloud(false);
  auto row = rig.row("p1");
  try {
    rig.source->open(row);
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.reason(), "icloud_only");
    EXPECT_FALSE(error.retry());
  }
  // The refusal comes before the first report, so not even a zero fraction is published.
  EXPECT_TRUE(rig.seen.empty());

  rig.allowIcloud(true);
  auto opened = rig.source->open(row);
  opened.close();
  // Four values: the entry at 0.0, one for each of the two progress gaps, and the settled total.
  // In the last one the row has left downloads and the 64 bytes are counted.
  ASSERT_EQ(rig.seen.size(), 4u);
  EXPECT_EQ(rig.seen[0].downloads, (std::map<int64_t, double>{{row.id(), 0.0}}));
  EXPECT_EQ(rig.seen[2].downloads.size(), 1u);
  EXPECT_EQ(rig.seen[3], (IcloudActivity{{}, 1, 0, int64_t(kJpeg.size())}));

  // The stalled download ends in a failed fetch, which may be tried again, unlike the refusal by
  // the setting above.
  try {
    rig.source->open(rig.row("p2"));
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.reason(), "icloud_download");
    EXPECT_TRUE(error.retry());
  }
  // The totals run on over both rows: one finished, one failed, and the failed one adds no bytes.
  EXPECT_EQ(rig.source->activity(), (IcloudActivity{{}, 1, 1, int64_t(kJpeg.size())}));
}

// The same missing item is asked for twice, and only the access differs. Without access the row
// must not be taken as gone.
TEST(ApplePhotosSource, AnItemGoneFromPhotosIsGoneOnlyWhenAccessIsGranted) {
  SourceRig rig("[]");
  EXPECT_THROW(rig.source->open(rig.row("gone")), SourceGone);
  rig.photos->accessGranted = false;
  try {
    rig.source->open(rig.row("gone"));
    FAIL();
  } catch (const SourceUnavailable& error) {
    EXPECT_EQ(error.reason(), "photos_access");
    EXPECT_FALSE(error.retry());
  }
}

TEST(ApplePhotosSource, CompanionFactsUseTheRowsTimeAndNoSize) {
  SourceRig rig(R"([{"id": "v", "video": true, "seconds": 3, "width": 10, "height": 20, "createdMs": 5}])");
  auto main = rig.source->previewFacts(rig.row("v"));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->kind, "video");
  EXPECT_EQ(main->durationMs, 3000);
  EXPECT_EQ(main->captureMs, 5);
  // The item is a video and has no edit, yet the row for its original still gets facts, as an
  // image: the suffix alone decides, and the library is not asked.
  auto row = rig.row("v#base");
  auto base = rig.source->previewFacts(row);
  ASSERT_TRUE(base);
  // The time comes from the row, not from the 5 ms of the asset.
  EXPECT_EQ(base->captureMs, row.createdMs());
  EXPECT_EQ(base->width, 0);
  EXPECT_EQ(base->kind, "image");
}

TEST(ApplePhotosSource, ACompanionStoredOnceIsQueuedAgainOnlyByAReimportAfterItsFileWasDeletedForGood) {
  SourceRig rig(R"([{"id": "p1", "title": "IMG_1.HEIC", "live": true}])");
  PhotoAsset asset = *rig.photos->asset("p1");
  // The edit is passed in as true by hand, so both companions are offered although the fixture
  // item is only live. The later calls pass false and leave just the clip.
  EXPECT_EQ(rig.source->queueCompanions(asset, "albums-c", true, false), 2);
  EXPECT_EQ(rig.queuedIds(), (std::vector<std::string>{"p1#live", "p1#base"}));

  rig.lib.db->call([&](DbContext& c) {
    // The queue is emptied so that the zeros below come from the recorded upload and not from a
    // row still waiting.
    c.execute("DELETE FROM upload_queue", {});
    c.execute("INSERT INTO files (id, created_hlc) VALUES ('clip', 'h')", {});
  });
  rig.lib.db->recordSourceItem(kPhotoSourceKind, "p1#live", std::string("h"), 10, std::string("clip"));
  EXPECT_EQ(rig.source->queueCompanions(asset, "albums-c", false, false), 0);
  EXPECT_EQ(rig.source->queueCompanions(asset, "albums-c", false, true), 0);

  // With the file marked deleted, only the call with retry queues the clip again; the plain one
  // still returns 0.
  rig.lib.db->call(
      [&](DbContext& c) { c.execute("UPDATE files SET deleted_hlc = 'h2' WHERE id = 'clip'", {}); });
  EXPECT_EQ(rig.source->queueCompanions(asset, "albums-c", false, false), 0);
  EXPECT_EQ(rig.source->queueCompanions(asset, "albums-c", false, true), 1);
}

TEST(ApplePhotosSource, AfterAnUploadTheRecordedAlbumsAreJoinedAndBadEntriesOnlyDeleted) {
  SourceRig rig(R"([{"id": "p1", "favorite": true}, {"id": "p2"}, {"id": "p3"}])");
  // The 7 is no string and is passed over while "c1" and "c2" are joined. Broken JSON and an
  // object in place of a list give no albums at all.
  rig.lib.db->putKv("applePhotos.albums:p1", R"(["c1", 7, "c2"])");
  rig.lib.db->putKv("applePhotos.albums:p2", "not json");
  rig.lib.db->putKv("applePhotos.albums:p3", R"({"c1": true})");
  for (const char* id : {"p1", "p2", "p3"}) {
    std::vector<std::string> joined;
    int favourites = 0;
    FinishedUpload finished;
    finished.fileId = "f";
    finished.addToCollection = [&](const std::string& c) { joined.push_back(c); };
    finished.markFavorite = [&] { ++favourites; };
    rig.source->followUp(rig.row(id), finished);
    EXPECT_EQ(joined,
              std::string(id) == "p1" ? (std::vector<std::string>{"c1", "c2"}) : std::vector<std::string>{});
    EXPECT_EQ(favourites, std::string(id) == "p1" ? 1 : 0);
    // The key must be gone in all three cases, so an unreadable entry is not met again.
    EXPECT_FALSE(sync::db::getKv(*rig.lib.db, std::string("applePhotos.albums:") + id));
  }
}

TEST(ApplePhotosSource, AScannedLivePhotoUploadsIntoItsAlbumsAndQueuesItsClip) {
  SourceRig rig(R"([{"id": "p1", "title": "IMG_1.HEIC", "live": true, "createdMs": 1, "file": "real.jpg",
                     "clip": "clip.mov"},
                    {"id": "p2", "title": "IMG_2.HEIC", "createdMs": 2, "file": "real.jpg"}])");
  // The pipeline runs on this file, so it gets a generated test picture instead of the short
  // header with filler used elsewhere.
  ombrel::testing::writeFile(rig.files / "real.jpg", ombrel::testing::testJpeg(64, 48, 7));
  rig.photos->addAlbum("a", "A");
  rig.photos->addAlbum("b", "B");
  rig.photos->addItem(rig.photos->item("p1"), {"a", "b"});
  rig.photos->addItem(rig.photos->item("p2"), {"b"});
  folder_import::ScanIndexStore index(rig.lib.dir / "support");
  folder_import::ScanContext context{*rig.lib.db, *rig.lib.writer, rig.lib.keys, "dev-1", rig.clock, nullptr};
  PhotoSelection chosen;
  chosen.albumIds = {"a", "b"};
  // The source is handed to the scanner as the one that queues companions, so scan and follow-up
  // go through the same offer.
  ApplePhotosScanner(*rig.photos, rig.photos->bursts(), rig.source.get(), index).scan(chosen, context, false);

  // The rig's unique_ptr owns the source. The empty deleter lets the registry share it without
  // deleting it a second time.
  std::shared_ptr<ApplePhotosSource> shared(rig.source.get(), [](ApplePhotosSource*) {});
  rig.lib.sources->registerSource(shared);
  auto pipeline = rig.lib.pipeline();
  auto rows = [&](const std::string& sourceId) {
    return rig.lib.db->call([&](DbContext& c) {
      std::vector<int64_t> ids;
      for (auto& r : c.select("SELECT id FROM upload_queue WHERE source_id = ? AND status = 'pending'",
                              {DbValue(sourceId)}))
        ids.push_back(std::get<int64_t>(r.at(0)));
      return ids;
    });
  };
  // The ids are gathered for p1 and p2 before their uploads, so the clip row that p1 leaves behind
  // is not uploaded here.
  for (const char* id : {"p1", "p2"})
    for (int64_t row : rows(id))
      pipeline->uploadRow(rig.lib.row(row));

  const std::string a = sync::db::getKv(*rig.lib.db, "sourceCollection:photos:album:a").value_or("");
  const std::string b = sync::db::getKv(*rig.lib.db, "sourceCollection:photos:album:b").value_or("");
  auto item = sync::db::sourceItemOf(*rig.lib.db, kPhotoSourceKind, "p1");
  ASSERT_TRUE(item && item->fileId());
  std::set<std::string> joined;
  // Memberships marked as removed do not count as joined.
  for (const auto& membership : sync::db::fileCollectionsOf(*rig.lib.db, *item->fileId()))
    if (!membership.removed()) joined.insert(membership.collectionId());
  EXPECT_EQ(joined, (std::set<std::string>{a, b}));
  EXPECT_FALSE(sync::db::getKv(*rig.lib.db, "applePhotos.albums:p1"));
  // One pending row shows that the clip was queued and is still waiting.
  EXPECT_EQ(rows("p1#live").size(), 1u);

  // Met again in the next scan, the clip is not queued twice and the album links hold.
  auto again = ApplePhotosScanner(*rig.photos, rig.photos->bursts(), rig.source.get(), index)
                   .scan(chosen, context, false);
  EXPECT_EQ(again.queued, 0);
  EXPECT_EQ(rows("p1#live").size(), 1u);
}

}  // namespace ombrel::apple_photos::source_test
