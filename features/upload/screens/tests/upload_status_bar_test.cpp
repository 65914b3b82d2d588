/*
 * Checks the upload bar's words, button and progress. The first tests build an UploadStatusView by
 * hand, turn it into a record with uploadBarRecord and, where the button or the sync line matters,
 * pass that on to drawUploadBar. One test puts the bar model and its hub on a real notifier with a
 * fake worker and a hand-moved clock, so that status changes travel the whole path. The view tests
 * load the QML bar into a window and look at size, visibility, clicks and screenshots.
 */
#include "features/upload/screens/upload_status_bar.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "features/upload/screens/tests/upload_views.h"
#include "features/upload/screens/upload_status_hub.h"
#include "features/upload/status/tests/fake_status_worker.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::UiHarness;

// A view of an open library with nothing in flight. Tests then set just the fields they are about,
// so a difference in the result comes from those.
UploadStatusView idleWith(int64_t pending) {
  UploadStatusView v;
  v.available = true;
  v.pending = pending;
  return v;
}

// pending and active are separate counts that the bar adds up: busyWith(12, 3) reads as 15 files
// left. The fraction and the three texts are fixed, because the expected lines below quote them.
UploadStatusView busyWith(int64_t pending, int64_t active) {
  UploadStatusView v = idleWith(pending);
  v.busy = true;
  v.active = active;
  v.fraction = 0.35;
  v.bytesText = "120 of about 340 MB";
  v.rateText = "2.4 MB/s";
  v.timeLeft = "about 2 min left";
  return v;
}

UploadFileLine uploadingLine(const char* name) {
  return UploadFileLine{.id = 7,
                        .name = name,
                        .phase = InFlightPhase::uploading,
                        .label = "Uploading",
                        .detail = "3.2 of 7.5 MB",
                        .fraction = 0.42,
                        .sending = true};
}

