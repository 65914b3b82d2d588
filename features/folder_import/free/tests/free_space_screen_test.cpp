// The free-space screen offscreen in every phase, in both palettes, on the fake controller rig.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <semaphore>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/folder_import/free/tests/free_rig.h"

namespace ombrel::folder_import {
namespace free_screen_test {

using namespace free_rig;

// The real screen on the fake rig, with hooks that report some progress and can then wait. The
// member order matters: the interface is destroyed before the model it shows, and the model before
// the rig whose controller it uses.
struct ScreenRig {
  Rig rig;
  std::vector<std::string> copied;
  std::unique_ptr<FreeSpaceModel> model;
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;
  // Holds a run on its worker until released, so that the running phase can be looked at.
  std::binary_semaphore held{0};
  // Set before a run starts, since the run reads it on its worker. It stays set for later runs, so
  // each held run needs its own release.
  bool holding = false;

  ScreenRig() {
    model = std::make_unique<FreeSpaceModel>(*rig.controller,
                                             [this](const std::string& text) { copied.push_back(text); });
    // Reports progress before it waits, so the screen has something to show while the run is held.
    // The check and move hooks keep copies of this lambda, because the local one ends with the
    // constructor.
    auto hold = [this](FreeRunResult result, const cleanup::OnProgress& progress, FreeProgress shown) {
      progress(shown);
      if (holding) held.acquire();
      return result;
    };
    rig.runner->check = [hold](const std::vector<FreeItem>& items, const std::string&,
                               const cleanup::ShouldStop&, const cleanup::OnProgress& progress) {
      FreeRunResult result = FakeRunner::passAll(items);
      // Needs at least two items. With the rig's three, b.jpg stays unchecked and a.jpg and c.jpg
      // are left to be moved.
      result.outcomes[1].reason = FreeReason::bucketUnreachable;
      return hold(result, progress, {.done = 1, .total = 3, .bytesDone = 2000, .bytesTotal = 6000});
    };
    rig.runner->move = [hold](const std::vector<FreeItem>& items, const std::string&,
                              const cleanup::ShouldStop&, const cleanup::OnProgress& progress) {
      FreeRunResult result = FakeRunner::passAll(items, true);
      // The last item is refused, so a finished move shows both a moved file and one that stayed.
      // For a.jpg and c.jpg the total is 1000 + 3000 = 4000 bytes.
      result.outcomes.back() = {
          .item = items.back(), .reason = FreeReason::trashRefused, .detail = "refused 1"};
      return hold(
          result, progress,
          {.done = 1, .total = 2, .bytesDone = 1000, .bytesTotal = 4000, .moved = 1, .movedBytes = 1000});
    };
  }
  QQuickWindow* load(int width = 720, int height = 900) {
    // Set before the load, because the Loader looks up screenModel as soon as it is complete. The
    // id "cam" it passes on has to match the rig's folder.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("screenModel"), model.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/FreeSpace/qml/FreeSpaceScreen.qml",
                                         {model: screenModel, routePage: {args: {id: "cam"}}})
      })"),
                     width, height);
    return window;
  }
  QQuickItem* find(const QString& name) { return ombrel::testing::findItem(window, name); }
  void settleUntil(const std::function<bool()>& done) { ui.settleUntil(done); }
  // Waits up to 200 rounds for the item to be there and visible, since a popup or a new phase may
  // need some time. Returns false for an item that is missing, hidden or disabled, without
  // clicking.
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    for (int round = 0; round < 200 && !(item && item->isVisible()); ++round) {
      ui.settle();
      item = find(name);
    }
    if (!item || !item->isVisible() || !item->isEnabled()) return false;
    // The click goes to the item's centre, turned from the item's own coordinates into those of
    // the scene.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    ui.settle();
    return true;
  }
  FreePhase phase() const { return rig.state().phase; }
  QString shots(const QString& name) { return ombrel::testing::screenshotsInBothPalettes(ui, name); }
};

