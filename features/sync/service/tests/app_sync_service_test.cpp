/*
 * Drives AppSyncService through whole rounds on a fake clock, a fake lifecycle and a scripted
 * FakeSyncWork, then checks what it called, published and logged. A test builds a ServiceRig, sets
 * the script on rig.work, starts the service and drains its queue before it reads the counts.
 * Tests that need a round in progress call hold() first and spin until a pull is counted, because
 * the round then waits inside pull(). Log checks read one shared buffer, which a new rig clears.
 */
#include "features/sync/service/app_sync_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/log/log.h"
#include "core/startup/tests/fake_lifecycle.h"
#include "core/tests/core_test_support.h"
#include "features/sync/service/tests/fake_sync_work.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::await;
using testing::spinUntil;

using testing::FakeLifecycle;
// Keeps only the service's own logger, so lines from other parts of the program do not change the
// counts.
std::vector<LogEntry> syncLines() {
  std::vector<LogEntry> lines;
  for (auto& entry : Log::buffer().entries())
    if (entry.loggerName == "ombrel.sync") lines.push_back(entry);
  return lines;
}

// Counts entries, not occurrences: a message that holds the text twice adds one.
int linesWith(const std::string& text) {
  int n = 0;
  for (const auto& entry : syncLines())
    if (entry.message.find(text) != std::string::npos) ++n;
  return n;
}

struct ServiceRig {
  ServiceRig() {
    configureLogging();
    Log::setConsole(false);
    // The buffer outlives a rig, so lines from an earlier case would be counted here without this.
    Log::buffer().clear();
    Log::buffer().setRootLevel(Level::fine);
    Log::buffer().keepDebugLines(true);
    AppSyncService::Parts parts;
    parts.work = work;
    parts.timers = &timers;
    parts.lifecycle = &lifecycle;
    // Captures `this`, so a rig must stay where it was built: a copy's service would still ask the
    // first rig.
    parts.bulkPull = [this] { return bulk; };
    service = std::make_shared<AppSyncService>(parts);
  }
  // The order matters. A pull still held would keep settle() waiting on a fake clock that nobody
  // advances here, so the gate opens first; then stop() ends the timer's rounds, and the drain
  // lets the running one finish while the members it uses still exist.
  ~ServiceRig() {
    work->release();
    service->stop();
    drain();
  }
  // Runs everything queued so far.
  void drain() { await(service->settle()); }
  // Moves the clock by one 15-second period at a time and drains in between. Advancing several
  // periods at once could fold their rounds into one, and the counts would come out too low.
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) {
      timers.advance(seconds(15));
      drain();
    }
  }

  // The service gets plain pointers to the clock and the lifecycle, so both are declared before it
  // and destroyed after it.
  testing::FakeUiTimers timers;
  FakeLifecycle lifecycle;
  std::shared_ptr<testing::FakeSyncWork> work = std::make_shared<testing::FakeSyncWork>();
  std::shared_ptr<sync::BulkPull> bulk = std::make_shared<sync::BulkPull>();
  std::shared_ptr<AppSyncService> service;
};

TEST(AppSyncService, StartsWithARoundAndTicksByTheLifecycle) {
  struct Case {
    const char* name;
    std::optional<AppLifecycleState> state;
    bool held;
    int roundsIn40Ticks;
  };
  // Forty ticks are 40 × 15 s = 600 s. In front that gives 40 rounds, hidden gives 2, and paused
  // or detached none; being held lifts the paused and hidden cases back to 40.
  const std::vector<Case> cases{
      {"no state yet", std::nullopt, false, 40},
      {"in front", AppLifecycleState::resumed, false, 40},
      {"inactive", AppLifecycleState::inactive, false, 40},
      {"hidden", AppLifecycleState::hidden, false, 2},
      {"paused", AppLifecycleState::paused, false, 0},
      {"detached", AppLifecycleState::detached, false, 0},
      {"paused, held by the driver", AppLifecycleState::paused, true, 40},
      {"hidden, held by the driver", AppLifecycleState::hidden, true, 40},
  };
  for (const auto& c : cases) {
    ServiceRig rig;
    if (c.state) rig.lifecycle.set(*c.state);
    rig.service->setHeld(c.held);
    rig.service->start();
    rig.drain();
    // The first round does not depend on the lifecycle: even the paused and detached cases pull
    // once on start.
    EXPECT_EQ(rig.work->pulls, 1) << c.name;
    rig.tick(40);
    EXPECT_EQ(rig.work->pulls, 1 + c.roundsIn40Ticks) << c.name;
  }
}

