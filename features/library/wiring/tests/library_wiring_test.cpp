/*
 * Checks the start-up overrides in real provider containers: timeline, stored size, upload shares,
 * thumbnail cache, media fetching and cache sweeps. The fixtures take the list from
 * libraryOverrides() and append local inputs, such as a test index, temporary folders and a store
 * in memory, so the wiring itself runs unchanged. A test fills the index, store or folders, reads
 * providers from a container and compares what comes out. Streams and disk work finish later than
 * the call that starts them, so such results are awaited or polled with spinUntil.
 * DecodedThumbs::shared() is the state that outlives a container and passes from one test to the
 * next.
 */
#include "features/library/wiring/library_wiring.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/settings/app_settings.h"
#include "core/startup/app_dirs.h"
#include "core/tests/core_test_support.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/fetcher/pending_media_fetcher.h"
#include "features/library/fetcher/s3_media_fetcher.h"
#include "features/library/originals/original_cache.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/thumbs/tests/thumb_rig.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/library_sweeps.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/pending/pending_previews.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;
namespace fs = std::filesystem;

// Member order matters. The container's initializer calls overrides(), which reads dirs and index,
// so both must be built before it; on destruction the container goes first, while the index it
// points into still exists.
struct WiredLibrary {
  testing::TempDir dirs;
  sync::db::fixtures::TestIndex index;
  ProviderContainer container{overrides()};

  // Builds a fresh list on each call, so a test can append its own overrides and open further
  // containers over the same index and folders.
  std::vector<ProviderOverride> overrides() {
    auto list = libraryOverrides();
    // The waiting uploads' store forgets thumbnails in the app's cache folder.
    list.push_back(appDirsProvider.overrideWithValue(AppDirs(dirs / "support", dirs / "cache")));
    // The deleter does nothing because index.db keeps ownership. With a normal deleter, the last
    // container reference to go would delete the database a second time.
    list.push_back(databaseProvider.overrideWithValue(
        std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})));
    // The upload worker's pace comes with the signed-in app; these streams run without it.
    list.push_back(drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()));
    return list;
  }
};

TEST(LibraryWiring, TheTimelineReadsTheIndexWithWaitingUploadsInPlace) {
  WiredLibrary library;
  sync::db::fixtures::addFile(library.index, "stored", "capture_ms = 5");
  library.index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, "
      "display_name, status, "
      "file_id, capture_ms, media_kind) VALUES ('file', '/a.jpg', 'c', 1, 1, 'a.jpg', 'pending', 'waiting', "
      "9, "
      "'image')");

  std::vector<std::string> ids;
  auto repository = library.container.read(timelineRepositoryProvider);
  auto handle = repository->watchTimeline({[&](const EntryList& entries) {
    // A call carries the whole list, so the ids are rebuilt instead of appended to. Appending a
    // list of one and then a list of two would give three ids, and the wait for exactly two could
    // miss.
    ids.clear();
    for (const auto& entry : *entries)
      ids.push_back(entry.id + (entry.pending ? "*" : ""));
  }});
  ASSERT_TRUE(spinUntil([&] { return ids.size() == 2; }));
  // Newest capture first: the waiting row's 9 comes before the stored file's 5. The star shows
  // that the entry's pending flag survived the merge.
  EXPECT_EQ(ids, (std::vector<std::string>{"waiting*", "stored"}));

  PendingIndexPtr seen;
  auto subscription = library.container.listen(
      pendingIndexProvider,
      [&](const AsyncValue<PendingIndexPtr>& value) {
        // States without data are skipped, so seen stays null until a first index arrives; the
        // wait below therefore tests the pointer before using it.
        if (value.hasData()) seen = *value.value();
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return seen && seen->contains("waiting"); }));

  // The index's own lists stay without the waiting file.
  EXPECT_NE(library.container.read(databaseTimelineRepositoryProvider), repository);
}

