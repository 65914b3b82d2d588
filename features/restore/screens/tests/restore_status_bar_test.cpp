// The restore texts and the strip: its drawing for every job state, its buttons, and how it looks.
#include <gtest/gtest.h>

#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"
#include "features/restore/screens/restore_status_bar.h"
#include "features/restore/screens/restore_texts.h"
#include "testing/src/spin_until.h"

namespace ombrel::restore {
namespace {

namespace db = sync::db;

// The done bytes are passed apart from the counts, as the progress text reads the view's own
// number. A restore gets a target path, which the show button hands on; a test gets none.
RestoreView viewWith(const std::string& mode, const std::string& state, std::optional<std::string> stop,
                     db::RestoreCounts counts, int64_t doneBytes) {
  db::RestoreJobRow::Fields f;
  f.id = 1;
  f.mode = mode;
  f.label = "Whole library";
  f.state = state;
  f.stopReason = std::move(stop);
  if (mode == "restore") f.targetPath = "/media/disk/Photos";
  return RestoreView{db::RestoreJobRow(f), counts, doneBytes};
}

// 1,204 items in all, of which 115 restored and 5 there make the 120 gone through. Tests copy this
// and change a field, and raising the failed count raises the total too.
const db::RestoreCounts kHalfway{.pending = 1084,
                                 .restored = 115,
                                 .there = 5,
                                 .failed = 0,
                                 .other = 0,
                                 .doneBytes = 0,
                                 .totalBytes = 3'100'000'000};
// The same 1,204 items at the end: 1,190 restored and 11 there read as 1,201, beside 3 failed.
const db::RestoreCounts kEnded{.pending = 0,
                               .restored = 1190,
                               .there = 11,
                               .failed = 3,
                               .other = 0,
                               .doneBytes = 0,
                               .totalBytes = 3'100'000'000};

TEST(RestoreTexts, ProgressAndOutcomeReadAsTheCountsSay) {
  EXPECT_EQ(restoreProgressText(viewWith("restore", "running", {}, kHalfway, 310'000'000)),
            "120 of 1,204, 310 MB of 3.1 GB");
  auto noBytes = kHalfway;
  // A job without bytes shows its item counts alone, with no "0 of 0" behind them.
  noBytes.totalBytes = 0;
  EXPECT_EQ(restoreProgressText(viewWith("restore", "running", {}, noBytes, 0)), "120 of 1,204");
  EXPECT_EQ(restoreOutcomeText(viewWith("restore", "finished", {}, kEnded, 0)), "1,201 restored, 3 failed");
  EXPECT_EQ(restoreOutcomeText(viewWith("test", "finished", {}, kEnded, 0)), "1,201 verified, 3 failed");
  // A failed count of 0 leaves out the second half of the text.
  auto clean = kEnded;
  clean.failed = 0;
  EXPECT_EQ(restoreOutcomeText(viewWith("restore", "finished", {}, clean, 0)), "1,201 restored");
}

TEST(RestoreTexts, StopAndFailureReasons) {
  // The last two cases share a text: the owner's own stop reads the same as a stop without a
  // reason.
  const std::pair<std::optional<std::string>, const char*> stops[] = {
      {"disk", "The disk is full. Free some space, then Resume."},
      {"connection", "The bucket stopped answering. Resume when the connection is back."},
      {"target", "The folder is not there. If it is on a disk, plug it in, then Resume."},
      {"user", "Stopped. What is written stays, and Resume goes on from here."},
      {std::nullopt, "Stopped. What is written stays, and Resume goes on from here."},
  };
  for (const auto& [reason, text] : stops)
    EXPECT_EQ(restoreStopText(reason), text);
  // The last three are not in the table or have no reason, and fall back to the general word.
  const std::pair<std::optional<std::string>, const char*> failures[] = {
      {"missing", "Not in the bucket"},
      {"access", "The bucket refused access"},
      {"damaged", "Damaged, it does not decrypt"},
      {"mismatch", "Does not match its record"},
      {"noKey", "Its key or details have not reached this device yet"},
      {"version", "Written by a newer version of the app"},
      {"network", "The connection broke"},
      {"write", "Could not be written"},
      {"name", "Its name cannot be used"},
      {"unknown", "Failed"},
      {"later", "Failed"},
      {std::nullopt, "Failed"},
  };
  for (const auto& [reason, text] : failures)
    EXPECT_EQ(restoreFailureText(reason), text);
}

TEST(RestoreStatusBar, TheDrawingFollowsTheJob) {
  EXPECT_FALSE(drawRestoreBar(std::nullopt).shown);
  // The owner's own stop shows no strip.
  EXPECT_FALSE(drawRestoreBar(viewWith("restore", "stopped", "user", kHalfway, 0)).shown);

  auto running = drawRestoreBar(viewWith("restore", "running", {}, kHalfway, 310'000'000));
  EXPECT_EQ(running.text, "Restoring 120 of 1,204, 310 MB of 3.1 GB");
  EXPECT_EQ(running.action, "cancel");
  EXPECT_FALSE(running.muted);
  // 310 MB of 3.1 GB is 0.1. The items would give 120 of 1,204, about 0.0997, which this tolerance
  // rejects, so the bar is shown to go by bytes.
  EXPECT_NEAR(running.progress, 0.1, 1e-9);

  auto failing = kHalfway;
  failing.failed = 2;
  auto test = drawRestoreBar(viewWith("test", "running", {}, failing, 0));
  EXPECT_EQ(test.text.rfind("Test restore ", 0), 0u);
  // Failures during a run get a line of their own and do not change the text or the cancel button.
  EXPECT_EQ(test.failedLine, "2 failed");

  // A stop that the owner did not ask for keeps the strip up, as an error with a way to resume.
  auto disk = drawRestoreBar(viewWith("restore", "stopped", "target", kHalfway, 0));
  EXPECT_EQ(disk.text, "The folder is not there. If it is on a disk, plug it in, then Resume.");
  EXPECT_TRUE(disk.textIsError);
  EXPECT_TRUE(disk.muted);
  EXPECT_EQ(disk.action, "resume");

  // Three failures turn a finished job's text into an error and its button into "retry".
  auto retry = drawRestoreBar(viewWith("restore", "finished", {}, kEnded, 0));
  EXPECT_EQ(retry.text, "1,201 restored, 3 failed");
  EXPECT_TRUE(retry.textIsError);
  EXPECT_EQ(retry.action, "retry");

  auto clean = kEnded;
  clean.failed = 0;
  auto done = drawRestoreBar(viewWith("restore", "finished", {}, clean, 0));
  EXPECT_EQ(done.action, "done");
  EXPECT_TRUE(done.showInFiles);
  // The counts are the same as in the clean restore above, but a test has written no files to
  // show.
  EXPECT_FALSE(drawRestoreBar(viewWith("test", "finished", {}, clean, 0)).showInFiles);
}

// Compares whole drawings, so a field that should have stayed at its default is caught as well.
TEST(RestoreActivityRow, TheDrawingAlsoShowsAJobItsOwnerStopped) {
  EXPECT_FALSE(drawRestoreRow(std::nullopt).shown);
  auto failing = kHalfway;
  failing.failed = 2;
  struct Case {
    RestoreView view;
    RestoreRowDrawing drawn;
  };
  // The expected values follow the struct's order: shown, title, line, running, progress, action.
  // In the second case the 2 failures count as gone through and as part of the total, which gives
  // 122 of 1,206. The finished job has no action.
  const Case cases[] = {
      {viewWith("restore", "running", {}, kHalfway, 310'000'000),
       {true, "Restore", "120 of 1,204, 310 MB of 3.1 GB", true, 0.1, "cancel"}},
      {viewWith("test", "running", {}, failing, 310'000'000),
       {true, "Test restore", "122 of 1,206, 310 MB of 3.1 GB, 2 failed", true, 0.1, "cancel"}},
      {viewWith("restore", "stopped", "user", kHalfway, 310'000'000),
       {true, "Restore", "120 of 1,204, 310 MB of 3.1 GB, stopped", false, 0.1, "resume"}},
      {viewWith("restore", "finished", {}, kEnded, 3'100'000'000),
       {true, "Restore", "1,201 restored, 3 failed", false, 1.0, ""}},
  };
  for (const auto& c : cases) {
    auto drawn = drawRestoreRow(c.view);
    // The defaulted comparison of two drawings compares doubles exactly. So the progress is
    // checked here with a tolerance and then copied over, which leaves the other fields to the
    // comparison below.
    EXPECT_NEAR(drawn.progress, c.drawn.progress, 1e-9) << c.drawn.line;
    drawn.progress = c.drawn.progress;
    EXPECT_EQ(drawn, c.drawn) << drawn.line;
  }
}

// Counts what the buttons ask for, with no controller behind them. The callbacks capture this rig,
// so it must stay where it was built.
struct BarRig {
  int cancels = 0, resumes = 0, dones = 0, opens = 0;
  std::string revealed;
  // The counters stand before the model so that they exist when it is built. The callbacks go in
  // the order cancel, resume, done, show a path, open the page.
  RestoreStatusBarModel model{RestoreStatusBarModel::Actions{
      [this] { ++cancels; }, [this] { ++resumes; }, [this] { ++dones; },
      [this](const std::string& path) { revealed = path; }, [this] { ++opens; }}};
  testing::UiHarness ui;
  // Sets the context property before loading, since the snippet reads barModel as soon as its
  // Loader is complete.
  QQuickWindow* load(int width = 480) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("barModel"), &model);
    return ui.load(QStringLiteral(R"(
      Loader {
        objectName: "barLoader"
        width: parent.width
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Restore/qml/RestoreStatusBar.qml", {"model": barModel})
      })"),
                   width, 40);
  }
  // The activity row is driven by the same model as the strip; the QML file and the window's
  // height differ.
  QQuickWindow* loadRow(int width = 480) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("barModel"), &model);
    return ui.load(QStringLiteral(R"(
      Loader {
        width: parent.width
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Restore/qml/RestoreActivityRow.qml", {"model": barModel})
      })"),
                   width, 72);
  }
  // Clicks a button by its object name and says whether it could. False means that the window was
  // not polished or that the button did not appear in time, and then no click was sent.
  bool click(const char* name, QQuickWindow* window) {
    // Rows and layouts place what changed at the next polish.
    if (!QQuickTest::qWaitForPolish(window)) return false;
    QQuickItem* item = nullptr;
    // Buttons cross-fade: the click waits until this one is there in full.
    if (!ombrel::testing::spinUntil([&] {
          ui.settle(1);
          // The item is looked up again on each try, because a change of state may bring it in
          // only after a few rounds. Its own opacity and its parent's are both checked, since
          // either one may be fading.
          item = qobject_cast<QQuickItem*>(ui.find(QString::fromLatin1(name)));
          return item && item->isVisible() && item->parentItem() && item->parentItem()->opacity() > 0.99 &&
                 item->opacity() > 0.99;
        }))
      return false;
    // The centre is mapped to the scene because the mouse event takes window coordinates.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // Lets what the click set off take effect before the caller looks at its counters.
    ui.settle();
    return true;
  }
};

TEST(RestoreStatusBarView, TheButtonsReachTheirActionsAndATapOpensThePage) {
  BarRig rig;
  rig.model.setView(viewWith("restore", "running", {}, kHalfway, 0));
  auto* window = rig.load();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(rig.click("restoreBarCancel", window));
  EXPECT_EQ(rig.cancels, 1);
  // This point is on the strip but away from its buttons, so the tap opens the page.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  EXPECT_EQ(rig.opens, 1);

  auto clean = kEnded;
  clean.failed = 0;
  // The strip stays loaded while the view changes under it, so this also covers the switch from
  // one set of buttons to another.
  rig.model.setView(viewWith("restore", "finished", {}, clean, 0));
  rig.ui.settle();
  ASSERT_TRUE(rig.click("restoreBarShow", window));
  // The path comes from the job in the view, not from the button.
  EXPECT_EQ(rig.revealed, "/media/disk/Photos");
  ASSERT_TRUE(rig.click("restoreBarDone", window));
  EXPECT_EQ(rig.dones, 1);

  rig.model.setView(viewWith("restore", "stopped", "disk", kHalfway, 0));
  rig.ui.settle();
  ASSERT_TRUE(rig.click("restoreBarResume", window));
  EXPECT_EQ(rig.resumes, 1);

  // Without a job the strip is still there but takes up no height under the pages.
  rig.model.setView(std::nullopt);
  rig.ui.settle();
  auto* bar = qobject_cast<QQuickItem*>(rig.ui.find("restoreStatusBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->implicitHeight(), 0);
}

TEST(RestoreStatusBarView, Screenshots) {
  auto failing = kHalfway;
  failing.failed = 2;
  auto clean = kEnded;
  clean.failed = 0;
  // One picture for each look: running with failures, stopped with an error, retry, done, and done
  // without the show button.
  const std::pair<const char*, RestoreView> states[] = {
      {"restore-bar-running", viewWith("restore", "running", {}, failing, 310'000'000)},
      {"restore-bar-stopped", viewWith("restore", "stopped", "connection", kHalfway, 310'000'000)},
      {"restore-bar-retry", viewWith("restore", "finished", {}, kEnded, 3'100'000'000)},
      {"restore-bar-done", viewWith("restore", "finished", {}, clean, 3'100'000'000)},
      {"restore-bar-test-done", viewWith("test", "finished", {}, clean, 3'100'000'000)},
  };
  for (const auto& [name, view] : states) {
    // A new rig for each state, so no picture catches the fade from the state before.
    BarRig rig;
    rig.model.setView(view);
    ASSERT_NE(rig.load(), nullptr);
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, name);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

// Starts from the owner's own stop, which the strip would hide and the row has to show.
TEST(RestoreActivityRowView, ResumeCancelAndATapReachTheirActions) {
  BarRig rig;
  rig.model.setView(viewWith("restore", "stopped", "user", kHalfway, 310'000'000));
  auto* window = rig.loadRow();
  ASSERT_NE(window, nullptr);
  // The picture problems are collected and checked at the end, so that a changed look does not
  // keep the buttons from being tested.
  QString problems = testing::screenshotsInBothPalettes(rig.ui, "restore-row-stopped");
  ASSERT_TRUE(rig.click("restoreRowResume", window));
  EXPECT_EQ(rig.resumes, 1);
  // A tap asks the list's frame for the restore page, so a side sheet can close before it opens.
  auto* row = qobject_cast<QQuickItem*>(rig.ui.find("restoreActivityRow"));
  ASSERT_NE(row, nullptr);
  // The spy has to be in place before the tap, as it records only what is emitted after it was
  // made.
  QSignalSpy asked(row, SIGNAL(openRequested(QString, bool)));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.at(0).at(0).toString(), QStringLiteral("/settings/restore"));
  EXPECT_TRUE(asked.at(0).at(1).toBool());

  auto failing = kHalfway;
  failing.failed = 2;
  rig.model.setView(viewWith("test", "running", {}, failing, 310'000'000));
  rig.ui.settle();
  ASSERT_TRUE(rig.click("restoreRowCancel", window));
  EXPECT_EQ(rig.cancels, 1);
  // Added to the problems found earlier, so one check at the end covers both pictures.
  problems += testing::screenshotsInBothPalettes(rig.ui, "restore-row-running");

  rig.model.setView(std::nullopt);
  rig.ui.settle();
  EXPECT_EQ(row->implicitHeight(), 0) << "no job, no row";
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel::restore
