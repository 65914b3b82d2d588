/*
 * Tests the status bar line at two levels. A table feeds hand-made statuses straight to
 * syncLineOf, and the other tests run a real AppSyncService over fake work and fake timers, so
 * that a round can be made to fail, be held open or get through on demand. Those tests wait with
 * spinUntil for a result to arrive, and they stop and settle the service before they return.
 */
#include "features/sync/status/sync_status_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/tests/core_test_support.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/tests/fake_sync_work.h"
#include "features/sync/status/sync_views.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// Each case names a status and its expected line. The activities are built from one another, so a
// case differs from its neighbour in few fields.
TEST(SyncLine, FollowsTheStatus) {
  // Leaves shown at its default, so the round runs but earns no line.
  sync::SyncActivity quiet;
  quiet.title = "Checking for changes";
  sync::SyncActivity catching;
  catching.title = "Catching up, 40%";
  catching.phase = sync::SyncPhase::catchingUp;
  catching.shown = true;
  catching.prominent = true;
  catching.fraction = 0.4;
  catching.timeLeft = "About 2 minutes left";
  // Without a fraction and a time left, the expected line has fraction 0.0 and no comma part. Its
  // syncing is false although a round is present, because resumed turns it off.
  sync::SyncActivity resumed = catching;
  resumed.resumed = true;
  resumed.timeLeft.reset();
  resumed.fraction.reset();
  resumed.prominent = false;
  // By its own flags this activity would get a line, yet after a failed round the cases below
  // expect what the failure alone gives: the error line, or none if there was an earlier success.
  // The catching-up activity does replace the failure.
  sync::SyncActivity asking = quiet;
  asking.shown = true;
  asking.prominent = true;

  // Starts from a status marked as started and lets the case change only what it is about.
  auto status = [](auto change) {
    SyncStatus s;
    s.started = true;
    change(s);
    return std::optional<SyncStatus>(s);
  };
  struct Case {
    const char* name;
    std::optional<SyncStatus> status;
    std::optional<SyncLine> line;
  };
  const std::vector<Case> cases{
      {"no status", std::nullopt, std::nullopt},
      {"idle", status([](SyncStatus&) {}), std::nullopt},
      {"a round not worth showing", status([&](SyncStatus& s) { s.activity = quiet; }), std::nullopt},
      {"just finished", status([](SyncStatus& s) { s.justFinished = true; }),
       SyncLine{"Up to date", 1.0, false, false, false}},
      {"never reached the store", status([](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "Could not sync.";
       }),
       SyncLine{"Could not load your library", 0.0, false, true, true}},
      {"failed after an earlier success", status([](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "Could not sync.";
         s.earlierSuccessMs = 1;
       }),
       std::nullopt},
      {"catching up", status([&](SyncStatus& s) { s.activity = catching; }),
       SyncLine{"Catching up, 40%, About 2 minutes left", 0.4, true, true, false}},
      {"going on after a stall", status([&](SyncStatus& s) { s.activity = resumed; }),
       SyncLine{"Paused in the background, going on now", 0.0, false, false, false}},
      {"asking again after never reaching the store", status([&](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "Could not sync.";
         s.activity = asking;
       }),
       SyncLine{"Could not load your library", 0.0, false, true, true}},
      {"asking again after an earlier success failed", status([&](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "Could not sync.";
         s.earlierSuccessMs = 1;
         s.activity = asking;
       }),
       std::nullopt},
      {"catching up after a failed round", status([&](SyncStatus& s) {
         s.finishedARound = true;
         s.lastError = "Could not sync.";
         s.activity = catching;
       }),
       SyncLine{"Catching up, 40%, About 2 minutes left", 0.4, true, true, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(syncLineOf(c.status), c.line) << c.name;
}

// Counts the calls to show: one from the constructor, one for the failure, none for a status that
// keeps the line, and one for reapply().
TEST(SyncLineFeed, ShowsEachNewLineOnceAndAgainOnRequest) {
  testing::FakeUiTimers timers;
  auto work = std::make_shared<testing::FakeSyncWork>();
  work->pullThrows = true;
  AppSyncService::Parts parts;
  parts.work = work;
  parts.timers = &timers;
  auto service = std::make_shared<AppSyncService>(parts);
  ProviderContainer container({syncServiceProvider.overrideWithValue(service)});
  std::vector<std::optional<SyncLine>> shown;
  SyncLineFeed feed(container, [&](const std::optional<SyncLine>& line) { shown.push_back(line); });
  // The service has not started, so the first call carries no line; it still has to come, so that
  // a bar begins in a known state.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown.front());
  service->start();
  ASSERT_TRUE(spinUntil([&] { return shown.size() == 2; }));
  ASSERT_TRUE(shown.back());
  EXPECT_EQ(shown.back()->text, "Could not load your library");
  // Statuses that keep the line show nothing new.
  work->pendingWatch(3);
  // Handles what is queued first, so that an unwanted third call would be counted by the next
  // check.
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), 2u);
  feed.reapply();
  EXPECT_EQ(shown.size(), 3u);
  // reapply() repeats the line without a comparison, so the third entry equals the second.
  EXPECT_EQ(shown.back(), shown[1]);
  // The service holds a plain pointer to the local timers, so its work has to end before the test
  // returns and they are destroyed.
  service->stop();
  testing::await(service->settle());
}

// A round against a store out of reach outlasts the auto-sync tick, so the next round starts as soon as one
// fails: the line keeps the failure while the next one only asks again, and clears once a round gets through.
TEST(SyncLine, KeepsTheFailureWhileTheNextRoundAsksAgain) {
  // First lets a round fail, then holds the next one open to read the line in the middle of it,
  // and last lets that round succeed.
  testing::FakeUiTimers timers;
  auto work = std::make_shared<testing::FakeSyncWork>();
  work->pullThrows = true;
  AppSyncService::Parts parts;
  parts.work = work;
  parts.timers = &timers;
  auto service = std::make_shared<AppSyncService>(parts);
  service->start();
  ASSERT_TRUE(spinUntil([&] { return service->status().lastError.has_value(); }));
  const auto failedLine = syncLineOf(service->status());
  ASSERT_TRUE(failedLine);
  EXPECT_EQ(failedLine->text, "Could not load your library");

  // Keeps the next pull waiting until release(), so the checks below see a round that is still
  // under way.
  auto gate = work->hold();
  service->syncNow();
  // The first pull is the one that failed, the second belongs to the round now held.
  ASSERT_TRUE(spinUntil([&] { return work->pulls == 2; }));
  // Long enough for the round to be shown, still asking the store.
  for (int second = 0; second < 5; ++second) {
    // Goes on in steps of one second, five in all, and handles events between them, so that work
    // queued by one step runs before the next.
    timers.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
  }
  // These two make sure that a shown round really runs; without them the equality below could hold
  // simply because nothing had started.
  ASSERT_TRUE(service->status().activity);
  ASSERT_TRUE(service->status().activity->shown);
  EXPECT_EQ(syncLineOf(service->status()), failedLine);
  const auto row = syncRowLook(service->status(), std::nullopt, timers.nowMs(), {});
  // The settings row has to agree with the status bar: although the raw status has an activity,
  // the row keeps its failed look and does not turn to the running one.
  EXPECT_EQ(row.icon, "cloud_off");
  EXPECT_TRUE(row.subtitleError);
  EXPECT_NE(row.title, "Checking for changes");

  // Cleared before the release, so that the held pull gets through instead of failing like the
  // first.
  work->pullThrows = false;
  work->release();
  ASSERT_TRUE(spinUntil([&] { return !service->status().lastError; }));
  ASSERT_TRUE(syncLineOf(service->status()));
  // The finished round takes the error away, and the line moves from the failure straight to the
  // finished text.
  EXPECT_EQ(syncLineOf(service->status())->text, "Up to date");
  service->stop();
  testing::await(service->settle());
}

// Follows the arrival through a whole life of the service: settled before the start, checking
// during the first round, unreachable once it fails, and settled again after the stop.
TEST(LibraryArrival, TheProviderFollowsTheServicesStatus) {
  testing::FakeUiTimers timers;
  auto work = std::make_shared<testing::FakeSyncWork>();
  // Held before the start, so that the first round cannot end before checking has been seen.
  auto gate = work->hold();
  AppSyncService::Parts parts;
  parts.work = work;
  parts.timers = &timers;
  auto service = std::make_shared<AppSyncService>(parts);
  ProviderContainer container({syncServiceProvider.overrideWithValue(service)});
  std::vector<LibraryArrival> seen;
  auto listening = container.listen(
      libraryArrivalProvider, [&](LibraryArrival arrival) { seen.push_back(arrival); }, true);
  // The final true delivers the built state at once, so there is one entry before the service
  // starts.
  EXPECT_EQ(seen, std::vector<LibraryArrival>{LibraryArrival::settled});
  service->start();
  ASSERT_TRUE(spinUntil([&] { return seen.back() == LibraryArrival::checking; }));
  // The first round fails before any success: the library is unreachable.
  work->pullThrows = true;
  // The fake was told to throw while the pull was held, so the release ends this first round in a
  // failure.
  work->release();
  ASSERT_TRUE(spinUntil([&] { return seen.back() == LibraryArrival::unreachable; }));
  // Locked: settled, whatever the last round said.
  service->stop();
  ASSERT_TRUE(spinUntil([&] { return seen.back() == LibraryArrival::settled; }));
  testing::await(service->settle());
}

}  // namespace
}  // namespace ombrel