TEST(LibraryWiring, TheLibrarysStoredSizeComesFromTheIndex) {
  WiredLibrary library;
  sync::db::fixtures::addFile(library.index, "a",
                              "original_bytes = 1000, thumb_s_bytes = 10, thumb_l_bytes = 20");
  sync::db::fixtures::addFile(library.index, "b",
                              "original_bytes = 500, thumb_s_bytes = 1, thumb_l_bytes = 2");
  sync::db::fixtures::addFile(library.index, "gone", "original_bytes = 7, deleted_hlc = 'x'");
  // Originals add up to 1000 + 500 = 1500 and thumbnails to 10 + 20 + 1 + 2 = 33. The row with
  // deleted_hlc set is left out; counting it would give 1507.
  EXPECT_EQ(testing::await(library.container.future(storageUsageProvider)), (StorageUsage{1500, 33, true}));
}

TEST(LibraryWiring, UploadSharesFollowTheWorkerAndShowNoneWithoutOne) {
  WiredLibrary library;
  std::vector<ProviderOverride> overrides = library.overrides();
  // Reading the worker throws here, as a closed library would make it. The shares must still
  // arrive as data holding an empty map, not as an error passed on to whoever shows them.
  overrides.push_back(uploadWorkerProvider.overrideWith(
      [](Ref&) -> std::shared_ptr<QueueUploadWorker> { throw std::runtime_error("no library open"); }));
  ProviderContainer closed(std::move(overrides));
  const auto& none = closed.read(pendingFractionsProvider);
  ASSERT_TRUE(none.hasData());
  EXPECT_TRUE(none.value()->empty());

  // The test looks just at the worker's progress record, so the factory can hand back no pipeline.
  auto worker = std::make_shared<QueueUploadWorker>(
      *library.index.db,
      [](UploadPipeline::OnProgress) -> std::shared_ptr<UploadPipeline> { return nullptr; },
      QueueUploadWorker::Options{});
  // The first list was moved into the closed container, so a new one is needed before the working
  // upload worker is added.
  overrides = library.overrides();
  overrides.push_back(uploadWorkerProvider.overrideWithValue(worker));
  ProviderContainer open(std::move(overrides));
  const auto& idle = open.read(pendingFractionsProvider);
  ASSERT_TRUE(idle.hasData());  // the worker's current record at once
  EXPECT_EQ(*idle.value(), worker->progress().fractions);
  // The worker was built on a plain reference to the index's database, so it is disposed while
  // library still holds that database.
  worker->dispose();
}

TEST(LibraryWiring, TheThumbnailCacheLivesInTheCacheFolderUnderTheSettingsLimit) {
  testing::TempDir dir;
  auto overrides = libraryOverrides();
  overrides.push_back(appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache")));
  ProviderContainer container(std::move(overrides));
  auto cache = container.read(thumbCacheProvider);
  EXPECT_EQ(cache->thumbsFolder(), dir / "cache" / "thumbs");
  // Read before the settings are awaited, so this is the fallback limit. The cache can be built
  // without waiting for the settings.
  EXPECT_EQ(container.read(cacheLimitProvider), 1'000'000'000) << "while the settings load";

  testing::await(container.future(appSettingsProvider));
  testing::await(container.notifier(appSettingsProvider).setCacheLimitBytes(5'000'000));
  EXPECT_EQ(container.read(cacheLimitProvider), 5'000'000);
  // Pointer equality shows the cache was not rebuilt: holders of the earlier pointer keep their
  // cache, and its contents are not thrown away by a change of limit.
  EXPECT_EQ(container.read(thumbCacheProvider), cache) << "a new limit keeps the cache";
  // Polled, because the provider's value may change before the living cache has been told of it.
  EXPECT_TRUE(spinUntil([&] { return cache->limit() == 5'000'000; }));
}

// A keyed library on a store in memory, read through the wired media fetcher.
class WiredMedia : public library::ThumbRig {
 protected:
  // Containers made from this list are locals of the test bodies, so they are gone before the
  // rig's index, which they reach through a pointer that owns nothing.
  std::vector<ProviderOverride> overrides() {
    auto list = libraryOverrides();
    list.push_back(databaseProvider.overrideWithValue(
        std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})));
    list.push_back(drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()));
    list.push_back(
        objectStoreProvider.overrideWithValue(std::static_pointer_cast<storage::ObjectStore>(store)));
    // The bridge gets the rig's own keys, which lets the fetcher open what the tests sealed for
    // the rig's files.
    list.push_back(cryptoBridgeProvider.overrideWithValue(std::make_shared<sync::SodiumSyncCrypto>(keys)));
    list.push_back(appDirsProvider.overrideWithValue(AppDirs(dirs / "support", dirs / "cache")));
    list.push_back(sodiumProvider.overrideWithValue(SodiumLibrary::load()));
    return list;
  }

  ombrel::testing::TempDir dirs;
  std::shared_ptr<storage::MemoryObjectStore> store = std::make_shared<storage::MemoryObjectStore>();
};

