#include "features/library/wiring/library_wiring.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core/tests/core_test_support.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/providers/thumb_providers.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;

struct WiredLibrary {
  sync::db::fixtures::TestIndex index;
  ProviderContainer container{overrides()};

  std::vector<ProviderOverride> overrides() {
    auto list = libraryOverrides();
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
    ids.clear();
    for (const auto& entry : *entries)
      ids.push_back(entry.id + (entry.pending ? "*" : ""));
  }});
  ASSERT_TRUE(spinUntil([&] { return ids.size() == 2; }));
  EXPECT_EQ(ids, (std::vector<std::string>{"waiting*", "stored"}));

  PendingIndexPtr seen;
  auto subscription = library.container.listen(
      pendingIndexProvider,
      [&](const AsyncValue<PendingIndexPtr>& value) {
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
  EXPECT_EQ(testing::await(library.container.future(storageUsageProvider)), (StorageUsage{1500, 33, true}));
}

TEST(LibraryWiring, UploadSharesFollowTheWorkerAndShowNoneWithoutOne) {
  WiredLibrary library;
  std::vector<ProviderOverride> overrides = library.overrides();
  overrides.push_back(uploadWorkerProvider.overrideWith(
      [](Ref&) -> std::shared_ptr<QueueUploadWorker> { throw std::runtime_error("no library open"); }));
  ProviderContainer closed(std::move(overrides));
  const auto& none = closed.read(pendingFractionsProvider);
  ASSERT_TRUE(none.hasData());
  EXPECT_TRUE(none.value()->empty());

  auto worker = std::make_shared<QueueUploadWorker>(
      *library.index.db,
      [](UploadPipeline::OnProgress) -> std::shared_ptr<UploadPipeline> { return nullptr; },
      QueueUploadWorker::Options{});
  overrides = library.overrides();
  overrides.push_back(uploadWorkerProvider.overrideWithValue(worker));
  ProviderContainer open(std::move(overrides));
  const auto& idle = open.read(pendingFractionsProvider);
  ASSERT_TRUE(idle.hasData());  // the worker's current record at once
  EXPECT_EQ(*idle.value(), worker->progress().fractions);
  worker->dispose();
}

TEST(LibraryWiring, TheThumbnailCacheLivesInTheCacheFolderUnderTheSettingsLimit) {
  testing::TempDir dir;
  auto overrides = libraryOverrides();
  overrides.push_back(appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache")));
  ProviderContainer container(std::move(overrides));
  auto cache = container.read(thumbCacheProvider);
  EXPECT_EQ(cache->thumbsFolder(), dir / "cache" / "thumbs");
  EXPECT_EQ(container.read(cacheLimitProvider), 1'000'000'000) << "while the settings load";

  testing::await(container.future(appSettingsProvider));
  testing::await(container.notifier(appSettingsProvider).setCacheLimitBytes(5'000'000));
  EXPECT_EQ(container.read(cacheLimitProvider), 5'000'000);
  EXPECT_EQ(container.read(thumbCacheProvider), cache) << "a new limit keeps the cache";
  EXPECT_TRUE(spinUntil([&] { return cache->limit() == 5'000'000; }));
}

}  // namespace
}  // namespace ombrel
