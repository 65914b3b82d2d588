// The upload side under a real session: what an unlock starts, what a finished upload pushes to the home
// store, and what the session learns of the uploads when it locks or signs out.
#include <gtest/gtest.h>

#include <future>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "features/upload/providers/upload_root_overrides.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;
using testing::await;
using testing::Device;
using testing::kPassphrase;

// A device whose container has the app root's upload wiring, with a library created and unlocked.
struct UploadDevice {
  UploadDevice() {
    device.extraOverrides = uploadRootOverrides(nullptr);
    device.restart();
    device.start();
    await(device.session().create(testing::memoryHome(), kPassphrase));
  }

  ProviderContainer& container() { return device.container(); }
  std::shared_ptr<sync::db::LibraryDb> db() { return container().read(databaseProvider); }

  // A dropped photo queued in the device's own album; gives its row id.
  int64_t queuePhoto(const std::string& name) {
    auto writer = await(container().future(opWriterProvider));
    auto keys = container().read(libraryKeysProvider);
    std::string deviceId = await(container().future(deviceIdProvider));
    auto collection =
        ensureSourceCollection(*db(), deviceId, *keys, "Dropped", "drop:test", *writer, "album");
    auto path = device.support() / "drop_inbox" / name / "IMG.jpg";
    testing::writeFile(path, testing::testJpeg(64, 48, uint32_t(std::hash<std::string>()(name))));
    SourceCandidate candidate;
    candidate.sourceId = path.string();
    candidate.displayName = "IMG.jpg";
    enqueueUploads(*db(), {candidate}, collection, std::nullopt, "staged_file", std::set<std::string>{},
                   SystemClock::instance().nowMs());
    return sync::db::queueRowForSource(*db(), "staged_file", path.string())->id();
  }
  int64_t count(const std::string& sql) {
    return db()->call([&](DbContext& context) {
      return sync::db::convertInteger(context.select(sql, {}).at(0).at(0), "n");
    });
  }
  int64_t unsentOps() { return count("SELECT COUNT(*) FROM outbox WHERE uploaded_seq IS NULL"); }
  int64_t batchesInStore() {
    auto store = container().read(objectStoreProvider);
    return int64_t(store->list("ops/").objects.size());
  }
  void finish(std::shared_future<void> drain) {
    ASSERT_TRUE(testing::spinUntil([&] { return drain.wait_for(0s) == std::future_status::ready; }, 60'000));
    drain.get();
  }

  Device device;
};

TEST(UploadSession, AFinishedUploadIsPushedToTheHomeStoreWhenTheDrainEnds) {
  UploadDevice d;
  d.queuePhoto("a");
  const int64_t before = d.batchesInStore();
  ASSERT_GT(d.unsentOps(), 0);

  auto worker = d.container().read(uploadWorkerProvider);
  d.finish(worker->drain());
  EXPECT_EQ(sync::db::queueCountByStatus(*d.db(), "done"), 1);
  // The drain's end flushes the pacer: one push of everything the upload recorded.
  ASSERT_TRUE(testing::spinUntil([&] { return d.unsentOps() == 0; }, 60'000));
  EXPECT_GT(d.batchesInStore(), before);
  EXPECT_EQ(
      d.count("SELECT COUNT(*) FROM outbox o JOIN files f ON json_extract(o.op_json, '$.fileId') = f.id"),
      d.count("SELECT COUNT(*) FROM outbox o JOIN files f ON json_extract(o.op_json, '$.fileId') = f.id "
              "WHERE o.uploaded_seq IS NOT NULL"));
}

TEST(UploadSession, UnlockingStartsThePreparerFinishesCancelledImportsAndResumesTheQueue) {
  UploadDevice d;
  const int64_t queued = d.queuePhoto("a");
  const int64_t dropped = d.queuePhoto("b");
  // An import cancelled before the lock whose row the sweep had not taken yet.
  auto cancelled = d.db()->call([&](DbContext& context) {
    context.execute(
        "INSERT INTO upload_operations (kind, name, created_ms, cancelled_ms) "
        "VALUES ('files', 'x', 1, 2)",
        {});
    auto id = sync::db::convertInteger(
        context.select("SELECT MAX(id) FROM upload_operations", {}).at(0).at(0), "id");
    context.execute("UPDATE upload_queue SET operation_id = " + std::to_string(id) +
                        " WHERE id = " + std::to_string(dropped),
                    {});
    return id;
  });
  await(d.device.session().lock());
  EXPECT_FALSE(d.container().exists(pendingPreparerProvider));

  auto startup = keepUploadStartup(d.container());
  await(d.device.session().unlock(std::nullopt, kPassphrase));

  ASSERT_TRUE(testing::spinUntil([&] { return sync::db::queueCountByStatus(*d.db(), "done") == 1; }, 60'000));
  EXPECT_EQ(d.device.kind(), SessionStateKind::Unlocked);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM upload_queue WHERE id = " + std::to_string(queued) +
                    " AND status = 'done'"),
            1);
  // The cancelled import's row and the operation itself go; the preparer and the upkeep run.
  ASSERT_TRUE(testing::spinUntil(
      [&] {
        return d.count("SELECT COUNT(*) FROM upload_queue WHERE id = " + std::to_string(dropped)) == 0 &&
               d.count("SELECT COUNT(*) FROM upload_operations WHERE id = " + std::to_string(cancelled)) == 0;
      },
      60'000));
  ASSERT_TRUE(d.container().exists(pendingPreparerProvider));
  EXPECT_TRUE(
      testing::spinUntil([&] { return d.container().read(pendingPreparerProvider)->drainsRun() > 0; }));
  EXPECT_TRUE(d.container().exists(uploadOperationsUpkeepProvider));
  EXPECT_TRUE(d.container().exists(uploadCancellerProvider));
}

TEST(UploadSession, ALockNotesWhetherUploadsWait) {
  UploadDevice d;
  // Nothing queued: the lock notes no waiting work.
  await(d.device.session().lock(true));
  EXPECT_FALSE(std::get<Locked>(d.device.state()).workWaiting);
  await(d.device.session().unlock(std::nullopt, kPassphrase));

  // A row held back by the home move: the worker counts it as pending.
  d.queuePhoto("a");
  d.container().read(uploadHoldProvider)->hold(kHomeMoveHold);
  auto worker = d.container().read(uploadWorkerProvider);
  d.finish(worker->drain());
  ASSERT_EQ(worker->progress().pending, 1);
  await(d.device.session().lock(true));
  EXPECT_TRUE(std::get<Locked>(d.device.state()).workWaiting);
}

TEST(UploadSession, SigningOutPushesUnsentOperationsFirst) {
  UploadDevice d;
  d.queuePhoto("a");
  auto worker = d.container().read(uploadWorkerProvider);
  worker->pause();
  d.finish(worker->drain());
  worker->resume();
  // Queued uploads that never went keep the device signed in.
  EXPECT_TRUE(testing::failsWith<UnsentWork>(d.device.session().signOut()));
  EXPECT_EQ(d.unsentOps(), 0);
  EXPECT_EQ(d.device.kind(), SessionStateKind::Unlocked);

  d.finish(worker->drain());
  ASSERT_TRUE(testing::spinUntil([&] { return d.unsentOps() == 0; }, 60'000));
  // An operation recorded after the last push goes out with the sign-out's own push.
  auto writer = await(d.container().future(opWriterProvider));
  writer->addFile("f-late", "", Json::object(), "", 10, 1, 1);
  ASSERT_EQ(d.unsentOps(), 1);
  auto store = d.container().read(objectStoreProvider);
  const size_t before = store->list("ops/").objects.size();
  await(d.device.session().signOut());
  EXPECT_EQ(d.device.kind(), SessionStateKind::NeedsSetup);
  EXPECT_GT(store->list("ops/").objects.size(), before);
}

}  // namespace
}  // namespace ombrel
