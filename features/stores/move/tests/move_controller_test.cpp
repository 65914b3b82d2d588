// The move controller in a service container over a real encrypted index, memory stores and a real lease
// file, on fake UI timers: runs and what holds them back, the retry after another engine's run, what is
// left per store, the clean-up of emptied stores, and the stores' colours.

#include "features/stores/move/move_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/stores/move/tests/token_clock.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::stores {
namespace {

using storage::StoreRecord;
using testing::finish;
using testing::Session;
using testing::sessionFolderConfig;

struct MirrorPass final : MirrorActivity {
  std::optional<std::string> id;
  std::vector<std::string> forgotten;
  std::optional<std::string> runningId() const override { return id; }
  void forget(const std::string& storeId) override { forgotten.push_back(storeId); }
};

// Near the real time: the lease file's age is its modification time against this clock.
const int64_t kMovesStart = SystemClock::instance().nowMs();

struct Moves {
  ombrel::testing::FakeUiTimers timers{kMovesStart};
  rigs::TokenClock clock{kMovesStart};
  ombrel::testing::TempDir support;
  std::shared_ptr<std::atomic<bool>> idle = std::make_shared<std::atomic<bool>>(true);
  std::optional<std::string> gate;
  std::shared_ptr<MirrorPass> mirror = std::make_shared<MirrorPass>();
  crypto::GuardedKey albumKey = crypto::GuardedKey::random();
  Session session{
      std::make_shared<storage::MemoryObjectStore>(),
      {moveControllerDepsProvider.overrideWithValue(MoveControllerDeps{
           &timers, &clock, [idle = idle] { return idle->load(); }, [this] { return gate; }, support.path()}),
       mirrorActivityProvider.overrideWithValue(mirror), deviceIdProvider.overrideWithValue("dev-1")}};
  Subscription listening = session.container.listen(moveControllerProvider, [](const MoveOverview&) {});

  Moves() { rigs::writeRigAlbum(*session.writer, *session.crypto, *session.keys, albumKey); }
  // A run, clean-up or colour pass still under way reads the index, clock and timers above: let it end
  // first.
  ~Moves() {
    EXPECT_TRUE(
        ombrel::testing::spinUntil([&] { return !controller().busy() && !controller().writingColours(); }));
  }
  MoveController& controller() { return session.container.notifier(moveControllerProvider); }
  // A clean-up or colour pass asked for while another is under way does nothing: the direct calls below
  // come once the controller's own have ended.
  void settled() {
    EXPECT_TRUE(
        ombrel::testing::spinUntil([&] { return !controller().busy() && !controller().writingColours(); }));
  }
  const MoveOverview& state() { return session.container.read(moveControllerProvider); }
  LibraryStores stores() { return session.container.read(libraryStoresProvider); }
  void addStore(const std::string& id, bool leaving = false, const std::string& role = "photos") {
    // Memory stores live as long as the process: a host of this test's own.
    static int hosts = 0;
    const std::string host = id + "-" + std::to_string(++hosts);
    session.save(StoreRecord(id, "webdav", id, role, sessionFolderConfig(host), 10, leaving));
    const size_t before = stores().entries.size();
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return stores().entryById(id) != nullptr; })) << before;
  }
  // A file kept in `rule` by its own rule, its original in the home.
  void ruled(const std::string& id, const std::string& rule) {
    stores().entries.front().store->put(
        "files/" + id + "/original",
        rigs::addRigOriginal(*session.writer, *session.crypto, session.index, albumKey, id));
    session.index.exec(
        "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('file', ?, ?, 'h')",
        {sync::db::DbValue(id), sync::db::DbValue(rule)});
  }
  std::optional<storage::MoveReport> run(bool force = false) {
    std::optional<storage::MoveReport> report;
    finish([](MoveController& c, bool force, std::optional<storage::MoveReport>& out) -> QCoro::Task<> {
      out = co_await c.run(force);
    }(controller(), force, report));
    return report;
  }
  std::optional<std::string> kv(const std::string& key) { return sync::db::getKv(*session.db, key); }
};

TEST(MoveController, ALibraryWithOneStoreNeverMovesAndCountsNothing) {
  Moves moves;
  moves.ruled("f1", "lib");
  EXPECT_FALSE(moves.run(true));
  finish(moves.controller().countLeft());
  EXPECT_EQ(moves.state().leftFiles, 0);
  EXPECT_FALSE(moves.state().running);
}