// Goes through the phases in order on one screen: review, checking, checked, moving, finished.
// Problems found in the pictures are gathered and asserted at the end, so one bad picture does not
// hide those of later phases.
TEST(FreeSpaceScreen, EveryPhaseFromTheReviewToTheMove) {
  ScreenRig s;
  ASSERT_NE(s.load(), nullptr);
  // The test asks for no review itself; loading the screen starts it.
  s.settleUntil([&] { return s.phase() == FreePhase::review; });
  ASSERT_EQ(s.phase(), FreePhase::review);
  QString problems = s.shots("free-space-review");

  // A check held on its worker shows its progress.
  s.holding = true;
  ASSERT_TRUE(s.click(QStringLiteral("onlyCheckButton")));
  // Progress is reported just before the hook waits, so seeing it means that the run is under way
  // and will stay there.
  s.settleUntil([&] { return s.rig.state().progress.done == 1; });
  EXPECT_EQ(s.phase(), FreePhase::checking);
  problems += s.shots("free-space-checking");
  ASSERT_TRUE(s.click(QStringLiteral("stopButton")));
  // The stop is noted at once, but the phase changes only when the held run returns.
  EXPECT_TRUE(s.rig.state().cancelling);
  s.held.release();
  s.settleUntil([&] { return s.phase() == FreePhase::checked; });
  ASSERT_EQ(s.phase(), FreePhase::checked);
  // b.jpg could not be checked, so there is something left to go on with.
  EXPECT_TRUE(s.find(QStringLiteral("keepCheckingButton"))->isVisible());
  problems += s.shots("free-space-checked");

  s.rig.controller->sessionChanged(true);
  // Started on the controller directly and not awaited: the move is held on its worker, and
  // waiting for it here would never reach the release below.
  QCoro::connect(s.rig.controller->move(), s.model.get(), [] {});
  // Only the move's progress sets moved, so numbers left from the check cannot end this wait
  // early.
  s.settleUntil([&] { return s.rig.state().progress.moved == 1; });
  EXPECT_EQ(s.phase(), FreePhase::moving);
  problems += s.shots("free-space-moving");
  s.held.release();
  s.settleUntil([&] { return s.phase() == FreePhase::finished; });
  ASSERT_EQ(s.phase(), FreePhase::finished);
  ASSERT_TRUE(s.click(QStringLiteral("rowList1")));
  problems += s.shots("free-space-finished");
  ASSERT_TRUE(s.click(QStringLiteral("copyList1")));
  ASSERT_EQ(s.copied.size(), 1u);
  // c.jpg was the last of the two items moved, the one the hook marks as refused.
  EXPECT_EQ(s.copied[0], "/home/u/Camera/2024/Day 2/c.jpg (refused 1)");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(FreeSpaceScreen, BlocksIdleAndAnotherFoldersRun) {
  ScreenRig s;
  // Set before the load, which starts the review that reads it.
  s.rig.facts.queued = 2;
  ASSERT_NE(s.load(640, 720), nullptr);
  s.settleUntil([&] { return s.phase() == FreePhase::review; });
  // The queued files block both runs, yet the review is still shown.
  EXPECT_FALSE(s.find(QStringLiteral("freeUpButton"))->isEnabled());
  EXPECT_FALSE(s.find(QStringLiteral("onlyCheckButton"))->isEnabled());
  QString problems = s.shots("free-space-blocked");
  s.rig.controller->sessionChanged(false);
  s.ui.settle();
  EXPECT_EQ(s.phase(), FreePhase::idle);
  problems += s.shots("free-space-idle");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // While another folder's run is under way only the one-folder message shows.
  FreeSpaceState other;
  other.phase = FreePhase::moving;
  other.folderId = "phone";
  other.folderName = "Phone";
  EXPECT_EQ(freeSpaceView(other, "cam", 0)["message"].toString(),
            "A run for Phone is in progress. One folder at a time.");
}

// The texts drawn in the window and its popups.
void collectTexts(QQuickItem* item, QStringList& into) {
  // A hidden item ends the search for its children as well, and a null item is accepted.
  if (!item || !item->isVisible()) return;
  const QVariant text = item->property("text");
  // Other items, such as buttons, can have a text property too; only text items count here, so the
  // list holds what is drawn.
  if (item->inherits("QQuickText") && text.isValid()) into << text.toString();
  for (QQuickItem* child : item->childItems())
    collectTexts(child, into);
}

// Opens the scope menu with the mouse and chooses with the keys. The entries are shown relative to
// the watched folder, while the scope kept in the state is the full path.
TEST(FreeSpaceScreen, TheScopeChoiceIsTitledAndNarrowsTheReview) {
  ScreenRig s;
  ASSERT_NE(s.load(), nullptr);
  s.settleUntil([&] { return s.phase() == FreePhase::review; });
  ASSERT_TRUE(s.click(QStringLiteral("scopeButton")));
  QStringList texts;
  collectTexts(s.window->contentItem(), texts);
  for (const char* shown : {"What to look through", "The whole folder", "2024", "2024/Day 2"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << ": " << texts.join(" | ").toStdString();
  QString problems = s.shots("free-space-scope-menu");
  // One step down from the whole folder is 2024, the first of the directories.
  QTest::keyClick(s.window, Qt::Key_Down);
  QTest::keyClick(s.window, Qt::Key_Return);
  s.settleUntil([&] { return s.rig.state().scope.has_value(); });
  EXPECT_EQ(s.rig.state().scope, std::optional<std::string>("/home/u/Camera/2024"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace free_screen_test
}  // namespace ombrel::folder_import