TEST(AppSyncService, ComingBackToTheFrontQueuesARound) {
  ServiceRig rig;
  rig.lifecycle.set(AppLifecycleState::paused);
  rig.service->start();
  rig.drain();
  // From paused to hidden is not yet the front, so the count stays at 1. The clock does not move
  // in this test, so the second pull can only come from the change to resumed.
  rig.lifecycle.set(AppLifecycleState::hidden);
  rig.drain();
  EXPECT_EQ(rig.work->pulls, 1);
  rig.lifecycle.set(AppLifecycleState::resumed);
  rig.drain();
  EXPECT_EQ(rig.work->pulls, 2);
}

TEST(AppSyncService, CallsFoldIntoAWaitingRoundAndARunningOneQueuesExactlyOneMore) {
  ServiceRig rig;
  rig.work->hold();
  rig.service->start();
  // Made before the first round's turn: the same round.
  auto a = rig.service->syncNow();
  auto b = rig.service->syncNow();
  EXPECT_TRUE(a.sameAs(b));
  // A counted pull means the round has begun and now waits at the gate, so later calls can no
  // longer join it.
  ASSERT_TRUE(spinUntil([&] { return rig.work->pulls == 1; }));
  // While it runs: one more, whatever the number of calls.
  auto c = rig.service->syncNow();
  auto d = rig.service->syncNow();
  auto e = rig.service->requestSync();
  EXPECT_FALSE(c.sameAs(a));
  EXPECT_TRUE(c.sameAs(d));
  EXPECT_TRUE(c.sameAs(e));
  rig.work->release();
  rig.drain();
  // Six requests, two rounds: start(), a and b share the first; c, d and e share the second.
  EXPECT_EQ(rig.work->pulls, 2);
  EXPECT_TRUE(c.isDone());
}

TEST(AppSyncService, StopLetsTheRunningRoundFinishAndSkipsQueuedFullRounds) {
  ServiceRig rig;
  rig.work->hold();
  rig.service->start();
  ASSERT_TRUE(spinUntil([&] { return rig.work->pulls == 1; }));
  // Both wait behind the held round when stop() comes. The full round is dropped and the push-only
  // turn still runs, which is why pulls stay at 1 while pushes reach 2.
  auto queued = rig.service->syncNow();
  auto push = rig.service->pushOnly();
  rig.service->stop();
  EXPECT_FALSE(rig.service->status().started);
  rig.work->release();
  rig.drain();
  EXPECT_EQ(rig.work->pulls, 1);
  EXPECT_EQ(rig.work->pushes, 2);  // the round's push and the push-only turn
  EXPECT_TRUE(rig.service->status().finishedARound);
  // A skipped round ends without an error, so a caller that awaits it does not see a failure.
  EXPECT_FALSE(queued.hasError());
  EXPECT_TRUE(push.isDone());
  // No rounds by the timer while stopped.
  rig.tick(3);
  EXPECT_EQ(rig.work->pulls, 1);
  // Locked: a push-only turn completes without running.
  rig.work->sessionUnlocked = false;
  auto lockedPush = rig.service->pushOnly();
  rig.drain();
  EXPECT_TRUE(lockedPush.isDone());
  EXPECT_EQ(rig.work->pushes, 2);
  // Started again: rounds resume.
  rig.work->sessionUnlocked = true;
  rig.service->start();
  // A fresh status: the last run's outcome is gone.
  EXPECT_TRUE(rig.service->status().started);
  EXPECT_FALSE(rig.service->status().finishedARound);
  rig.drain();
  EXPECT_EQ(rig.work->pulls, 2);
}

