#include "features/duplicates/scan/near_scan_providers.h"

#include "core/async/orderly_end.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttle_clock.h"
#include "features/duplicates/scan/tests/near_scan_rig.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/contracts/face_scan.h"
#include "features/sync/rules/sync_status.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/scan/scan_schedule.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::duplicates::scan_test {

struct StillFaceScanner final : FaceScanner {
  FaceScanStatus status() const override { return {}; }
};

// The providers over a real index: the scanner starts, fills the face scan's hooks, and lets go of them.
TEST(NearScanProviders, TheScannerRunsWithTheFaceScanHooksUntilDisposed) {
  ScanRig scan;
  VipsPictures pictures;
  scan.file("p", 1);
  scan.thumb("p", readAll(pictures.scene("p", 4)));
  auto bucket = std::make_shared<GatedBucket>(*scan.bucket);
  auto faces = std::make_shared<StillFaceScanner>();
  testing::FakeClock clock;
  auto power = std::make_shared<MacPower>(clock, [] { return PowerAnswer{}; });
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      faceScannerProvider.overrideWithValue(std::static_pointer_cast<FaceScanner>(faces)),
      uploadWorkerProvider.overrideWithValue(std::shared_ptr<QueueUploadWorker>()),
      syncServiceProvider.overrideWithValue(std::shared_ptr<AppSyncService>()),
      databaseProvider.overrideWithValue(scan.db),
      objectStoreProvider.overrideWithValue(std::static_pointer_cast<storage::ObjectStore>(bucket)),
      cryptoBridgeProvider.overrideWithValue(scan.crypto),
      thumbCacheProvider.overrideWithValue(scan.cache),
      macPowerProvider.overrideWithValue(power),
  });
  auto scanner = container->read(nearScannerProvider);
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->running());
  EXPECT_EQ(container->read(nearScanWaitingProvider), std::nullopt);
  ASSERT_TRUE(faces->printHooks().wantsPrint);
  ASSERT_TRUE(testing::spinUntil([&] { return scan.row("p").has_value(); }));
  // The scanner itself would get to "q" too, and once it has, the face scan has nothing to give: it waits on
  // the bucket while the hook is asked.
  {
    std::lock_guard lock(bucket->mutex);
    bucket->hold = true;
  }
  scan.file("q", 2);
  EXPECT_TRUE(QCoro::waitFor(faces->printHooks().wantsPrint("q")));
  bucket->release();

  container.reset();
  EXPECT_FALSE(faces->printHooks().wantsPrint);
  EXPECT_TRUE(testing::spinUntil([&] { return !scanner->running(); }));
}

// The container goes while a print waits on the bucket: the program's end still brings the scan back, so
// no frame is left holding the index and the bucket when the process exits.
TEST(NearScanProviders, APrintStillOutWhenTheContainerGoesComesBackAtTheProgramsEnd) {
  ScanRig scan;
  VipsPictures pictures;
  scan.file("p", 1);
  scan.thumb("p", readAll(pictures.scene("p", 4)));
  auto bucket = std::make_shared<GatedBucket>(*scan.bucket);
  bucket->hold = true;
  testing::FakeClock clock;
  auto power = std::make_shared<MacPower>(clock, [] { return PowerAnswer{}; });
  auto container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      faceScannerProvider.overrideWithValue(
          std::static_pointer_cast<FaceScanner>(std::make_shared<StillFaceScanner>())),
      uploadWorkerProvider.overrideWithValue(std::shared_ptr<QueueUploadWorker>()),
      syncServiceProvider.overrideWithValue(std::shared_ptr<AppSyncService>()),
      databaseProvider.overrideWithValue(scan.db),
      objectStoreProvider.overrideWithValue(std::static_pointer_cast<storage::ObjectStore>(bucket)),
      cryptoBridgeProvider.overrideWithValue(scan.crypto),
      thumbCacheProvider.overrideWithValue(scan.cache),
      macPowerProvider.overrideWithValue(power),
  });
  auto scanner = container->read(nearScannerProvider);
  ASSERT_TRUE(scanner);
  ASSERT_TRUE(testing::spinUntil([&] {
    std::lock_guard lock(bucket->mutex);
    return bucket->held;
  }));
  RunningWork work = scanner->work();
  container.reset();
  EXPECT_TRUE(work.running());
  bucket->release();
  EXPECT_TRUE(awaitEndingWork(std::chrono::seconds(10)));
  EXPECT_FALSE(work.running());
  EXPECT_FALSE(scanner->running());
  EXPECT_EQ(scan.row("p"), std::nullopt);
}