TEST_F(WiredMedia, TheAppsMediaFetcherReadsThumbnailsAndOriginalsOfTheStore) {
  addCollection("c");
  addFile("a", {"c"});
  store->put("files/a/thumb_s", sealed("a", "small a").sealed);
  const Bytes plain = library::fixtures::patterned(70'000);
  store->put("files/a/original", crypto::encryptChunked(plain, fileKeys.at("a")));
  // The decrypted copy takes its name from file_name, so the row is completed before the original
  // is requested; the path check below expects a.jpg, not the id.
  index.exec("UPDATE files SET file_enc_version = 2, file_name = 'a.jpg' WHERE id = 'a'");
  ProviderContainer container(overrides());

  auto fetcher = container.read(mediaFetcherProvider);
  auto pending = std::dynamic_pointer_cast<library::PendingMediaFetcher>(fetcher);
  ASSERT_TRUE(pending);
  // The layer for waiting uploads must wrap the same fetcher instance the container hands out
  // elsewhere, not a second one.
  EXPECT_EQ(pending->inner(), container.read(s3MediaFetcherProvider));
  auto thumb = ombrel::testing::await(fetcher->smallThumbnail("a"));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(std::string(thumb->begin(), thumb->end()), "small a");
  auto path = ombrel::testing::await(fetcher->original("a"));
  EXPECT_EQ(path, dirs / "cache" / "originals" / "a.jpg");
  EXPECT_EQ(library::fixtures::readFile(path), plain);
  // The cache finds the copy by file id, although the name on disk comes from the index row.
  EXPECT_EQ(container.read(originalCacheProvider)->fileFor("a"), path);
}

TEST_F(WiredMedia, TheLockSweepsOriginalsAndTheCacheClearerEmptiesEveryCache) {
  addCollection("c");
  addFile("a", {"c"});
  store->put("files/a/original",
             crypto::encryptChunked(library::fixtures::patterned(5000), fileKeys.at("a")));
  index.exec("UPDATE files SET file_enc_version = 2, file_name = 'a.jpg' WHERE id = 'a'");
  ProviderContainer container(overrides());
  auto fetcher = container.read(s3MediaFetcherProvider);
  auto path = ombrel::testing::await(fetcher->original("a"));
  ASSERT_TRUE(fs::exists(path));

  auto hooks = libraryLockHooks(container);
  container.read(thumbCacheProvider)->put("a", ThumbKind::small, Bytes{1, 2, 3});
  QImage decoded(8, 8, QImage::Format_ARGB32_Premultiplied);
  decoded.fill(Qt::red);
  DecodedThumbs::shared().put("a", "v", decoded, DecodedThumbs::shared().epoch());
  // Drops the decoded pictures and also the thumbnail bytes held in memory; the checks below cover
  // both.
  hooks.clearDecodedImages();
  EXPECT_EQ(DecodedThumbs::shared().count(), 0u);
  EXPECT_EQ(container.read(thumbCacheProvider)->memoryHit("a", ThumbKind::small), nullptr);
  // This sweep removes an original fetched a moment ago, unlike the start-up sweep, which spares
  // recent ones. The deletion ends later, hence the wait.
  hooks.sweepWhileLocked();
  EXPECT_TRUE(spinUntil([&] { return !fs::exists(path); }));
  hooks.unlocked();

  // The sweep took the local copy, not the store's object, so the same original can be fetched
  // again once unlocked() has run.
  path = ombrel::testing::await(fetcher->original("a"));
  container.read(thumbCacheProvider)->put("a", ThumbKind::small, Bytes{1, 2, 3});
  // A file in a folder that belongs to neither thumbnails nor originals shows that the clearer
  // empties the whole cache folder, while the folder itself must remain.
  library::fixtures::writeFile(dirs / "cache" / "elsewhere" / "x", "x");
  ombrel::testing::await(container.read(cacheClearerProvider)());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(container.read(thumbCacheProvider)->memoryHit("a", ThumbKind::small), nullptr);
  EXPECT_TRUE(fs::exists(dirs / "cache"));
  EXPECT_TRUE(fs::is_empty(dirs / "cache"));
}

// The upload queue's gone rows and the purge reach the thumbnail caches through the forget hook.
TEST_F(WiredMedia, AForgottenFileLeavesTheThumbnailCachesAndTheDisk) {
  ProviderContainer container(overrides());
  auto cache = container.read(thumbCacheProvider);
  cache->put("a", ThumbKind::small, Bytes{1, 2, 3});
  cache->put("a", ThumbKind::large, Bytes{4, 5, 6});
  cache->put("b", ThumbKind::small, Bytes{7, 8, 9});
  QImage decoded(8, 8, QImage::Format_ARGB32_Premultiplied);
  decoded.fill(Qt::red);
  // The decoded images are shared by the whole process, so leftovers of earlier tests are dropped
  // before this one adds its own.
  DecodedThumbs::shared().clear();
  DecodedThumbs::shared().put("a", "v", decoded, DecodedThumbs::shared().epoch());
  DecodedThumbs::shared().put("b", "v", decoded, DecodedThumbs::shared().epoch());
  // Without this wait the later check for missing files could pass merely because the thumbnails
  // had not been written yet.
  ASSERT_TRUE(spinUntil([&] { return fs::exists(cache->fileFor("a", ThumbKind::large)); }));

  container.read(thumbForgetProvider)("a");
  EXPECT_TRUE(DecodedThumbs::shared().find("a", "v").isNull());
  EXPECT_FALSE(DecodedThumbs::shared().find("b", "v").isNull());
  EXPECT_EQ(cache->memoryHit("a", ThumbKind::small), nullptr);
  EXPECT_EQ(cache->memoryHit("a", ThumbKind::large), nullptr);
  EXPECT_TRUE(spinUntil([&] {
    return !fs::exists(cache->fileFor("a", ThumbKind::small)) &&
           !fs::exists(cache->fileFor("a", ThumbKind::large));
  }));
  // File b was never forgotten, so its thumbnail must still be there: the hook works by id and
  // does not clear the caches as a whole.
  EXPECT_NE(cache->read("b", ThumbKind::small), nullptr);
  DecodedThumbs::shared().clear();
}

TEST_F(WiredMedia, StartUpsSweepDeletesOriginalsUnusedForAWeek) {
  const auto folder = dirs / "cache" / "originals";
  library::fixtures::writeFile(folder / "old.jpg", "old");
  library::fixtures::writeFile(folder / "new.jpg", "new");
  // Eight days back puts old.jpg past the one-week limit, while new.jpg keeps the time it was just
  // written. Neither has an index row, so age alone tells them apart.
  fs::last_write_time(folder / "old.jpg", fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  ProviderContainer container(overrides());
  libraryLockHooks(container).scheduleSweeps();
  EXPECT_TRUE(spinUntil([&] { return !fs::exists(folder / "old.jpg"); }));
  EXPECT_TRUE(fs::exists(folder / "new.jpg"));
}

TEST_F(WiredMedia, FilesWaitingToUploadAreAnsweredFromTheirLocalSource) {
  const auto source = dirs / "photos" / "waiting.jpg";
  library::fixtures::writeFile(source, "local bytes");
  // The path is bound as a parameter, so a quote in the temporary folder's name cannot break the
  // statement.
  index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, "
      "display_name, "
      "status, file_id, capture_ms, media_kind) VALUES ('plain_file', ?, 'c', 1, 1, 'waiting.jpg', "
      "'pending', "
      "'waiting', 9, 'image')",
      {sync::db::DbValue(source.string())});
  ProviderContainer container(overrides());
  auto fetcher =
      std::dynamic_pointer_cast<library::PendingMediaFetcher>(container.read(mediaFetcherProvider));
  ASSERT_TRUE(fetcher);
  auto previews = container.read(pendingPreviewsProvider);
  // The fetcher must know the file as waiting before it is asked; an earlier request could go to
  // the store, which holds nothing for it.
  ASSERT_TRUE(spinUntil([&] { return previews->isPending("waiting"); }));

  auto path = ombrel::testing::await(fetcher->original("waiting"));
  EXPECT_EQ(library::fixtures::readFile(path),
            (Bytes{'l', 'o', 'c', 'a', 'l', ' ', 'b', 'y', 't', 'e', 's'}));
  fetcher->release("waiting");
  EXPECT_EQ(ombrel::testing::await(fetcher->openSeekable("waiting")), nullptr);
  // The source's text is no picture, so the result is ignored; what counts is that the request
  // finishes without a store call.
  ombrel::testing::await(fetcher->smallThumbnail("waiting"));
  fetcher->releaseThumb("waiting", false);
  // Nothing of a waiting file is asked of the store.
  EXPECT_EQ(store->callCount("get") + store->callCount("openRead"), 0);
}

// Uploaded a moment ago, a file stays listed among the waiting ones, but its queue row is gone: its
// thumbnails and original come from the store, not from a local source that is no longer queued.
TEST_F(WiredMedia, AFileThatJustLandedIsReadFromTheStoreWhileStillListed) {
  addCollection("c");
  addFile("a", {"c"});
  store->put("files/a/thumb_s", sealed("a", "small a").sealed);
  const std::string largeText = "large a";
  store->put("files/a/thumb_l", crypto::sealBlob(Bytes(largeText.begin(), largeText.end()), fileKeys.at("a"),
                                                 "files/a/thumb_l"));
  const Bytes plain = library::fixtures::patterned(9000);
  store->put("files/a/original", crypto::encryptChunked(plain, fileKeys.at("a")));
  index.exec("UPDATE files SET file_enc_version = 2, file_name = 'a.jpg' WHERE id = 'a'");
  // File a now has both an index row and a queue row, as just before an upload is finished. The
  // test creates nothing at the source path, so matching bytes later on must have come from the
  // store.
  index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, "
      "display_name, status, file_id, capture_ms, media_kind) VALUES ('plain_file', '/gone/a.jpg', 'c', 1, "
      "1, 'a.jpg', 'uploading', 'a', 9, 'image')");
  ProviderContainer container(overrides());
  auto fetcher = container.read(mediaFetcherProvider);
  auto previews = container.read(pendingPreviewsProvider);
  auto pendingStore = container.read(pendingStoreProvider);
  // The file has to be seen waiting before its row is deleted; otherwise there would be no change
  // from waiting to landed to notice.
  ASSERT_TRUE(spinUntil([&] { return previews->isPending("a"); }));

  index.exec("DELETE FROM upload_queue WHERE file_id = 'a'");
  ASSERT_TRUE(spinUntil([&] { return pendingStore->current()->landed().contains("a"); }));
  EXPECT_TRUE(pendingStore->current()->contains("a")) << "a landed file stays listed for a while";
  // Being listed and being pending part ways here: the pending index still contains the file, but
  // isPending is already false, and the reads below must follow the latter.
  EXPECT_FALSE(previews->isPending("a"));

  auto small = ombrel::testing::await(fetcher->smallThumbnail("a"));
  ASSERT_TRUE(small);
  EXPECT_EQ(std::string(small->begin(), small->end()), "small a");
  auto large = ombrel::testing::await(fetcher->largeThumbnail("a"));
  ASSERT_TRUE(large);
  EXPECT_EQ(std::string(large->begin(), large->end()), "large a");
  auto path = ombrel::testing::await(fetcher->original("a"));
  EXPECT_EQ(library::fixtures::readFile(path), plain);
}

}  // namespace
}  // namespace ombrel