TEST(UploadStatusBar, WordsTheUploadLine) {
  struct Case {
    const char* what;
    UploadStatusView view;
    std::string line;
  };
  // busyWith also fills the bytes, rate and time texts, so the expected line shows that pausing
  // drops them and counts just the 2 active files.
  auto pausing = busyWith(0, 2);
  pausing.pausing = true;
  // With one file in focus its own detail stands in for the total bytes, the rate is left out, and
  // the 4 pending files become "4 more".
  auto focused = busyWith(4, 1);
  focused.focusLine = uploadingLine("IMG_0001.jpg");
  auto checking = busyWith(0, 1);
  checking.focusLine = UploadFileLine{
      .name = "a.mov", .phase = InFlightPhase::checking, .label = "Checking 40 %", .detail = "1.2 of 3 GB"};
  auto retrying = busyWith(5, 0);
  retrying.lines = {UploadFileLine{.phase = InFlightPhase::retrying, .label = "Retrying in 30 s"}};
  auto held = idleWith(12);
  held.heldBy = "Waiting for Wi-Fi";
  auto paused = idleWith(12);
  paused.paused = true;
  paused.bytesText = "120 of about 340 MB";
  auto stopped = idleWith(1'234);
  stopped.waitReason = "stopped: no home store";
  // Activity and sources are set together to show that both are worded ahead of the waiting count,
  // with the two sources counted as folders, not named.
  auto importing = idleWith(3);
  importing.activity = {"Zipping Holiday"};
  importing.sources = {"Pictures", "Scans"};
  auto finished = idleWith(0);
  finished.justFinished = true;
  const Case cases[] = {
      {"busy", busyWith(12, 3), "15 files left, 120 of about 340 MB, 2.4 MB/s, about 2 min left"},
      {"pausing with two in flight", pausing, "Pausing, finishing 2 files"},
      {"one file in focus", focused, "3.2 of 7.5 MB, 4 more, about 2 min left"},
      {"checking in focus", checking, "Checking 40 %, 1.2 of 3 GB, about 2 min left"},
      {"only retries", retrying, "5 files left, Retrying in 30 s"},
      {"held", held, "Waiting for Wi-Fi, 12 files"},
      {"paused by the person", paused, "Paused, 12 waiting, 120 of about 340 MB"},
      {"stopped, not paused", stopped, "1,234 waiting, stopped: no home store"},
      {"waiting, no reason known", idleWith(2), "2 waiting"},
      {"imports reading", importing, "Zipping Holiday, Reading 2 folders, 3 waiting"},
      {"just finished", finished, "All uploaded"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uploadBarRecord(c.view).line, c.line) << c.what;
}

// A queue can stand still for several reasons, and resume undoes only a pause. The held and
// retrying cases therefore have 12 files waiting but leave paused false.
TEST(UploadStatusBar, OffersResumeOnlyForThePersonsPause) {
  auto held = idleWith(12);
  held.heldBy = "Waiting for Wi-Fi";
  auto paused = idleWith(12);
  paused.paused = true;
  auto stopped = idleWith(12);
  stopped.waitReason = "no connection, trying again in 30 s";
  auto pausing = busyWith(3, 2);
  pausing.pausing = true;
  struct Case {
    const char* what;
    UploadStatusView view;
    UploadBarAction action;
  };
  const Case cases[] = {
      {"running", busyWith(3, 2), UploadBarAction::pause},
      {"pausing", pausing, UploadBarAction::none},
      {"paused by the person", paused, UploadBarAction::resume},
      {"held", held, UploadBarAction::none},
      {"waiting to retry", stopped, UploadBarAction::none},
      {"idle for no known reason", idleWith(4), UploadBarAction::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawUploadBar(uploadBarRecord(c.view), std::nullopt).action, c.action) << c.what;
}

// pending and active are both 0 here, so the failed count alone must keep the bar from being
// empty. It has its own line, and the upload text stays blank.
TEST(UploadStatusBar, KeepsTheFailedLineWhenEveryUploadFailed) {
  auto allFailed = idleWith(0);
  allFailed.failed = 3;
  const BarDrawing drawn = drawUploadBar(uploadBarRecord(allFailed), std::nullopt);
  EXPECT_FALSE(drawn.empty);
  EXPECT_EQ(drawn.failedLine, "3 failed");
  EXPECT_EQ(drawn.text, "");
  EXPECT_EQ(drawn.action, UploadBarAction::none);

  auto problems = idleWith(0);
  problems.problemCount = 2;
  EXPECT_EQ(drawUploadBar(uploadBarRecord(problems), std::nullopt).failedLine, "2 not imported");
  // Retried or dismissed: nothing left to say.
  EXPECT_TRUE(drawUploadBar(uploadBarRecord(idleWith(0)), std::nullopt).empty);
  // No library open: no bar, whatever the counts.
  allFailed.available = false;
  EXPECT_TRUE(drawUploadBar(uploadBarRecord(allFailed), std::nullopt).empty);
}

TEST(UploadStatusBar, DrawsTheSyncLineWhenItLeads) {
  const SyncBarView failed{.text = "Could not load your library", .prominent = true, .isError = true};
  auto running = busyWith(3, 2);
  running.failed = 3;
  running.problemCount = 2;

  // A prominent sync error takes the text even from running uploads, which shrink to the aside.
  // The pause button goes too, though busyWith(3, 2) offers it when there is no sync line.
  auto d = drawUploadBar(uploadBarRecord(running), failed);
  EXPECT_EQ(d.text, "Could not load your library");
  EXPECT_TRUE(d.textIsError);
  EXPECT_EQ(d.aside, "Uploading");
  EXPECT_EQ(d.failedLine, "3 failed, 2 not imported");
  EXPECT_EQ(d.action, UploadBarAction::none);

  // This sync line is not prominent, so the 5 files keep the text and sync moves to the aside. The
  // progress must be the uploads' 0.35, not the sync's 0.5.
  const SyncBarView syncing{.text = "Syncing changes", .fraction = 0.5, .syncing = true};
  d = drawUploadBar(uploadBarRecord(running), syncing);
  EXPECT_EQ(d.text, "5 files left, 120 of about 340 MB, 2.4 MB/s, about 2 min left");
  EXPECT_EQ(d.aside, "Syncing");
  EXPECT_DOUBLE_EQ(d.progress, 0.35);
  EXPECT_TRUE(d.highlighted);

  d = drawUploadBar(uploadBarRecord(idleWith(0)), syncing);
  EXPECT_EQ(d.text, "Syncing changes");
  EXPECT_DOUBLE_EQ(d.progress, 0.5);

  EXPECT_TRUE(drawUploadBar(uploadBarRecord(idleWith(0)), std::nullopt).empty);
  auto finished = idleWith(0);
  finished.justFinished = true;
  d = drawUploadBar(uploadBarRecord(finished), std::nullopt);
  EXPECT_FALSE(d.empty);
  EXPECT_DOUBLE_EQ(d.progress, 1.0);
  EXPECT_FALSE(d.highlighted);
}

// The real status on a fake worker: a drain stopped for want of a store never reads as a pause.
TEST(UploadStatusBar, FollowsTheStatusOfAWorkerThatStoppedWithoutAPause) {
  // Both reads answer before they return, so the test needs no event loop for them. stored stays
  // false, so the pause seen later can come only from notifier.pause().
  struct Reads final : UploadStatusReads {
    void waitingBytes(const std::set<int64_t>&, std::function<void(UploadPendingBytes)> done,
                      std::function<void(std::exception_ptr)>) override {
      done({});
    }
    void pauseSwitch(std::function<void(bool)> done, std::function<void(std::exception_ptr)>) override {
      done(stored);
    }
    bool stored = false;
  } reads;
  testing::FakeUiTimers timers;
  testing::FakeStatusWorker worker;
  worker.p.pending = 4;
  worker.p.stoppedBy = "no home store";
  UploadStatusNotifier notifier(timers, reads, &worker);
  UploadStatusHub hub(&notifier);
  UploadStatusBarModel bar(hub);
  notifier.setQueueTotals(QueueTotals{.pending = 4});
  timers.advance(3s);
  EXPECT_EQ(bar.text().toStdString(), "4 waiting, stopped: no home store");
  EXPECT_EQ(bar.action(), "none");

  QSignalSpy changes(&bar, &UploadStatusBarModel::changed);
  notifier.pause();
  EXPECT_EQ(worker.pauses, 1);
  // The line gave the worker's stop reason a moment ago; the person's pause now takes its place.
  EXPECT_EQ(bar.text().toStdString(), "Paused, 4 waiting");
  EXPECT_EQ(bar.action(), "resume");
  EXPECT_GE(changes.count(), 1);
  // Resume travels from the model through the hub and the notifier to the worker. With the pause
  // gone, the button goes too.
  bar.resume();
  EXPECT_EQ(worker.resumes, 1);
  EXPECT_EQ(bar.action(), "none");
}

// The hub has no notifier, so tests push views in with hub.show(). ui is declared last and so
// destroyed first: the QML goes away before the model it binds to.
struct BarRig {
  UploadStatusHub hub{nullptr};
  UploadStatusBarModel model{hub};
  UiHarness ui;
  QQuickWindow* load(int width = 480) {
    return testing::loadUploadView(ui, "UploadStatusBar", {{"model", QVariant::fromValue<QObject*>(&model)}},
                                   width, 40);
  }
};

TEST(UploadStatusBarView, TakesNoSpaceWithNothingToSay) {
  BarRig rig;
  ASSERT_NE(rig.load(), nullptr);
  auto* view = testing::uploadView(rig.ui);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->implicitHeight(), 0);
  // The view is already loaded, so this checks that its height follows the model and is not just
  // read once at the start.
  rig.hub.show(busyWith(3, 2));
  rig.ui.settle();
  EXPECT_EQ(view->implicitHeight(), 40);
}

TEST(UploadStatusBarView, ShowsTheNameOnlyWhenTheLineLeavesRoomForIt) {
  BarRig rig;
  auto focused = busyWith(4, 1);
  focused.focusLine = uploadingLine("IMG_0001.jpg");
  rig.hub.show(focused);
  auto* window = rig.load(480);
  ASSERT_NE(window, nullptr);
  auto* name = qobject_cast<QQuickItem*>(rig.ui.find("barName"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->isVisible());
  window->setWidth(260);
  rig.ui.settle();
  EXPECT_FALSE(name->isVisible());
}

TEST(UploadStatusBarView, TheActionsReachTheStatus) {
  testing::FakeUiTimers timers;
  testing::FakeStatusWorker worker;
  struct Reads final : UploadStatusReads {
    void waitingBytes(const std::set<int64_t>&, std::function<void(UploadPendingBytes)> done,
                      std::function<void(std::exception_ptr)>) override {
      done({});
    }
    void pauseSwitch(std::function<void(bool)> done, std::function<void(std::exception_ptr)>) override {
      done(false);
    }
  } reads;
  UploadStatusNotifier notifier(timers, reads, &worker);
  UploadStatusHub hub(&notifier);
  UploadStatusBarModel model(hub);
  QSignalSpy opens(&model, &UploadStatusBarModel::openRequested);
  UiHarness ui;
  WorkerProgress p;
  p.draining = true;
  p.active = 1;
  p.pending = 2;
  // Publishing comes before loading so that the bar is already busy and has a pause button to
  // find.
  worker.publish(p);
  auto* window = testing::loadUploadView(ui, "UploadStatusBar",
                                         {{"model", QVariant::fromValue<QObject*>(&model)}}, 480, 40);
  ASSERT_NE(window, nullptr);
  auto* pause = qobject_cast<QQuickItem*>(ui.find("barPause"));
  ASSERT_NE(pause, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    pause->mapToScene(QPointF(pause->width() / 2, pause->height() / 2)).toPoint());
  ui.settle();
  EXPECT_EQ(worker.pauses, 1);
  // A click on the bar away from the button asks to open. The count of 1 after two clicks also
  // shows that the click on pause did not ask for it.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  EXPECT_EQ(opens.count(), 1);
}

TEST(UploadStatusBarView, Screenshots) {
  auto focused = busyWith(4, 1);
  focused.focusLine = uploadingLine("Holiday in the mountains 2024 - 0001.jpg");
  auto paused = idleWith(12);
  paused.paused = true;
  paused.fraction = 0.35;
  paused.bytesText = "120 of about 340 MB";
  paused.failed = 3;
  auto waiting = idleWith(12);
  waiting.waitReason = "no connection, trying again in 30 s";
  const std::pair<const char*, UploadStatusView> states[] = {
      {"upload-bar-running", busyWith(12, 3)},
      {"upload-bar-focus", focused},
      {"upload-bar-paused", paused},
      {"upload-bar-waiting", waiting},
  };
  for (const auto& [name, view] : states) {
    // A fresh rig for each state keeps anything of the last one out of the next picture. A view
    // that fails to load ends the test, while a screenshot problem is reported and the other
    // states still run.
    BarRig rig;
    rig.hub.show(view);
    ASSERT_NE(rig.load(), nullptr);
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, name);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

}  // namespace
}  // namespace ombrel