TEST(MoveController, ARunCopiesPublishesItsReportAndCountsWhatWaitsToLeave) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  finish(moves.controller().countLeft());
  EXPECT_EQ(moves.state().leftFiles, 1);
  ASSERT_EQ(moves.state().incoming.count("st_1"), 1u);
  EXPECT_EQ(moves.state().incoming.at("st_1").files, 1);

  auto report = moves.run();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome, storage::MoveOutcome::complete);
  EXPECT_EQ(report->copied, 1);
  // The run ends by counting what is left and looking for emptied stores; the seam reads busy until both end.
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return moves.state().leaving.count("lib") == 1 && !moves.controller().busy(); }));
  const auto& s = moves.state();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.progress);
  EXPECT_FALSE(s.waiting);
  ASSERT_TRUE(s.last);
  EXPECT_EQ(s.last->copied, 1);
  EXPECT_EQ(s.lastFinishedMs, moves.timers.nowMs());
  EXPECT_EQ(s.leftFiles, 0);  // the home's copy rests
  EXPECT_TRUE(s.incoming.empty());
  EXPECT_EQ(s.leaving.at("lib").files, 1);
  EXPECT_EQ(s.leaving.at("lib").firstLeaveMs, moves.clock.now.load() + storage::kLeavingRestMs);
  EXPECT_TRUE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
  EXPECT_GT(moves.controller().movedBytes(), 0);
  EXPECT_EQ(moves.kv(kMoveLastRunKey), std::to_string(moves.clock.now.load()) + " complete");
  // The store checks see the controller through their seam.
  EXPECT_FALSE(moves.session.container.read(moveActivityProvider)->running());
}

TEST(MoveController, WhatHoldsMovesBackShowsAsTheWaitingText) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  struct Case {
    const char* text;
    std::function<void()> hold, release;
    bool forced;
  };
  const Case cases[] = {
      {kWaitingForMirrorText, [&] { moves.mirror->id = "st_1"; }, [&] { moves.mirror->id.reset(); }, true},
      {kWaitingForUploadsText, [&] { *moves.idle = false; }, [&] { *moves.idle = true; }, false},
      {"Waiting for the charger", [&] { moves.gate = "Waiting for the charger"; },
       [&] { moves.gate.reset(); }, true},
      {kPausedText, [&] { moves.controller().setPaused(true); }, [&] { moves.controller().setPaused(false); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.hold();
    EXPECT_FALSE(moves.run(c.forced));
    EXPECT_EQ(moves.state().waiting, std::optional<std::string>(c.text));
    EXPECT_FALSE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
    c.release();
  }
  // Pausing is kept for the next start; resuming runs at once.
  EXPECT_EQ(moves.kv(kMovesPausedKey), "0");
  EXPECT_TRUE(ombrel::testing::spinUntil(
      [&] { return moves.stores().entryById("st_1")->store->head("files/f1/original").has_value(); }));
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return !moves.state().running; }));
  EXPECT_FALSE(moves.state().waiting);
}

TEST(MoveController, AStoredPauseHoldsARunAskedForBeforeTheSwitchWasRead) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  moves.settled();
  // Paused on another start: the new controller reads the switch off the UI thread, and a run asked for
  // at once waits for it.
  moves.session.index.exec("INSERT OR REPLACE INTO kv (key, value) VALUES (?, '1')",
                           {sync::db::DbValue(std::string(kMovesPausedKey))});
  moves.session.container.invalidate(moveControllerProvider);
  EXPECT_FALSE(moves.run(true));
  EXPECT_TRUE(moves.state().paused);
  EXPECT_EQ(moves.state().waiting, std::optional<std::string>(kPausedText));
  EXPECT_FALSE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
}

// The same with a read of the switch that answers before it is awaited, while the controller builds: what
// it publishes then is the state built.
TEST(MoveController, AStoredPauseReadAtOnceAsTheControllerBuildsHoldsTheRuns) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  moves.settled();
  moves.session.index.exec("INSERT OR REPLACE INTO kv (key, value) VALUES (?, '1')",
                           {sync::db::DbValue(std::string(kMovesPausedKey))});
  {
    WorkAnswersAtOnce atOnce;
    moves.session.container.invalidate(moveControllerProvider);
  }
  EXPECT_TRUE(moves.state().paused);
  EXPECT_FALSE(moves.run(true));
  EXPECT_EQ(moves.state().waiting, std::optional<std::string>(kPausedText));
  EXPECT_FALSE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
}

