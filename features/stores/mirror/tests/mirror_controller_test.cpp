// The mirror controller over an unlocked library with memory stores and real state files, on fake UI
// timers: a new mirror is mirrored at once, one that shows up later shows its saved state, what holds
// passes back, forced runs, the approval of held deletes, and the edits that refuse to run beside a pass.

#include "features/stores/mirror/mirror_controller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/providers/core_providers.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::stores::mirror_controller_test {
namespace {

using storage::MirrorState;
using storage::StoreRecord;
using testing::finish;
using testing::Session;
using testing::sessionFolderConfig;

const std::string kBundle = R"({"libraryId":"lib","generation":1})";

// Member order matters: the session's overrides point at the timers and read the fields above it
// through `this`, and the subscription needs the session's container. Destruction runs the other
// way round, so the subscription goes first and the timers last.
struct Mirrors {
  // Starts at the real time because the engine's clock is left null and falls back to the
  // system's: stamps from a pass and the fake time can then be compared.
  ombrel::testing::FakeUiTimers timers{SystemClock::instance().nowMs()};
  ombrel::testing::TempDir support;
  bool idle = true;
  std::optional<std::string> gate;
  std::vector<std::string> toasts;
  std::shared_ptr<storage::MemoryObjectStore> home = std::make_shared<storage::MemoryObjectStore>();
  // The lambdas read `idle` and `gate` when they are called, so a test can change either one
  // midway and the next check sees it.
  Session session{home,
                  {mirrorControllerDepsProvider.overrideWithValue(MirrorControllerDeps{
                       &timers, nullptr, [this] { return idle; }, [this] { return gate; }, support.path(),
                       [this](const std::string& text) { toasts.push_back(text); }}),
                   deviceIdProvider.overrideWithValue("dev-1")}};
  Subscription listening = session.container.listen(mirrorControllerProvider, [](const MirrorOverview&) {});

  Mirrors() {
    home->put("keys/bundle.v1", asBytes(kBundle));
    home->put("files/a/meta", asBytes("meta"));
    // The same bytes as the home's bundle, in the support folder handed to the controller.
    std::ofstream(support / "keys_bundle.v1") << kBundle;
  }
  MirrorController& controller() { return session.container.notifier(mirrorControllerProvider); }
  const MirrorOverview& state() { return session.container.read(mirrorControllerProvider); }
  void addMirror(const std::string& id) {
    // Counts on through all the tests in the process, so a reused id still gets a new name each
    // time: `full-1-c1` on the first call, `full-1-c2` on the next.
    static int hosts = 0;
    session.save(StoreRecord(id, "webdav", id, "library",
                             sessionFolderConfig(id + "-c" + std::to_string(++hosts)), 10, false));
    // The store list catches up some time after the save. Without this wait entry() could
    // dereference null. A failed assert here leaves only addMirror, not the test that called it.
    ASSERT_TRUE(ombrel::testing::spinUntil(
        [&] { return session.container.read(libraryStoresProvider).entryById(id) != nullptr; }));
  }
  StoreEntry entry(const std::string& id) {
    return *session.container.read(libraryStoresProvider).entryById(id);
  }
  // Reads the file on disk, not the published overview, so it shows what would survive a restart.
  MirrorState saved(const std::string& id) {
    return storage::FileMirrorStateStore(controller().statePath(id)).load();
  }
  // Also true for a completed pass that was only loaded from a saved state, so a test that seeds
  // one has to check for a newer stamp too. Waiting for running() to turn false lets the test go
  // on to edits that are refused during a pass.
  bool passed(const std::string& id) {
    auto found = state().states.find(id);
    return found != state().states.end() && found->second.lastCompleteMs.has_value() &&
           !controller().running();
  }
};

TEST(MirrorController, ANewMirrorIsMirroredAtOnceAndTheNextSweepLeavesItAlone) {
  Mirrors m;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.passed("full-1"); }));
  EXPECT_TRUE(m.entry("full-1").store->head("files/a/meta"));
  EXPECT_FALSE(m.state().runningId);
  const auto first = m.saved("full-1").lastFinishedMs;
  // Five minutes on, the sweep finds nothing due.
  m.timers.advance(std::chrono::milliseconds(kMirrorSweepMs));
  // Only 300,000 ms have gone by and a store is due after 1,800,000, so neither the timer nor this
  // direct call may start a pass; an unchanged finish stamp shows that.
  finish(m.controller().runDue());
  EXPECT_EQ(m.saved("full-1").lastFinishedMs, first);
}

