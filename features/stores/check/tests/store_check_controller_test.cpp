// The store checks of this device in the container: a tick checks the first due store and keeps its
// result, a store is not due again before its interval, a running move or mirror pass holds ticks back,
// and stored results show for stores that load after the controller.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/async/worker.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/sync/leases/engine_lease.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::stores {
namespace {

using storage::StoreRecord;
using testing::finish;
using testing::Session;
using testing::sessionFolderConfig;

// Plays the move activity: a test flips `busy` to act out a running move, and soon() starts
// nothing but counts its calls.
struct ScriptedMoves final : MoveActivity {
  bool busy = false;
  int soonAsked = 0;
  bool running() const override { return busy; }
  void soon() override { ++soonAsked; }
};

// No id means that no mirror pass runs; a test sets a store's id to act out a pass on it.
struct ScriptedMirror final : MirrorActivity {
  std::optional<std::string> id;
  std::optional<std::string> runningId() const override { return id; }
};

// The session's overrides use the clock, the temp folder and both scripted activities, so these
// stand before it and outlive it. The gates also capture `this`, so an instance must stay where it
// was built.
struct Checks {
  ombrel::testing::FakeClock clock{1'800'000'000'000};
  ombrel::testing::TempDir support;
  std::shared_ptr<ScriptedMoves> moves = std::make_shared<ScriptedMoves>();
  std::shared_ptr<ScriptedMirror> mirror = std::make_shared<ScriptedMirror>();
  // The first gate always answers no. The second looks for a lease holder in the temp folder on
  // each call, so a lease taken in the middle of a test counts from the next tick.
  Session session{
      std::make_shared<storage::MemoryObjectStore>(),
      {storeCheckGatesProvider.overrideWithValue(StoreCheckGates{
           [] { return false; },
           [this] { return MoveLease(support.path(), "look").readHolder().has_value(); }, &clock}),
       moveActivityProvider.overrideWithValue(moves), mirrorActivityProvider.overrideWithValue(mirror)}};
  // Held as a member, so the provider has a listener for as long as the test runs.
  Subscription listening = session.container.listen(storeCheckProvider, [](const StoreCheckState&) {});
  StoreCheckController& controller() { return session.container.notifier(storeCheckProvider); }
  const StoreCheckState& state() { return session.container.read(storeCheckProvider); }
  void tick() { finish(controller().tick()); }
};

TEST(StoreCheckController, ATickChecksTheFirstDueStoreAndKeepsItsResultUntilItIsDueAgain) {
  Checks checks;
  checks.session.save(StoreRecord("st_1", "webdav", "Second", "library", sessionFolderConfig("second"), 10));
  // The home is an entry too, so one saved store makes two. The test waits for both, because a
  // tick before that could find no store to check.
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return checks.session.container.read(libraryStoresProvider).entries.size() == 2; }));

  checks.tick();
  ASSERT_EQ(checks.state().results.count("st_1"), 1u);
  auto first = checks.state().results.at("st_1");
  // The index holds no files, so every count is 0, yet a result with the check's time is kept.
  // Without it the store would count as never checked and be due at each tick.
  EXPECT_EQ(first, (StoreCheckResult{checks.clock.nowMs(), 0, 0, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(checks.state().runningId, std::nullopt);
  EXPECT_EQ(sync::db::getKv(*checks.session.db, "storeCheck/st_1"), first.toJson());
  EXPECT_EQ(checks.state().results.count("lib"), 0u);  // the home is never checked

  // 71 hours are 255,600,000 ms, short of the 259,200,000 of the interval. The further hour below
  // reaches it exactly, and the store is due from then on.
  checks.clock.advance(std::chrono::hours(71));
  checks.tick();
  EXPECT_EQ(checks.state().results.at("st_1").checkedMs, first.checkedMs);

  checks.clock.advance(std::chrono::hours(1));
  // From here the store is due, and each hold is tried with the others cleared, so an unchanged
  // check time can only come from that hold.
  checks.moves->busy = true;
  checks.tick();
  EXPECT_EQ(checks.state().results.at("st_1").checkedMs, first.checkedMs);
  checks.moves->busy = false;
  MoveLease engine(checks.support.path(), "service");
  ASSERT_TRUE(engine.take());
  // Shows that the gate's own way of looking, under another name in the same folder, finds this
  // holder before the tick relies on it.
  ASSERT_TRUE(MoveLease(checks.support.path(), "look").readHolder());
  checks.tick();
  EXPECT_EQ(checks.state().results.at("st_1").checkedMs, first.checkedMs);
  engine.release();
  checks.mirror->id = "st_1";
  checks.tick();
  EXPECT_EQ(checks.state().results.at("st_1").checkedMs, first.checkedMs);
  checks.mirror->id.reset();
  checks.tick();
  // The clock has not moved since the held ticks, so the holds kept the check back and not the
  // interval.
  EXPECT_EQ(checks.state().results.at("st_1").checkedMs, checks.clock.nowMs());

  // The home is not checked by hand either.
  finish(checks.controller().checkNow("lib"));
  EXPECT_EQ(checks.state().results.count("lib"), 0u);
}

TEST(StoreCheckController, StoredResultsLoadOnUnlockAndBadOnesAreIgnored) {
  Checks checks;
  checks.session.save(StoreRecord("st_1", "webdav", "Second", "library", sessionFolderConfig("second"), 10));
  checks.session.save(StoreRecord("st_2", "webdav", "Third", "library", sessionFolderConfig("third"), 11));
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return checks.session.container.read(libraryStoresProvider).entries.size() == 3; }));
  // A check time of 5 is far from the fake clock's, so this result can't be mistaken for one that
  // a new check made.
  StoreCheckResult kept{5, 2, 20, 0, 0, 0, std::nullopt};
  checks.session.db->putKv("storeCheck/st_1", kept.toJson());
  // Version 2 is not read, so "st_2" gets no result at all, not one with zeros.
  checks.session.db->putKv("storeCheck/st_2", R"({"v":2,"checkedMs":5})");
  // The rows went in after the controller was built, so the test asks for the load itself.
  finish(checks.controller().loadResults());
  EXPECT_EQ(checks.state().results.size(), 1u);
  EXPECT_EQ(checks.state().results.at("st_1"), kept);
}