TEST(MoveController, AnotherEngineOfThisDeviceMovesAndTheAppTriesAgainAfter100Seconds) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  MoveLease service(moves.support.path(), "service", LeaseOptions{&moves.clock, nullptr, {}});
  ASSERT_TRUE(service.take());
  EXPECT_FALSE(moves.run());
  EXPECT_EQ(moves.state().waiting, std::optional<std::string>(kMovingInBackgroundText));

  service.release();
  moves.timers.advance(std::chrono::milliseconds(kMoveRetryMs - 1));
  EXPECT_FALSE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
  moves.timers.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(ombrel::testing::spinUntil(
      [&] { return moves.stores().entryById("st_1")->store->head("files/f1/original").has_value(); }));
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return !moves.state().running && moves.state().last; }));
  EXPECT_FALSE(moves.state().waiting);
}

TEST(MoveController, ATickSoonAfterARunWaitsUnlessARunWasAskedFor) {
  Moves moves;
  moves.addStore("st_1");
  moves.ruled("f1", "st_1");
  ASSERT_TRUE(moves.run());
  const auto first = moves.state().lastFinishedMs;
  moves.ruled("f2", "st_1");
  moves.timers.advance(std::chrono::minutes(29));
  finish(moves.controller().tick());
  EXPECT_EQ(moves.state().lastFinishedMs, first);
  EXPECT_FALSE(moves.stores().entryById("st_1")->store->head("files/f2/original"));

  moves.controller().soon();  // as a change of the rules asks
  moves.timers.advance(std::chrono::milliseconds(kMoveSoonMs));
  EXPECT_TRUE(ombrel::testing::spinUntil(
      [&] { return moves.stores().entryById("st_1")->store->head("files/f2/original").has_value(); }));
}

// A file uploaded after a run into an album kept elsewhere is left to move at once, not after the next
// run half an hour on.
TEST(MoveController, ANewFileCountsAsLeftToMoveSoonAfterItArrives) {
  Moves moves;
  moves.addStore("st_1");
  moves.session.index.exec(
      "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('collection', 'al', 'st_1', 'h')");
  const auto add = [&](const std::string& id) {
    moves.stores().entries.front().store->put(
        "files/" + id + "/original", rigs::addRigOriginal(*moves.session.writer, *moves.session.crypto,
                                                          moves.session.index, moves.albumKey, id));
  };
  add("f1");
  ASSERT_TRUE(moves.run());
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !moves.controller().busy(); }));
  EXPECT_EQ(moves.state().leftFiles, 0);
  // The rule's own change asks for a run too, and may be noticed only after the run above: held back, such
  // a run cannot stand in for the count.
  moves.gate = "held";

  // The fake clock moves on while the change is noticed, but never as far as the next tick: moving it
  // on for as long as the count reads the index would start that tick's run, which is not what this asks.
  const int64_t noticed = moves.timers.steadyMs();
  add("f2");
  EXPECT_TRUE(ombrel::testing::spinUntil([&] {
    if (moves.timers.steadyMs() - noticed + kMoveCountSoonMs < kMoveTickMs)
      moves.timers.advance(std::chrono::milliseconds(kMoveCountSoonMs));
    return moves.state().leftFiles == 1;
  }));
  EXPECT_FALSE(moves.state().running) << "a count, not a run";
}

TEST(MoveController, AStoreBeingRemovedLeavesTheListAnHourAfterItWasSeenOnceNothingLivesOnlyThere) {
  Moves moves;
  moves.addStore("st_1");
  moves.addStore("old", true, "library");
  moves.ruled("f1", "lib");
  moves.session.writer->fileStored("f1", "old", true);
  moves.session.writer->fileStored("f1", "lib", false);  // its only copy is in the store being removed
  moves.session.db->putKv(std::string(kLeavingSeenPrefix) + "old", "soon");

  moves.settled();
  finish(moves.controller().dropEmptiedStores());
  EXPECT_EQ(moves.kv(std::string(kLeavingSeenPrefix) + "old"), std::to_string(moves.timers.nowMs()));
  moves.timers.advance(std::chrono::minutes(61));
  moves.settled();
  finish(moves.controller().dropEmptiedStores());
  EXPECT_TRUE(moves.stores().entryById("old"));  // f1 lives only there

  moves.session.writer->fileStored("f1", "st_1", true);
  moves.settled();
  finish(moves.controller().dropEmptiedStores());
  // The list changes from the database thread before the clean-up is back on the UI thread.
  EXPECT_TRUE(ombrel::testing::spinUntil(
      [&] { return moves.stores().entryById("old") == nullptr && !moves.mirror->forgotten.empty(); }));
  EXPECT_FALSE(moves.kv(std::string(kLeavingSeenPrefix) + "old"));
  EXPECT_EQ(moves.mirror->forgotten, std::vector<std::string>{"old"});
}