// The background rows' view: reading it starts the scan, which then shows its counts and no wait.
TEST(NearScanProviders, TheRowsViewStartsTheScanAndShowsItsCounts) {
  ScanRig scan;
  VipsPictures pictures;
  scan.file("p", 1);
  scan.thumb("p", readAll(pictures.scene("p", 4)));
  testing::FakeClock clock;
  auto power = std::make_shared<MacPower>(clock, [] { return PowerAnswer{}; });
  // The counts follow the scan's row after their cool-down, which passes as it is waited on.
  testing::FakeClock coolDowns;
  std::vector<ProviderOverride> list{
      faceScannerProvider.overrideWithValue(
          std::static_pointer_cast<FaceScanner>(std::make_shared<StillFaceScanner>())),
      throttleClockProvider.overrideWithValue(&coolDowns),
      uploadWorkerProvider.overrideWithValue(std::shared_ptr<QueueUploadWorker>()),
      syncServiceProvider.overrideWithValue(std::shared_ptr<AppSyncService>()),
      databaseProvider.overrideWithValue(scan.db),
      objectStoreProvider.overrideWithValue(std::static_pointer_cast<storage::ObjectStore>(scan.bucket)),
      cryptoBridgeProvider.overrideWithValue(scan.crypto),
      thumbCacheProvider.overrideWithValue(scan.cache),
      macPowerProvider.overrideWithValue(power),
      drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
  };
  for (auto& each : nearScanRootOverrides())
    list.push_back(std::move(each));
  auto container = std::make_unique<ProviderContainer>(std::move(list));
  auto work = container->read(nearScanWorkProvider);
  ASSERT_TRUE(work);
  auto scanner = container->read(nearScannerProvider);
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(scanner->running());
  ASSERT_TRUE(testing::spinUntil([&] {
    auto counts = work->snapshot().counts;
    return counts && counts->done == 1;
  }));
  EXPECT_EQ(work->snapshot().counts, (ScanCounts{1, 1, 0}));
  EXPECT_EQ(work->snapshot().waitText, std::nullopt);
  work.reset();
  container.reset();
  EXPECT_TRUE(testing::spinUntil([&] { return !scanner->running(); }));
}

// No face scan, or the stand-in of a library that is not open (whose database cannot be had): no near
// scanner, and nothing for the log, which every start of the app used to warn about.
TEST(NearScanProviders, NoFaceScannerNoNearScanner) {
  configureLogging();
  const std::pair<const char*, std::shared_ptr<FaceScanner>> cases[] = {{"none", nullptr},
                                                                        {"stand-in", idleFaceScanner()}};
  for (const auto& [name, faces] : cases) {
    Log::buffer().clear();
    ProviderContainer container{{faceScannerProvider.overrideWithValue(faces)}};
    EXPECT_EQ(container.read(nearScannerProvider), nullptr) << name;
    EXPECT_EQ(container.read(nearScanWaitingProvider), std::nullopt) << name;
    for (const auto& entry : Log::buffer().entries())
      EXPECT_LT(entry.level.value, Level::warning.value) << name << ": " << entry.message;
  }
}

// The counts of the index as the stream first gives them: failure rows count as done.
TEST(NearScanProviders, CountsFollowTheIndex) {
  ScanRig scan;
  scan.file("a", 1);
  scan.file("b", 2);
  storeNearFailure(*scan.db, "a");
  ProviderContainer container{{databaseProvider.overrideWithValue(scan.db),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};
  std::vector<NearScanCounts> seen;
  auto subscription = container.listen(
      nearScanCountsProvider,
      [&](const AsyncValue<NearScanCounts>& value) {
        if (value.hasData()) seen.push_back(*value.value());
      },
      true);
  ASSERT_TRUE(testing::spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back(), (NearScanCounts{1, 2}));
}

TEST(NearScanProviders, OnlyAFinishedRoundThatAppliedOperationsClearsTheSkippedFiles) {
  SyncStatus ended;
  ended.lastOpsApplied = 3;
  EXPECT_TRUE(syncRoundMayBringKeys(true, ended));
  EXPECT_FALSE(syncRoundMayBringKeys(false, ended));
  SyncStatus empty;
  EXPECT_FALSE(syncRoundMayBringKeys(true, empty));
  SyncStatus running = ended;
  running.syncing = true;
  EXPECT_FALSE(syncRoundMayBringKeys(true, running));
}

}  // namespace ombrel::duplicates::scan_test
