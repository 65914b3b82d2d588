#include "features/library/providers/pack_providers.h"

#include <gtest/gtest.h>

#include "core/home_store/home_store.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/new_pack.h"
#include "features/people/contracts/face_scan.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// Stands in for the session: while locked the library's crypto cannot be had.
class LockSwitch final : public Notifier<bool> {
 public:
  bool build(Ref&) override { return false; }
  void set(bool locked) { setState(locked); }
};
const NotifierProvider<LockSwitch> lockedProvider("lockedProvider");

// The system clock, but the pauses between fetches pass at once: 150 files in batches of four would
// otherwise wait almost four seconds. The idle pause between cycles still waits until the job stops.
class NoFetchPauses final : public Clock {
 public:
  int64_t nowMs() const override { return SystemClock::instance().nowMs(); }
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken* cancel) override {
    if (duration <= std::chrono::milliseconds(library::kPackFetchPauseMs))
      return cancel && cancel->isCancelled();
    return SystemClock::instance().sleepFor(duration, cancel);
  }
};

class PackJobProviderTest : public ::testing::Test {
 protected:
  std::vector<ProviderOverride> overrides() {
    return {
        databaseProvider.overrideWithValue(
            std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {})),
        objectStoreProvider.overrideWithValue(std::shared_ptr<storage::ObjectStore>(&store, [](auto*) {})),
        syncCryptoProvider.overrideWith([this](Ref& ref) -> std::shared_ptr<sync::SyncCrypto> {
          if (ref.watch(lockedProvider)) throw LibraryLocked();
          return std::shared_ptr<sync::SyncCrypto>(&crypto, [](auto*) {});
        }),
        uploadWorkerProvider.overrideWith(
            [](Ref&) -> std::shared_ptr<QueueUploadWorker> { throw std::runtime_error("no uploads here"); }),
        packJobClockProvider.overrideWithValue(&clock),
    };
  }
  void addFiles(int count) {
    for (int i = 0; i < count; ++i) {
      std::string id = "f" + std::to_string(i);
      sync::db::fixtures::addFile(index, id);
      store.put("files/" + id + "/thumb_s", Bytes(16, 1));
    }
  }
  size_t packs() { return store.list("thumbs/packs/", {}).objects.size(); }
  // The library's store is known once the session read its home (the store itself is the test's).
  static void setHome(ProviderContainer& container) {
    container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, Json::object(), "Home"));
  }

  NoFetchPauses clock;  // outlives the jobs, which end before the test does
  sync::db::fixtures::TestIndex index;
  storage::MemoryObjectStore store;
  sync::fakes::FakeSyncCrypto crypto;
};

TEST_F(PackJobProviderTest, TheUnlockedLibrarysJobPacksOnItsThreadAndStopsOnLock) {
  addFiles(150);
  ProviderContainer container(overrides());
  std::shared_ptr<PackJobThread> followed;
  auto kept = container.listen(
      thumbPackJobProvider, [&followed](const std::shared_ptr<PackJobThread>& job) { followed = job; }, true);
  // No library's store yet (a first start, or the session still reading it): no job, and it starts once
  // the store is there.
  EXPECT_EQ(followed, nullptr);
  setHome(container);
  EXPECT_NE(followed, nullptr);
  auto running = container.read(thumbPackJobProvider);
  EXPECT_EQ(running, followed);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(spinUntil([&] { return packs() == 1; }));
  EXPECT_TRUE(spinUntil([&] { return container.read(thumbPackMapProvider)->fileCount() == 150; }));

  container.notifier(lockedProvider).set(true);
  EXPECT_EQ(container.read(thumbPackJobProvider), nullptr);
  // It was idling: the stop ends its pause at once.
  EXPECT_TRUE(spinUntil([&] { return running->finished(); }));

  container.notifier(lockedProvider).set(false);
  auto again = container.read(thumbPackJobProvider);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, running);
  // Ended before the index and the store of the test go.
  again->stop();
  EXPECT_TRUE(spinUntil([&] { return again->finished(); }));
}

TEST_F(PackJobProviderTest, WithoutAFaceScannerThereIsNoJob) {
  auto list = overrides();
  list.push_back(faceScannerProvider.overrideWithValue(nullptr));
  ProviderContainer container(std::move(list));
  setHome(container);
  EXPECT_EQ(container.read(thumbPackJobProvider), nullptr);
}

TEST(PackWaitReason, UploadsComeFirstThenTheFaceScanAndItsCharger) {
  struct Case {
    bool draining;
    FaceScanStatus scan;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {false, {}, std::nullopt},
      {true, {FaceScanPhase::scanning, ""}, "Waiting for uploads to finish"},
      {false, {FaceScanPhase::starting, ""}, "Waiting for the face scan"},
      {false, {FaceScanPhase::scanning, ""}, "Waiting for the face scan"},
      {false, {FaceScanPhase::paused, "Waiting for the charger"}, "Waiting for the charger"},
      {false, {FaceScanPhase::paused, "Paused"}, std::nullopt},
      {false, {FaceScanPhase::idle, ""}, std::nullopt},
  };
  for (const auto& each : cases)
    EXPECT_EQ(packWaitReason(each.draining, each.scan), each.reason) << each.scan.text;
}

}  // namespace
}  // namespace ombrel