// The library's stores load after the unlock: a mirror that shows up then shows what its earlier pass
// recorded, also when no pass is due or can run.
TEST(MirrorController, AMirrorThatShowsUpLaterShowsItsSavedState) {
  Mirrors m;
  // Busy uploads keep passes from running, so whatever shows up below must come from the saved
  // file.
  m.idle = false;
  MirrorState earlier;
  // One minute old, far below the 30 minutes that make a store due.
  earlier.lastFinishedMs = m.timers.nowMs() - 60'000;
  earlier.lastCompleteMs = earlier.lastFinishedMs;
  earlier.targetObjects = 128;
  // Written before the mirror exists, so the overview has no entry for it until the store list
  // changes.
  storage::FileMirrorStateStore(m.controller().statePath("full-1")).save(earlier);
  ASSERT_TRUE(m.state().states.empty());

  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.state().states.count("full-1") == 1; }))
      << "the saved state of the mirror that appeared";
  EXPECT_EQ(m.state().states.at("full-1").lastCompleteMs, earlier.lastCompleteMs);
  // The home holds just two objects, so 128 can be told apart from the result of a real pass.
  EXPECT_EQ(m.state().states.at("full-1").targetObjects, 128);
}

// A pass cut off part way (the app killed) is due at once, however recent the pass before it.
TEST(MirrorController, APassCutOffPartWayIsDueAtOnce) {
  Mirrors m;
  MirrorState earlier;
  earlier.lastFinishedMs = m.timers.nowMs() - 60'000;
  earlier.lastCompleteMs = earlier.lastFinishedMs;
  // The start, 30 seconds ago, is later than the finish, 60 seconds ago: that pass never ended.
  // Going by the finish alone, the store would not be due for another 29 minutes.
  earlier.lastStartedMs = m.timers.nowMs() - 30'000;
  storage::FileMirrorStateStore(m.controller().statePath("full-1")).save(earlier);
  m.addMirror("full-1");
  // passed() alone could be satisfied by the seeded state, so the wait also asks for a completion
  // newer than the seeded one.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return m.passed("full-1") && m.state().states.at("full-1").lastCompleteMs > earlier.lastCompleteMs;
  }));
  EXPECT_TRUE(m.entry("full-1").store->head("files/a/meta"));
  EXPECT_FALSE(storage::cutOff(m.saved("full-1")));
}

TEST(MirrorController, BusyUploadsAndTheGateHoldPassesBackButAForcedRunGoesPastUploads) {
  Mirrors m;
  m.idle = false;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.state().waitingForUploads; }));
  // The mirror may or may not have an entry by now; either way no pass may have completed.
  EXPECT_TRUE(m.state().states.empty() || !m.state().states.begin()->second.lastCompleteMs);

  // `force` is true while `idle` is still false, so this run has to go past the busy uploads.
  finish(m.controller().runMirrors({m.entry("full-1")}, true));
  EXPECT_TRUE(m.passed("full-1"));

  m.gate = "Waiting for Wi-Fi";
  // A new object in the home makes a copy visible: if the gate failed to stop the forced run, it
  // would turn up in the mirror.
  m.home->put("files/b/meta", asBytes("meta"));
  finish(m.controller().runMirrors({m.entry("full-1")}, true));
  EXPECT_EQ(m.state().hold, "Waiting for Wi-Fi");
  EXPECT_FALSE(m.entry("full-1").store->head("files/b/meta"));
}

TEST(MirrorController, HeldDeletesAreLetGoOnlyForAHoldTheUserMayLift) {
  Mirrors m;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.passed("full-1"); }));
  storage::FileMirrorStateStore file(m.controller().statePath("full-1"));
  MirrorState held = m.saved("full-1");
  // A hold for an empty primary is not the user's to lift, so the call must leave the approved
  // count at 0 although 7 deletes are held.
  held.hold = storage::DeleteHold::primaryEmpty;
  held.heldDeletes = 7;
  file.save(held);
  finish(m.controller().allowHeldDeletes("full-1"));
  EXPECT_EQ(m.saved("full-1").approvedDeletes, 0);

  // The same 7 deletes under a hold that may be lifted: the approval records both the number and
  // the kind of hold it was given for.
  held.hold = storage::DeleteHold::tooMany;
  file.save(held);
  finish(m.controller().allowHeldDeletes("full-1"));
  EXPECT_EQ(m.saved("full-1").approvedDeletes, 7);
  EXPECT_EQ(m.saved("full-1").approvedHold, storage::DeleteHold::tooMany);
  EXPECT_TRUE(m.toasts.empty());

  // A state that cannot be read: a warning and the toast.
  std::filesystem::remove(file.path());
  // A folder in the file's place makes loading the state fail.
  std::filesystem::create_directories(file.path());
  finish(m.controller().allowHeldDeletes("full-1"));
  // Exactly one toast: the refused approval and the granted one before it added none.
  EXPECT_EQ(m.toasts, std::vector<std::string>{kHeldDeletesFailed});
}

