// The running app at rest: once a screen has settled, nothing keeps the window drawing frames. A running
// animation ticks the render loop whether or not anyone can see it, which on a laptop is battery spent on
// nothing.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/tests/live_app.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/spin_until.h"

namespace ombrel::idle_live_test {

using testing::spinUntil;

// The nearest item holding `object` and the QML type it was written as.
QString whereIs(QObject* object) {
  QObject* at = object;
  while (at && !qobject_cast<QQuickItem*>(at))
    at = at->parent();
  QStringList trail;
  for (QObject* item = at; item && trail.size() < 6; item = item->parent()) {
    QString name = item->objectName();
    QString type = QString::fromUtf8(item->metaObject()->className()).section(QStringLiteral("_QML"), 0, 0);
    trail.append(name.isEmpty() ? type : type + QLatin1Char('#') + name);
  }
  return trail.join(QStringLiteral(" < "));
}

// Every animation of the window's items that is running, with where it lives. Items are walked by the
// visual tree, which holds what a loader or a view made; each item's animations are its object children.
void collectRunning(QQuickItem* item, QStringList& found) {
  for (QObject* child : item->children()) {
    if (!child->inherits("QQuickAbstractAnimation")) continue;
    if (child->property("running").toBool() && !child->property("paused").toBool())
      found.append(whereIs(child));
  }
  for (QQuickItem* inner : item->childItems())
    collectRunning(inner, found);
}

QStringList runningAnimations(QQuickWindow* window) {
  QStringList found;
  collectRunning(window->contentItem(), found);
  return found;
}

// The wait indicators turn while they are shown, and stop when they or a holder of theirs are hidden.
TEST(IdleLive, AWaitIndicatorTurnsOnlyWhileShown) {
  testing::UiHarness ui;
  Theme::instance().setReducedMotion(false);
  auto* window = ui.load(QStringLiteral(R"(
    Item {
      objectName: "indicators"
      property alias hidden: holder.visible
      Column {
        AppSpinner { objectName: "spinner"; shown: true }
        AppProgress { objectName: "sweep" }
      }
      Item {
        id: holder
        AppSpinner { objectName: "spinner"; shown: true }
        AppProgress { objectName: "sweep" }
      }
    })"));
  ASSERT_NE(window, nullptr);
  QObject* root = ui.find(QStringLiteral("indicators"));
  ASSERT_NE(root, nullptr);
  ui.settle(20);
  // Shown: one turning spinner and one sweeping bar in each place.
  EXPECT_EQ(runningAnimations(window).size(), 4) << runningAnimations(window).join('\n').toStdString();
  root->setProperty("hidden", false);
  ui.settle(2);
  QStringList running = runningAnimations(window);
  EXPECT_EQ(running.size(), 2) << running.join('\n').toStdString();
  root->setProperty("hidden", true);
  ui.settle(2);
  EXPECT_EQ(runningAnimations(window).size(), 4);
}

TEST(IdleLive, NoScreenAtRestKeepsAnAnimationRunning) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  auto* window = app.window();
  // The harness stills motion for its screenshots; the loops that never end are what this looks for.
  Theme::instance().setReducedMotion(false);
  for (const char* route : {"/", "/files", "/search", "/settings", "/albums", "/trash"}) {
    app.go(route);
    QStringList running;
    // A screen's own waits (a fade, a quick load) end; what is left after them runs for ever.
    bool rests = spinUntil(
        [&] {
          ui.settle(1);
          running = runningAnimations(window);
          return running.isEmpty();
        },
        5000);
    EXPECT_TRUE(rests) << route << ":\n  " << running.join(QStringLiteral("\n  ")).toStdString();
  }
}

}  // namespace ombrel::idle_live_test
