// The upload side in a service container over a real index: the worker builds its pipelines from the
// container (with the home they record new files in), holds keep it waiting, the status follows it, and the
// start-up step resumes the queue.
#include "features/upload/providers/upload_providers.h"

#include <gtest/gtest.h>

#include <future>

#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/library/providers/thumb_providers.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/tests/queue_worker_rig.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/upload_root_overrides.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;

struct ContainerRig {
  explicit ContainerRig(storage::ObjectStore* inner = nullptr, std::vector<ProviderOverride> extra = {})
      : rig(inner) {
    auto db = std::shared_ptr<sync::db::LibraryDb>(rig.db.get(), [](sync::db::LibraryDb*) {});
    auto keys = KeysPtr(&rig.keys, [](crypto::LibraryKeys*) {});
    auto store = std::shared_ptr<storage::ObjectStore>(&rig.store, [](storage::ObjectStore*) {});
    auto writer = std::shared_ptr<sync::OpWriter>(rig.writer.get(), [](sync::OpWriter*) {});
    std::vector<ProviderOverride> overrides{
        appDirsProvider.overrideWithValue(AppDirs(rig.dir, rig.dir / "cache")),
        headlessSessionProvider.overrideWithValue(false),
        // Made anew for every binding, as the real one is.
        databaseProvider.overrideWith([db](Ref& ref) {
          ref.watch(indexBindingProvider);
          return db;
        }),
        libraryKeysProvider.overrideWithValue(keys),
        objectStoreProvider.overrideWithValue(store),
        opWriterProvider.overrideWithValue(writer),
        deviceIdProvider.overrideWithValue("dev-1"),
    };
    for (auto& each : extra)
      overrides.push_back(std::move(each));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }
  ~ContainerRig() {
    container.reset();
    // The rig's parts are lent to the container, not shared with it: reads it began on the blocking pool
    // end before the rig takes them away.
    EXPECT_TRUE(blockingPool().waitForDone(60'000));
  }

  void queuePhoto(const std::string& name) {
    auto photo = rig.inbox / name / "IMG.jpg";
    testing::writeFile(photo, testing::testJpeg(64, 48, uint32_t(std::hash<std::string>()(name))));
    rig.queue(photo);
  }
  // Waits for a drain while the event loop serves the worker's calls to the UI thread.
  void finish(std::shared_future<void> drain) {
    ASSERT_TRUE(testing::spinUntil([&] { return drain.wait_for(0s) == std::future_status::ready; }, 60'000));
    drain.get();
  }
  int64_t done() { return sync::db::queueCountByStatus(*rig.db, "done"); }
  int64_t count(const std::string& sql) {
    return rig.db->call([&](DbContext& context) {
      return sync::db::convertInteger(context.select(sql, {}).at(0).at(0), "n");
    });
  }

  testing::PipelineRig rig;
  std::unique_ptr<ProviderContainer> container;
};

TEST(UploadProviders, TheWorkerUploadsThroughAPipelineMadeFromTheContainer) {
  ContainerRig c;
  c.queuePhoto("a");
  auto status = c.container->listen(uploadStatusProvider, [](const auto&) {});
  auto worker = c.container->read(uploadWorkerProvider);
  c.finish(worker->drain());
  EXPECT_EQ(c.done(), 1);
  EXPECT_EQ(worker->progress().done, 1);
  auto notifier = c.container->read(uploadStatusProvider);
  EXPECT_TRUE(testing::spinUntil([&] { return notifier->view().done == 1; }));
}

// After the home moved, a new file is recorded as kept in the home it went to and not in the store the
// library began in (where a file without records is presumed to be); before any move nothing is recorded.
TEST(UploadProviders, ANewUploadAfterAHomeMoveIsRecordedInTheNewHome) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "home moved" : "first home");
    ContainerRig c;
    auto& home = c.container->notifier(homeStoreProvider);
    home.set(HomeStore(storage::StoreKind::webdav, Json{{"baseUrl", "memory://home/"}}, "Cellar",
                       moved ? std::optional<std::string>("cellar") : std::nullopt, moved ? 1 : 0));
    c.queuePhoto("a");
    auto status = c.container->listen(uploadStatusProvider, [](const auto&) {});
    c.finish(c.container->read(uploadWorkerProvider)->drain());
    ASSERT_EQ(c.done(), 1);
    // Kept in the new home, and not in the first one.
    EXPECT_EQ(c.rig.replicator.count("fileStored"), moved ? 2 : 0);
  }
}

// A new upload's thumbnails go into this device's cache as the pipeline made them, so that a grid shows it
// without fetching it back: the small one always, a large one only over one a screen holds already (the
// waiting file's preview). A headless session puts none there.
TEST(UploadProviders, ANewUploadsThumbnailsRefreshThoseTheCacheHolds) {
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "with screens");
    testing::TempDir cacheFolder;
    ContainerRig c(nullptr, {headlessSessionProvider.overrideWithValue(headless),
                             cacheDirectoryProvider.overrideWithValue(cacheFolder.path())});
    auto cache = c.container->read(thumbCacheProvider);
    const auto photo = [&](const std::string& name, const std::string& fileId) {
      auto path = c.rig.inbox / name / "IMG.jpg";
      testing::writeFile(path, testing::testJpeg(640, 480, uint32_t(std::hash<std::string>()(name))));
      const auto row = c.rig.queue(path);
      c.rig.db->call([&](DbContext& context) {
        context.execute("UPDATE upload_queue SET file_id = ? WHERE id = ?",
                        {DbValue(fileId), DbValue(row.id())}, {"upload_queue"});
      });
    };
    photo("shown", "f-shown");
    photo("unseen", "f-unseen");
    // A screen shows the first file: its waiting preview is in the cache under both kinds.
    const Bytes preview{1, 2, 3};
    cache->put("f-shown", ThumbKind::small, preview);
    cache->put("f-shown", ThumbKind::large, preview);
    auto worker = c.container->read(uploadWorkerProvider);
    c.finish(worker->drain());
    ASSERT_EQ(c.done(), 2);