TEST(MirrorController, ResettingAPlaceKeepsTheBaselineAndForgettingDropsTheState) {
  Mirrors m;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.passed("full-1"); }));
  auto entry = m.entry("full-1");
  storage::FileMirrorStateStore file(m.controller().statePath("full-1"));
  MirrorState old = m.saved("full-1");
  // The high-water mark and the source tails are the baseline a reset must keep; the conflicts and
  // the multipart progress set below must go.
  old.highWaterFileObjects = 42;
  old.sourceTails = {{"dev-9", 3}};
  old.conflicts = 5;
  // A real upload is opened in the store, so the test can tell whether the reset ends it there as
  // well as dropping it from the state file.
  const std::string uploadId = entry.store->createMultipartUpload("files/v/video");
  old.multipart["files/v/video"] = storage::MultipartProgress{uploadId, 10, 5, std::nullopt, {}, 0};
  file.save(old);
  // The record is saved unchanged, so the differences checked below come from the reset flag.
  finish(m.controller().saveRecord(entry, *entry.record, true));
  MirrorState reset = m.saved("full-1");
  EXPECT_EQ(reset.highWaterFileObjects, 42);
  EXPECT_EQ(reset.sourceTails, old.sourceTails);
  EXPECT_EQ(reset.conflicts, 0);
  EXPECT_TRUE(reset.multipart.empty());
  // Listing open uploads belongs to PublicAccess rather than ObjectStore, hence the cast.
  auto* lister = dynamic_cast<storage::PublicAccess*>(entry.store.get());
  ASSERT_TRUE(lister);
  EXPECT_TRUE(lister->listMultipartUploads("files/").empty());

  finish(m.controller().forget(entry));
  EXPECT_FALSE(std::filesystem::exists(file.path()));

  // The moves drop a store that held everything through the activity the store checks also read.
  file.save(old);
  m.session.container.read(mirrorActivityProvider)->forget("full-1");
  // The activity's forget returns nothing to await, so the test polls for the file to vanish.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !std::filesystem::exists(file.path()); }));
}

TEST(MirrorController, CopyToWaitsForARunningPassThenRunsItsOwn) {
  Mirrors m;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.passed("full-1"); }));
  bool sweepDone = false;
  // Kept in a named variable because the coroutine reaches its captures through the lambda object
  // after it resumes; a temporary would be gone by then.
  auto sweeping = [&]() -> QCoro::Task<> {
    co_await m.controller().runMirrors({m.entry("full-1")}, true);
    sweepDone = true;
  };
  auto sweep = sweeping();
  // The task runs up to its first suspension as soon as it is called, so the run already holds on
  // here.
  ASSERT_TRUE(m.controller().running());
  // The outer optional says whether copyTo has returned, the inner one whether a copy was made.
  std::optional<std::optional<storage::MirrorOutcome>> result;
  auto copying = [&]() -> QCoro::Task<> {
    result = co_await m.controller().copyTo(m.entry("full-1"), [] { return true; });
  };
  auto copy = copying();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return sweepDone; }));
  EXPECT_FALSE(result);  // still waiting for its next round
  // Added after the sweep has ended, so only the copy's own pass can bring it to the mirror.
  m.home->put("files/c/meta", asBytes("meta"));
  // The copy waits on the fake timers and does not resume until they are moved on.
  m.timers.advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, storage::MirrorOutcome::complete);
  EXPECT_TRUE(m.entry("full-1").store->head("files/c/meta"));

  // A caller that no longer wants the copy gets none.
  auto stopped = [&]() -> QCoro::Task<> {
    result = co_await m.controller().copyTo(m.entry("full-1"), [] { return false; });
  };
  // Cleared first, or the wait below would end at once on the earlier result.
  result.reset();
  auto none = stopped();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST(MirrorController, EditsRefuseToRunBesideAPass) {
  Mirrors m;
  m.addMirror("full-1");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return m.passed("full-1"); }));
  bool done = false;
  auto sweeping = [&]() -> QCoro::Task<> {
    co_await m.controller().runMirrors({m.entry("full-1")}, true);
    done = true;
  };
  auto sweep = sweeping();
  auto entry = m.entry("full-1");
  // finish() passes on what the task throws. The sweep started above has not ended yet, so both
  // edits meet a running pass.
  EXPECT_THROW(finish(m.controller().saveRecord(entry, *entry.record, false)), StateError);
  EXPECT_THROW(finish(m.controller().forget(entry)), StateError);
  // The sweep writes to `done` and uses `m`, so it has to end before they go out of scope.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return done; }));
  EXPECT_TRUE(std::filesystem::exists(m.controller().statePath("full-1")));
}

}  // namespace
}  // namespace ombrel::stores::mirror_controller_test