TEST(AppSyncService, APullWithErrorsSkipsThePurgeAndKeepsTheLastSuccess) {
  ServiceRig rig;
  rig.work->purged = 3;
  // A push that sent something and a purge that removed something: the first round then pushes
  // once before the purge and once after it.
  rig.work->pushReport.pushed = 1;
  rig.service->start();
  rig.drain();
  const auto firstSuccess = rig.service->status().lastSuccessMs;
  ASSERT_TRUE(firstSuccess);
  EXPECT_EQ(rig.work->purges, 1);
  EXPECT_EQ(rig.work->pushes, 2);  // the purge's operations leave in the same round
  EXPECT_EQ(linesWith("purged 3 expired trash items"), 1);
  // The time is stored as decimal text, the same number that the status shows.
  EXPECT_EQ(rig.work->kv.at("lastSyncOkMs"), std::to_string(*firstSuccess));

  // With two errors the status shows the first, while the log line gives the number.
  rig.work->pullReport.errors = {"pull: gap", "pull: refused batch"};
  rig.tick();
  const auto& status = rig.service->status();
  EXPECT_EQ(rig.work->purges, 1);
  EXPECT_EQ(status.lastError, "pull: gap");
  EXPECT_EQ(status.lastSuccessMs, firstSuccess);
  EXPECT_FALSE(status.justFinished);
  EXPECT_TRUE(status.finishedARound);
  // A round whose reports carry errors still counts as ended, so roundEnded() was called for both
  // rounds.
  EXPECT_EQ(rig.work->ended.size(), 2u);
  EXPECT_EQ(linesWith("round finished with 2 errors"), 1);
}

TEST(AppSyncService, APushOnlyRoundKeepsAnEarlierErrorAndAGoodFullRoundClearsIt) {
  ServiceRig rig;
  rig.work->pullReport.errors = {"pull: gap"};
  rig.service->start();
  rig.drain();
  EXPECT_EQ(rig.service->status().lastError, "pull: gap");
  rig.work->pullReport.errors.clear();
  rig.work->pending = 4;
  rig.service->pushOnly();
  rig.drain();
  EXPECT_EQ(rig.service->status().lastError, "pull: gap");
  EXPECT_EQ(rig.service->status().pendingOps, 4);
  // Only a full round sets the success time; the push-only turn updated the pending count to 4 and
  // nothing else checked here.
  EXPECT_FALSE(rig.service->status().lastSuccessMs);
  rig.tick();
  EXPECT_FALSE(rig.service->status().lastError);
  EXPECT_TRUE(rig.service->status().lastSuccessMs);
}