    for (const auto& [kind, name] :
         {std::pair{ThumbKind::small, "thumb_s"}, std::pair{ThumbKind::large, "thumb_l"}}) {
      auto shown = cache->memoryHit("f-shown", kind);
      ASSERT_TRUE(shown) << name;
      EXPECT_EQ(*shown, headless ? preview : c.rig.storedThumbnail("f-shown", name)) << name;
      EXPECT_FALSE(cache->holds("f-unseen", kind)) << name << ": nobody asked for it";
    }
  }
}

TEST(UploadProviders, PacedViewsWaitWhileUploadsDrain) {
  ContainerRig c;
  c.queuePhoto("a");
  auto keep = c.container->listen(drainPaceProvider, [](const auto&) {});
  auto pace = c.container->read(drainPaceProvider);
  ASSERT_TRUE(pace);
  EXPECT_EQ(pace->delay(), 0s);
  auto worker = c.container->read(uploadWorkerProvider);
  std::atomic<int64_t> whileDraining = -1;
  auto watching = worker->onProgress([&](const UploadProgress& p) {
    if (p.draining) whileDraining = pace->delay().count();
  });
  int changes = 0;
  QObject::connect(pace.get(), &QueryPace::changes, [&] { ++changes; });
  c.finish(worker->drain());
  EXPECT_EQ(whileDraining, 60'000);
  EXPECT_TRUE(testing::spinUntil([&] { return changes == 1; }));
  EXPECT_EQ(pace->delay(), 0s);
}

TEST(UploadProviders, AHoldKeepsUploadsWaitingWithItsText) {
  ContainerRig c;
  c.queuePhoto("a");
  auto hold = c.container->read(uploadHoldProvider);
  hold->hold(kHomeMoveHold);
  auto worker = c.container->read(uploadWorkerProvider);
  c.finish(worker->drain());
  EXPECT_EQ(c.done(), 0);
  EXPECT_EQ(worker->progress().heldBy, kHomeMoveHold);
  hold->release(kHomeMoveHold);
  c.finish(worker->drain());
  EXPECT_EQ(c.done(), 1) << c.rig.row(1).status() << " " << c.rig.row(1).lastError().value_or("");
  EXPECT_FALSE(worker->progress().heldBy);
}

TEST(UploadProviders, TheStatusPausesAndResumesThroughTheWorker) {
  ContainerRig c;
  // A pause ends by itself once nothing waits: a held file keeps one waiting.
  c.queuePhoto("a");
  c.container->read(uploadHoldProvider)->hold(kHomeMoveHold);
  auto keep = c.container->listen(uploadStatusProvider, [](const auto&) {});
  auto notifier = c.container->read(uploadStatusProvider);
  ASSERT_TRUE(notifier->view().available);
  notifier->pause();
  EXPECT_TRUE(testing::spinUntil([&] { return sync::db::getKv(*c.rig.db, "uploadsPaused").has_value(); }));
  notifier->resume();
  EXPECT_TRUE(testing::spinUntil([&] { return !sync::db::getKv(*c.rig.db, "uploadsPaused").has_value(); }));
}

TEST(UploadProviders, StartUpResumesQueuedUploadsUnlessPaused) {
  ContainerRig c;
  c.queuePhoto("a");
  c.queuePhoto("b");
  // A row an earlier run left uploading goes back to pending first.
  c.rig.db->call([](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET status = 'uploading' WHERE id = 1", {});
  });
  c.rig.db->putKv("uploadsPaused", "1");
  bool finished = false;
  auto run = [&] {
    finished = false;
    resumeQueuedUploads(*c.container).then([&] { finished = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return finished; }, 60'000));
  };
  run();
  EXPECT_EQ(sync::db::queueCountByStatus(*c.rig.db, "pending"), 2);
  EXPECT_EQ(c.done(), 0);
  sync::db::deleteKv(*c.rig.db, "uploadsPaused");
  run();
  EXPECT_EQ(c.done(), 2);
}

TEST(UploadProviders, CancellingAnImportStopsItsRowInFlightAndRemovesItsRowsAndFiles) {
  storage::MemoryObjectStore memory;
  testing::GatedStore gated(memory);
  std::vector<bool> busy;
  int64_t finishedOperation = 0;
  CancellerListeners listeners;
  listeners.busyChanged = [&](bool now) { busy.push_back(now); };
  listeners.operationFinished = [&](const sync::db::UploadOperationRow& row) {
    finishedOperation = row.id();
  };
  ContainerRig c(&gated, {cancellerListenersProvider.overrideWithValue(listeners)});
  c.queuePhoto("a");
  auto operation = c.rig.db->call([](DbContext& context) {
    context.execute("INSERT INTO upload_operations (kind, name, created_ms) VALUES ('files', 'x', 1)", {});
    context.execute("UPDATE upload_queue SET operation_id = (SELECT MAX(id) FROM upload_operations)", {});
    return sync::db::convertInteger(context.select("SELECT MAX(id) FROM upload_operations", {}).at(0).at(0),
                                    "id");
  });

  auto worker = c.container->read(uploadWorkerProvider);
  auto drain = worker->drain();
  // The drain gathers its pipeline on this thread: the loop turns until the row's put is held.
  ASSERT_TRUE(testing::spinUntil([&] { return gated.held == 1; }, 60'000));
  auto keep = c.container->listen(uploadCancellerProvider, [](const auto&) {});
  auto canceller = c.container->read(uploadCancellerProvider);
  canceller->cancelOperation(operation, false);
  // The row's put ends only now; the worker lets go of it and the sweep removes what it left.
  gated.gate.open();
  c.finish(drain);
  const auto left = "SELECT COUNT(*) FROM upload_operations WHERE id = " + std::to_string(operation);
  ASSERT_TRUE(testing::spinUntil([&] { return !canceller->busy() && c.count(left) == 0; }, 60'000));
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM upload_queue"), 0);
  EXPECT_EQ(c.done(), 0);
  if (std::filesystem::exists(c.rig.tempDir)) {
    EXPECT_TRUE(std::filesystem::is_empty(c.rig.tempDir));
  }
  EXPECT_TRUE(testing::spinUntil([&] { return busy == std::vector<bool>{true, false}; }));
  EXPECT_EQ(finishedOperation, operation);
}

TEST(UploadProviders, PacedViewsWaitWhileALargeCatchUpRuns) {
  ContainerRig c;
  auto keep = c.container->listen(drainPaceProvider, [](const auto&) {});
  auto pace = c.container->read(drainPaceProvider);
  ASSERT_TRUE(pace);
  int changes = 0;
  QObject::connect(pace.get(), &QueryPace::changes, [&] { ++changes; });
  auto bulk = c.container->read(bulkPullProvider);
  bulk->setActive(true);
  EXPECT_EQ(pace->delay(), 60s);
  bulk->setActive(false);
  EXPECT_EQ(pace->delay(), 0s);
  EXPECT_TRUE(testing::spinUntil([&] { return changes >= 1; }));
}

// Unlocked from the start; the rig gives the keys and the index.
class UnlockedSession : public SessionNotifier {
 public:
  QCoro::Task<SessionState> build(Ref&) override { co_return Unlocked{}; }
};

TEST(UploadProviders, APreparerMadeForANewIndexWhileUnlockedIsStarted) {
  ContainerRig c(nullptr, {sessionProvider.overrideWith([] { return std::make_unique<UnlockedSession>(); })});
  c.rig.db->putKv("uploadsPaused", "1");  // the start-up's resume then leaves the queue alone
  auto keep = keepUploadStartup(*c.container);
  // The start-up's chain has reached its last steps.
  ASSERT_TRUE(testing::spinUntil([&] { return c.container->exists(uploadOperationsUpkeepProvider); }));
  auto first = c.container->read(pendingPreparerProvider);
  // The session binds another index without leaving Unlocked.
  c.container->notifier(indexBindingProvider)
      .set(IndexBinding{(c.rig.dir / "other.sqlite").string(), std::nullopt});
  auto second = c.container->read(pendingPreparerProvider);
  ASSERT_NE(second, first);
  c.queuePhoto("a");
  EXPECT_TRUE(testing::spinUntil([&] { return second->drainsRun() > 0 && second->idle(); }));
}

TEST(UploadProviders, TheLockStepShutsTheWorkerDownSoItUploadsNoMore) {
  ContainerRig c;
  c.queuePhoto("a");
  auto worker = c.container->read(uploadWorkerProvider);
  bool stopped = false;
  stopUploadWork(*c.container).then([&] { stopped = true; });
  ASSERT_TRUE(testing::spinUntil([&] { return stopped; }, 60'000));
  auto refused = worker->drain();
  EXPECT_EQ(refused.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(c.done(), 0);
  // Nothing was running to stop the preparer: none was made for it.
  EXPECT_FALSE(c.container->exists(pendingPreparerProvider));
}

TEST(UploadProviders, TheRootGivesTheDeviceStateOverTheHostsChannels) {
  ChannelRegistry registry;
  ContainerRig c(nullptr, uploadRootOverrides(&registry));
  EXPECT_TRUE(std::dynamic_pointer_cast<DeviceStateClient>(c.container->read(deviceStateProvider)));
  // Without the host's channels there is no device state to read.
  ContainerRig without(nullptr, uploadRootOverrides(nullptr));
  EXPECT_THROW(without.container->read(deviceStateProvider), StateError);
}

}  // namespace
}  // namespace ombrel