TEST(MoveController, StoresKeepTheirColoursInTheirRecords) {
  Moves moves;
  moves.addStore("st_1");
  moves.addStore("st_2");
  // Every change of the store list writes them; the pass of the last change may still be under way.
  moves.settled();
  finish(moves.controller().writeStoreColours());
  auto coloured = [&](const std::string& id) {
    return moves.session.container.read(storeRecordsProvider)->byId(id)->extra().contains("color");
  };
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return coloured("st_1") && coloured("st_2"); }));
  auto records = moves.session.container.read(storeRecordsProvider);
  const auto one = records->byId("st_1")->extra().value("color", 0);
  const auto two = records->byId("st_2")->extra().value("color", 0);
  EXPECT_GE(one, 1);
  EXPECT_LE(one, 5);
  EXPECT_GE(two, 1);
  EXPECT_NE(one, two);
  const size_t outbox = moves.session.outboxSize();
  finish(moves.controller().writeStoreColours());
  EXPECT_EQ(moves.session.outboxSize(), outbox);  // already there: nothing written again
}

// What the headless drain runs after its uploads: the job named "service", when due says so.
TEST(MoveController, ABackgroundEngineMovesWhenDueAndWaitsForTheAppsLease) {
  Moves moves;
  moves.addStore("st_1");
  std::optional<MoveDue> due;
  auto look = [&] {
    finish([](Moves& m, std::optional<MoveDue>& out) -> QCoro::Task<> {
      out = co_await moveDueOf(m.session.container, &m.clock);
    }(moves, due));
    return due;
  };
  EXPECT_FALSE(look());
  moves.ruled("f1", "st_1");
  ASSERT_TRUE(look());
  EXPECT_EQ(due->files, 1);

  // The leases' files age against a clock at the real time; the job's waits move the job's clock.
  rigs::TokenClock leaseClock(SystemClock::instance().nowMs());
  auto lease =
      std::make_shared<MoveLease>(moves.support.path(), "service", LeaseOptions{&leaseClock, nullptr, {}});
  MoveLease app(moves.support.path(), "app", LeaseOptions{&leaseClock, nullptr, {}});
  ASSERT_TRUE(app.take());
  std::optional<storage::MoveReport> report;
  auto runService = [&] {
    MoveRunRequest request;
    request.leaseWait = kBackgroundLeaseWait;
    finish([](Moves& m, std::shared_ptr<MoveLease> lease, MoveRunRequest request,
              std::optional<storage::MoveReport>& out) -> QCoro::Task<> {
      out = co_await runMoveJob(m.session.container, lease, "service", request, &m.clock);
    }(moves, lease, request, report));
  };
  runService();  // the app's lease stays fresh for the whole wait
  EXPECT_FALSE(report);
  EXPECT_GE(moves.clock.now.load() - kMovesStart, 105'000);
  app.release();
  runService();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome, storage::MoveOutcome::complete);
  EXPECT_TRUE(moves.stores().entryById("st_1")->store->head("files/f1/original"));
  EXPECT_FALSE(look());  // complete just now
}

TEST(MoveController, OnlyHereCountsTheLiveFilesWhoseCopiesAreAllInStoresBeingRemoved) {
  LibraryStores stores;
  auto entry = [](const std::string& id, bool open, bool leaving) {
    StoreEntry e;
    e.id = id;
    e.leaving = leaving;
    if (open) e.store = std::make_shared<storage::MemoryObjectStore>();
    return e;
  };
  stores.entries = {entry("lib", true, false), entry("a", true, true), entry("b", true, true),
                    entry("closed", false, false), entry("kept", true, false)};
  auto file = [](const std::string& id, std::map<std::string, bool> present, bool deleted = false) {
    sync::PlacedFile f;
    f.id = id;
    f.originalBytes = 10;
    f.present = std::move(present);
    f.deleted = deleted;
    return f;
  };
  auto counts = onlyHereCounts(
      {file("onlyA", {{"a", true}, {"lib", false}}), file("aAndB", {{"a", true}, {"b", true}}),
       file("alsoKept", {{"a", true}, {"kept", true}}), file("alsoClosed", {{"b", true}, {"closed", true}}),
       file("deleted", {{"a", true}}, true)},
      stores, {"a", "b"});
  EXPECT_EQ(counts.at("a"), (StoreHolding{2, 20}));
  EXPECT_EQ(counts.at("b"), (StoreHolding{2, 20}));
}

}  // namespace
}  // namespace ombrel::stores