TEST(AppSyncService, WarnsOnceAboutAClockFarOffTheServer) {
  struct Case {
    int64_t offset;
    int warnings;
    const char* line;
  };
  // The limit is 300,000 ms, and exactly that much is still quiet. The seconds are cut towards
  // zero: 300,001 ms reads as 300 s and -4,000,500 ms as -4000 s.
  const std::vector<Case> cases{{300'000, 0, "device clock is"},
                                {300'001, 1, "device clock is 300 s off server time"},
                                {-4'000'500, 1, "device clock is -4000 s off server time"}};
  for (const auto& c : cases) {
    ServiceRig rig;
    rig.work->offset = c.offset;
    rig.service->start();
    rig.drain();
    // Two more rounds and a push-only turn see the same offset, and the count must still be 1.
    rig.tick(2);
    rig.service->pushOnly();
    rig.drain();
    EXPECT_EQ(linesWith(c.line), c.warnings) << c.offset;
  }
}

TEST(AppSyncService, PublishesTheDeviceRecordOnceADay) {
  ServiceRig rig;
  const int64_t now = rig.timers.nowMs();
  // A day is 86,400,000 ms. One minute less is too early, exactly a day is due, and a time in the
  // future or one that is no number counts as due too.
  const std::vector<std::pair<std::optional<std::string>, int>> cases{
      {std::nullopt, 1},
      {std::to_string(now - 86'340'000), 0},  // 23 h 59 min ago
      {std::to_string(now - 86'400'000), 1},
      {std::to_string(now + 60'000), 1},  // the clock was set back
      {std::string("garbage"), 1},
  };
  for (const auto& [written, published] : cases) {
    ServiceRig each;
    // The stored times were worked out from the outer rig's clock, so this rig's clock is set to
    // the same moment.
    each.timers.setNowMs(now);
    if (written) each.work->kv["deviceRecordWrittenMs"] = *written;
    each.service->start();
    each.drain();
    EXPECT_EQ(each.work->records, published) << written.value_or("none");
    if (published) {
      EXPECT_EQ(each.work->kv.at("deviceRecordWrittenMs"), std::to_string(now));
    }
  }
}

TEST(AppSyncService, SettleGivesUpAfterFiveSeconds) {
  ServiceRig rig;
  rig.work->hold();
  rig.service->start();
  ASSERT_TRUE(spinUntil([&] { return rig.work->pulls == 1; }));
  bool settled = false;
  // The lambda is a temporary that is gone after this statement while its coroutine is still
  // suspended. The service and the flag are therefore parameters, which live in the coroutine
  // frame; captures would dangle.
  auto waiting = [](std::shared_ptr<AppSyncService> service, bool& settled) -> QCoro::Task<> {
    co_await service->settle();
    settled = true;
  }(rig.service, settled);
  // 4,999 ms is one short of the limit; the next advance makes it exactly 5,000 while the pull is
  // still held.
  rig.timers.advance(milliseconds(4'999));
  QCoreApplication::processEvents();
  EXPECT_FALSE(settled);
  rig.timers.advance(milliseconds(1));
  EXPECT_TRUE(spinUntil([&] { return settled; }));
}

TEST(AppSyncService, RequestSyncDoesNothingWhileNotStarted) {
  ServiceRig rig;
  auto done = rig.service->requestSync();
  // Complete on return, before anything is drained, so a caller may await it without a running
  // service.
  EXPECT_TRUE(done.isDone());
  rig.drain();
  EXPECT_EQ(rig.work->pulls, 0);
  EXPECT_FALSE(rig.service->status().activity);
}

TEST(AppSyncService, AFailingRoundLogsOnlyTheFailureTypeAndTheNextTickRetries) {
  ServiceRig rig;
  // Both failures carry \"Secret\" in their text, which the loop below looks for in the log. The
  // failed look does not end the round: it goes on to the pull, which throws.
  rig.work->lookFails = true;
  rig.work->pullThrows = true;
  rig.service->start();
  rig.drain();
  const auto& failed = rig.service->status();
  EXPECT_FALSE(failed.syncing);
  EXPECT_TRUE(failed.finishedARound);
  EXPECT_EQ(failed.lastError, "Could not sync.");
  EXPECT_FALSE(failed.lastSuccessMs);
  // Unlike a round with errors in its report, a round that throws does not reach roundEnded().
  EXPECT_EQ(rig.work->ended.size(), 0u);
  EXPECT_EQ(linesWith("round failed"), 1);
  EXPECT_EQ(linesWith("no look for a move of the home: "), 1);
  for (const auto& entry : syncLines()) {
    EXPECT_EQ(entry.message.find("Secret"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.errorType.value_or("").find("Secret"), std::string::npos);
  }
  // Nothing half-applied stays: the next tick runs the whole round again.
  rig.work->pullThrows = false;
  rig.tick();
  EXPECT_EQ(rig.work->pulls, 2);
  EXPECT_FALSE(rig.service->status().lastError);
  EXPECT_TRUE(rig.service->status().lastSuccessMs);
  // A library that locked under the round: the engine is refused and the round fails the same way.
  rig.work->lockedEngine = true;
  rig.tick();
  EXPECT_EQ(rig.service->status().lastError, "Could not sync.");
  // The failure sets the error and leaves the success time of the earlier round in place.
  EXPECT_TRUE(rig.service->status().lastSuccessMs);
}

TEST(AppSyncService, ProgressNeverMovesBackAndABigCatchUpRaisesTheBulkFlag) {
  ServiceRig rig;
  int bulkEnds = 0;
  rig.bulk->listen([&] { ++bulkEnds; });
  rig.work->hold();
  rig.service->start();
  ASSERT_TRUE(spinUntil([&] { return rig.work->pulls == 1; }));
  // Not worth showing in the first second.
  EXPECT_FALSE(rig.service->status().activity);
  std::vector<double> fractions;
  // Sends one progress report, lets it reach the UI thread, then advances a second so that the
  // ticker publishes it.
  auto report = [&](int64_t applied, int64_t found) {
    sync::SyncProgress p;
    p.phase = sync::SyncPhase::catchingUp;
    p.batchesApplied = applied;
    p.batchesFound = found;
    rig.work->progress(p);
    QCoreApplication::processEvents();
    // The ticker shows what arrived within its second.
    rig.timers.advance(milliseconds(1'000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.service->status().activity);
    ASSERT_TRUE(rig.service->status().activity->fraction);
    fractions.push_back(*rig.service->status().activity->fraction);
  };
  report(10, 40);
  EXPECT_TRUE(rig.service->status().activity->prominent);
  EXPECT_TRUE(rig.bulk->active());
  EXPECT_DOUBLE_EQ(fractions.back(), 0.25);
  // 5 of 40 would be 0.125, below the 0.25 already shown, and 20 of 80 is 0.25 again. The shown
  // fraction may stand still but not fall, and it ends at 80 / 80 = 1.
  report(5, 40);   // a count that went back
  report(20, 80);  // the total grew
  report(80, 80);
  for (size_t i = 1; i < fractions.size(); ++i)
    EXPECT_GE(fractions[i], fractions[i - 1]) << i;
  EXPECT_EQ(fractions.back(), 1.0);
  rig.work->release();
  rig.drain();
  EXPECT_FALSE(rig.bulk->active());
  // Listeners of the bulk flag hear one call for the whole catch-up, however many reports came in.
  EXPECT_EQ(bulkEnds, 1);
  EXPECT_FALSE(rig.service->status().activity);
  EXPECT_TRUE(rig.service->status().justFinished);
  rig.timers.advance(milliseconds(2'500));
  EXPECT_TRUE(spinUntil([&] { return !rig.service->status().justFinished; }));
}

TEST(AppSyncService, AQuickRoundShowsNothingUnlessThePersonAsked) {
  ServiceRig rig;
  rig.service->start();
  rig.drain();
  // Nothing was shown for this round, so there is no finish to announce either.
  EXPECT_FALSE(rig.service->status().justFinished);
  rig.work->hold();
  rig.service->requestSync();
  // Shown at once, before the round's turn.
  ASSERT_TRUE(rig.service->status().activity);
  EXPECT_EQ(rig.service->status().activity->phase, sync::SyncPhase::checking);
  EXPECT_FALSE(rig.service->status().activity->prominent);
  ASSERT_TRUE(spinUntil([&] { return rig.work->pulls == 2; }));
  EXPECT_TRUE(rig.service->status().activity);
  rig.work->release();
  rig.drain();
  EXPECT_FALSE(rig.service->status().activity);
}

TEST(AppSyncService, TheStatusStreamDeliversLaterAndFollowsTheOutbox) {
  ServiceRig rig;
  std::vector<SyncStatus> seen;
  auto listening = rig.service->listen([&](const SyncStatus& s) { seen.push_back(s); });
  rig.service->start();
  EXPECT_TRUE(seen.empty());  // never inside the change itself
  rig.drain();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().started);
  ASSERT_TRUE(rig.work->pendingWatch);
  // Stands in for a change in the outbox: the status takes the new count at once, with no round
  // and no drain.
  rig.work->pendingWatch(7);
  EXPECT_EQ(rig.service->status().pendingOps, 7);
  // Dropping the handle ends the listening, so the change to 8 adds nothing to `seen`.
  listening.reset();
  const size_t before = seen.size();
  rig.work->pendingWatch(8);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.size(), before);
}

}  // namespace
}  // namespace ombrel