// Stored results that their read gives before it is awaited, while the controller builds on unlock, stay
// in the state the build gives.
TEST(StoreCheckController, StoredResultsReadAtOnceAsTheControllerBuildsAreKept) {
  Checks checks;
  checks.session.save(StoreRecord("st_1", "webdav", "Second", "library", sessionFolderConfig("second"), 10));
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return checks.session.container.read(libraryStoresProvider).entries.size() == 2; }));
  StoreCheckResult kept{5, 2, 20, 0, 0, 0, std::nullopt};
  checks.session.db->putKv("storeCheck/st_1", kept.toJson());
  {
    // The guard lives only for the invalidation; the block ends it before the state is read below.
    WorkAnswersAtOnce atOnce;
    checks.session.container.invalidate(storeCheckProvider);
  }
  ASSERT_EQ(checks.state().results.size(), 1u);
  EXPECT_EQ(checks.state().results.at("st_1"), kept);
}

// The app keeps the controller from the unlock on, and the library's stores load after it: a store that
// shows up then shows the result of its last check.
TEST(StoreCheckController, AStoreThatShowsUpAfterTheBuildShowsItsStoredResult) {
  Checks checks;
  StoreCheckResult kept{5, 4, 8'000'000, 4, 4, 0, std::nullopt};
  checks.session.db->putKv("storeCheck/st_1", kept.toJson());
  // The row is there but its store is not, so nothing shows. This makes sure that the result seen
  // later comes with the store.
  ASSERT_TRUE(checks.state().results.empty());

  checks.session.save(StoreRecord("st_1", "webdav", "Second", "photos", sessionFolderConfig("second"), 10));
  // Neither a tick nor loadResults is called here: the arrival of the store alone has to bring its
  // result, at some later moment, hence the wait.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return checks.state().results.count("st_1") == 1; }))
      << "the stored result of the store that appeared";
  EXPECT_EQ(checks.state().results.at("st_1"), kept);
}

// The gate as the app builds it, bound to a real upload worker: a tick waits while a drain runs.
TEST(StoreCheckController, TicksWaitWhileTheUploadWorkerDrains) {
  // The worker's factory captures the rig by reference, so the rig is declared first and outlives
  // the worker.
  ombrel::testing::PipelineRig rig;
  auto worker = std::make_shared<QueueUploadWorker>(
      *rig.db,
      [&rig](UploadPipeline::OnProgress onProgress) {
        UploadPipeline::Options o;
        o.onProgress = std::move(onProgress);
        return std::shared_ptr<UploadPipeline>(rig.pipeline(std::move(o)));
      },
      QueueUploadWorker::Options{});
  auto moves = std::make_shared<ScriptedMoves>();
  // The gates provider is not overridden here, unlike in Checks, so the gate under test is the one
  // that asks the upload worker.
  Session session{
      std::make_shared<storage::MemoryObjectStore>(),
      {uploadWorkerProvider.overrideWithValue(worker), moveActivityProvider.overrideWithValue(moves),
       mirrorActivityProvider.overrideWithValue(std::make_shared<ScriptedMirror>())}};
  Subscription listening = session.container.listen(storeCheckProvider, [](const StoreCheckState&) {});
  auto& controller = session.container.notifier(storeCheckProvider);
  session.save(StoreRecord("st_1", "webdav", "Second", "library", sessionFolderConfig("second"), 10));
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return session.container.read(libraryStoresProvider).entries.size() == 2; }));

  // The drain holds in its keep-going test until released.
  std::promise<void> inDrain, release;
  auto released = release.get_future().share();
  bool told = false;
  // The drain may ask this more than once, and a second set_value would throw, hence `told`. The
  // answer false tells the drain not to go on.
  auto drain = worker->drain([&] {
    if (!told) {
      told = true;
      inDrain.set_value();
    }
    released.wait();
    return false;
  });
  // Without this wait the tick could come before the drain has begun and would then check the
  // store.
  inDrain.get_future().wait();
  ASSERT_TRUE(worker->progress().draining);
  finish(controller.tick());
  // A store with no result is due at once, so only the drain can have held this tick back.
  EXPECT_EQ(session.container.read(storeCheckProvider).results.count("st_1"), 0u);

  release.set_value();
  // The wait has a limit, so a drain that never ends fails the test and does not hang at this
  // line.
  ASSERT_EQ(drain.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_FALSE(worker->progress().draining);
  finish(controller.tick());
  EXPECT_EQ(session.container.read(storeCheckProvider).results.count("st_1"), 1u);
  worker->dispose();
}

}  // namespace
}  // namespace ombrel::stores
