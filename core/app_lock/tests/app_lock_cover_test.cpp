/*
 * Checks the cover at three levels: the AppLockView object over a controller with faked
 * surroundings, the AppLockCover item in a window, and RecentsProtected claims made from QML.
 * LockRig supplies the lifecycle and the clock, while UiHarness loads the QML text and lets it
 * settle. The AppLockCover tests need no controller, since the flag is a plain property of the
 * loaded window.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core/app_lock/app_lock_view.h"
#include "core/app_lock/tests/app_lock_rig.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::LockRig;
using testing::UiHarness;

TEST(AppLockView, FollowsTheCoverAndReleasesEachClaimOnce) {
  LockRig rig;
  AppLockView view(rig.container);
  QSignalSpy changes(&view, &AppLockView::coveredChanged);
  EXPECT_FALSE(view.covered());
  rig.lifecycle.set(AppLifecycleState::hidden);
  EXPECT_TRUE(view.covered());
  rig.lifecycle.set(AppLifecycleState::resumed);
  // Advancing by 0 ms runs the timers already due, so the return to the front is complete before
  // the flag is read.
  rig.timers.advance(0ms);
  EXPECT_FALSE(view.covered());
  // One change to true and one back to false. The view skips a value equal to the one it has, so a
  // repeated notification would not raise the count.
  EXPECT_EQ(changes.count(), 2);

  const int claim = view.holdOpen();
  EXPECT_EQ(rig.controller().protectedViews(), 1);
  view.release(claim);
  // The claim has left the map by now, so this call returns early and cannot lower the count
  // again.
  view.release(claim);
  EXPECT_EQ(rig.controller().protectedViews(), 0);
}

// A window of content under the cover, with a button that counts its clicks.
const char* coverBody = R"(
  property alias covered: cover.covered
  property int clicks: 0
  AppLockCover {
    id: cover
    anchors.fill: parent
    covered: true
    Column {
      anchors.centerIn: parent
      spacing: 12
      Text { text: "Summer 2024"; font: Theme.titleLarge; color: Theme.onSurface }
      AppButton { objectName: "button"; text: "Open"; onClicked: clicks += 1 }
    }
  }
)";

TEST(AppLockCover, Screenshots) {
  for (bool dark : {false, true}) {
    UiHarness ui;
    // The theme is one shared instance, so each pass sets it rather than rely on what ran before.
    Theme::instance().setDark(dark);
    ASSERT_NE(ui.load(coverBody, 480, 320), nullptr);
    const QString problem =
        testing::compareWithReference(ui.grab(), dark ? "app-lock-cover-dark" : "app-lock-cover-light");
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  }
}

TEST(AppLockCover, TakesThePointerWhileCoveredAndFadesOutWhenUncovered) {
  UiHarness ui;
  Theme::instance().setReducedMotion(false);
  auto* window = ui.load(coverBody, 480, 320);
  ASSERT_NE(window, nullptr);
  auto* button = qobject_cast<QQuickItem*>(ui.find("button"));
  auto* layer = qobject_cast<QQuickItem*>(ui.find("appLockLayer"));
  ASSERT_TRUE(button && layer);
  const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
  ui.settle();
  EXPECT_EQ(window->property("clicks").toInt(), 0);

  window->setProperty("covered", false);
  // A single pass of the event loop: settling here would let the fade finish, and the layer would
  // no longer be visible for the checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(layer->isVisible());  // fading: input goes through already
  EXPECT_GT(layer->opacity(), 0.5);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
  ui.settle();
  EXPECT_EQ(window->property("clicks").toInt(), 1);
  EXPECT_FALSE(layer->isVisible());

  window->setProperty("covered", true);  // comes back at once
  QCoreApplication::processEvents();
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->opacity(), 1.0);
}

TEST(RecentsProtected, HoldsAClaimWhileItExists) {
  LockRig rig;
  AppLockView view(rig.container);
  UiHarness ui;
  auto* window = ui.load(R"(
    id: win
    property QtObject lock: null
    property bool shown: false
    Loader {
      active: shown
      sourceComponent: RecentsProtected { lock: win.lock; Text { text: "word list" } }
    }
  )");
  ASSERT_NE(window, nullptr);
  // The view is declared before the harness and so is destroyed after it: QML items that still
  // hold a claim can release it while the window goes.
  window->setProperty("lock", QVariant::fromValue(static_cast<QObject*>(&view)));
  window->setProperty("shown", true);
  ui.settle();
  EXPECT_EQ(rig.controller().protectedViews(), 1);
  // An inactive Loader destroys its item, and the claim has to go with it.
  window->setProperty("shown", false);
  ui.settle();
  EXPECT_EQ(rig.controller().protectedViews(), 0);
}

}  // namespace
}  // namespace ombrel
