#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "core/shell/page_motion.h"
#include "core/shell/page_routes.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

// A navigator whose first page holds a tile that opens "/album/1".
const char* stackQml = R"(
  PageStack {
    id: stack
    objectName: "stack"
    anchors.fill: parent
    function page(key, tag, kind) { return {key: key, screen: key, tag: tag, kind: kind || "app", title: key} }
    pageComponent: Component {
      Rectangle {
        property var page
        color: page && page.key === "home" ? Theme.surface : Theme.surfaceContainerHigh
        Text { x: 200; y: 20; text: page ? page.title : ""; font: Theme.titleLarge; color: Theme.onSurface }
        ContainerSource {
          objectName: "tile"
          visible: page && page.key === "home"
          tag: "/album/1"
          radius: 12
          x: 40; y: 60; width: 120; height: 90
          Rectangle { anchors.fill: parent; radius: 12; color: Theme.primary }
        }
      }
    }
  }
)";

class PageMotionViews : public ::testing::Test {
 protected:
  PageMotionViews() {
    Theme::instance().setReducedMotion(false);
    PageMotion::instance().setClock(&clock_);
  }
  ~PageMotionViews() override { PageMotion::instance().setClock(nullptr); }

  QObject* stack() { return harness_.find("stack"); }
  void setPages(const QString& script) {
    QJSValue fn = harness_.engine().evaluate(QStringLiteral("(function(stack) { stack.pages = ") + script +
                                             QStringLiteral(" })"));
    fn.call({harness_.engine().newQObject(stack())});
  }
  QObject* top() { return stack()->property("topHost").value<QObject*>(); }
  QString way() { return top()->property("way").toString(); }

  testing::FakeClock clock_;
  testing::UiHarness harness_;
};

const char* home = "[stack.page('home', '/')]";
const char* album = "[stack.page('home', '/'), stack.page('album', '/album/1')]";

TEST_F(PageMotionViews, AnArmedTileGrowsIntoThePageAndTakesItBack) {
  Theme::instance().setReducedMotion(false);
  ASSERT_NE(harness_.load(stackQml, 640, 480), nullptr);
  setPages(home);
  harness_.settle();
  EXPECT_EQ(way(), "through");  // the first page of a navigator

  ASSERT_TRUE(PageMotion::instance().arm("/album/1"));
  setPages(album);
  EXPECT_EQ(way(), "container");
  EXPECT_NE(top()->property("source").value<QObject*>(), nullptr);
  // Halfway through, held there.
  QObject* motion = top()->findChild<QObject*>("pageMotion");
  ASSERT_NE(motion, nullptr);
  QCoreApplication::processEvents();
  motion->setProperty("paused", true);
  top()->setProperty("progress", 0.12);
  const QRectF rect = top()->property("frameRect").toRectF();
  EXPECT_GT(rect.width(), 120);
  EXPECT_LT(rect.width(), 640);
  EXPECT_TRUE(top()->property("running").toBool());
  auto* window = qobject_cast<QQuickItem*>(stack())->window();
  // The tile's still texture is taken in the first frame that shows it: compare the frame after.
  window->grabWindow();
  const QString midway = testing::compareWithReference(
      window->grabWindow().convertToFormat(QImage::Format_ARGB32), "container-midway-light");
  EXPECT_TRUE(midway.isEmpty()) << midway.toStdString();
  motion->setProperty("paused", false);
  harness_.settle();
  EXPECT_FALSE(top()->property("running").toBool());
  EXPECT_EQ(top()->property("frameRect").toRectF(), QRectF(0, 0, 640, 480));

  // The tile is still in view: the page shrinks back into it.
  QObject* closing = top();
  setPages(home);
  EXPECT_EQ(closing->property("way").toString(), "container");
  harness_.settle();
  EXPECT_EQ(way(), "through");
}

TEST_F(PageMotionViews, WhenTheTileCannotTakeThePage) {
  ASSERT_NE(harness_.load(stackQml, 640, 480), nullptr);
  setPages(home);
  harness_.settle();

  // Armed for another page: the push moves along the axis.
  ASSERT_TRUE(PageMotion::instance().arm("/album/1"));
  setPages("[stack.page('home', '/'), stack.page('other', '/album/2')]");
  EXPECT_EQ(way(), "axis");
  harness_.settle();
  setPages(home);
  harness_.settle();

  // Pushed 1.2 s after the arming.
  ASSERT_TRUE(PageMotion::instance().arm("/album/1"));
  clock_.advance(std::chrono::milliseconds(1200));
  setPages(album);
  EXPECT_EQ(way(), "axis");
  harness_.settle();

  // The tile scrolled out of sight while the page was open: the way back is the axis.
  setPages(home);
  harness_.settle();
  ASSERT_TRUE(PageMotion::instance().arm("/album/1"));
  setPages(album);
  harness_.settle();
  auto* tile = qobject_cast<QQuickItem*>(harness_.find("tile"));
  ASSERT_NE(tile, nullptr);
  tile->setX(-100);
  QObject* closing = top();
  setPages(home);
  EXPECT_EQ(closing->property("way").toString(), "axis");
  EXPECT_EQ(closing->property("source").value<QObject*>(), nullptr);  // shown again at once
  harness_.settle();

  // No registered tile, or reduced motion: nothing is armed.
  EXPECT_FALSE(PageMotion::instance().arm("/album/9"));
  Theme::instance().setReducedMotion(true);
  tile->setX(40);
  EXPECT_FALSE(PageMotion::instance().arm("/album/1"));
}

TEST_F(PageMotionViews, FadePagesAndReducedMotion) {
  ASSERT_NE(harness_.load(stackQml, 640, 480), nullptr);
  setPages(home);
  harness_.settle();
  setPages("[stack.page('home', '/'), stack.page('viewer', '/viewer', 'fade')]");
  EXPECT_EQ(way(), "fade");
  EXPECT_TRUE(top()->property("running").toBool());
  harness_.settle();
  setPages(home);
  harness_.settle();

  Theme::instance().setReducedMotion(true);
  setPages("[stack.page('home', '/'), stack.page('page', '/page')]");
  QCoreApplication::processEvents();
  harness_.settle(1);
  EXPECT_FALSE(top()->property("running").toBool());
  EXPECT_EQ(top()->property("progress").toDouble(), 1);
}

const char* warmUpQml = R"(
  property int prepared: 0
  property int released: 0
  ContainerSource {
    objectName: "tile"
    tag: "/album/1"
    x: 40; y: 40; width: 120; height: 90
    prepare: () => { prepared += 1; return () => { released += 1 } }
    Rectangle { anchors.fill: parent; color: Theme.primary }
  }
)";

TEST_F(PageMotionViews, APressWarmsUpTheTilesPage) {
  auto* window = harness_.load(warmUpQml, 300, 200);
  ASSERT_NE(window, nullptr);
  QObject* timer = harness_.find("warmUpTimer");
  ASSERT_NE(timer, nullptr);
  const auto timeUp = [&] { QMetaObject::invokeMethod(timer, "triggered"); };
  const auto count = [&](const char* name) { return window->property(name).toInt(); };

  // A click: warmed up, let go a second after the release.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
  EXPECT_EQ(timer->property("interval").toInt(), 500);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
  EXPECT_EQ(count("prepared"), 1);
  EXPECT_EQ(count("released"), 0);
  EXPECT_TRUE(timer->property("running").toBool());
  EXPECT_EQ(timer->property("interval").toInt(), 1000);
  timeUp();
  EXPECT_EQ(count("released"), 1);

  // A mouse that moves 2 px lets go at once.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
  QTest::mouseMove(window, QPoint(102, 80));
  EXPECT_EQ(count("prepared"), 2);
  EXPECT_EQ(count("released"), 2);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(102, 80));
  EXPECT_FALSE(timer->property("running").toBool());

  // Held past 500 ms: let go before the click completes, and only once.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
  timeUp();
  EXPECT_EQ(count("released"), 3);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 80));
  EXPECT_FALSE(timer->property("running").toBool());
  EXPECT_EQ(count("prepared"), 3);
  EXPECT_EQ(count("released"), 3);
}

const char* branchesQml = R"(
  FadeThroughBranches {
    id: branches
    objectName: "branches"
    anchors.fill: parent
    count: 3
    branchComponent: Rectangle {
      property int branchIndex: -1
      objectName: "content " + branchIndex
      color: Theme.surface
      TextField { objectName: "field " + parent.branchIndex; focus: true }
      TextField { objectName: "second " + parent.branchIndex; y: 50 }
    }
  }
)";

TEST_F(PageMotionViews, BranchesFadeThrough) {
  ASSERT_NE(harness_.load(branchesQml, 400, 300), nullptr);
  QObject* branches = harness_.find("branches");
  auto scopes = [&] {
    QList<QQuickItem*> list;
    for (QQuickItem* child : qobject_cast<QQuickItem*>(branches)->childItems())
      if (child->objectName().startsWith("branch ")) list.append(child);
    return list;
  };
  ASSERT_EQ(scopes().size(), 3);
  EXPECT_TRUE(scopes()[0]->isVisible());
  EXPECT_FALSE(scopes()[1]->isVisible());

  branches->setProperty("index", 1);
  EXPECT_TRUE(scopes()[0]->isVisible());  // leaving
  EXPECT_FALSE(scopes()[0]->isEnabled());
  EXPECT_TRUE(scopes()[1]->isVisible());
  branches->setProperty("index", 2);  // again before the end: the one before is hidden at once
  EXPECT_FALSE(scopes()[0]->isVisible());
  EXPECT_TRUE(scopes()[1]->isVisible());
  EXPECT_EQ(branches->property("previous").toInt(), 1);
  harness_.settle();
  EXPECT_FALSE(scopes()[1]->isVisible());
  EXPECT_TRUE(scopes()[2]->hasActiveFocus());

  // Tab goes round inside the shown branch.
  auto* window = qobject_cast<QQuickItem*>(branches)->window();
  EXPECT_EQ(window->activeFocusItem()->objectName(), "field 2");
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_EQ(window->activeFocusItem()->objectName(), "second 2");
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_EQ(window->activeFocusItem()->objectName(), "field 2");
  QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(window->activeFocusItem()->objectName(), "second 2");

  Theme::instance().setReducedMotion(true);
  branches->setProperty("index", 0);
  harness_.settle(1);
  EXPECT_FALSE(scopes()[2]->isVisible());
  EXPECT_TRUE(scopes()[0]->hasActiveFocus());
  EXPECT_EQ(scopes()[0]->opacity(), 1);
}

// A page a screen builds and pushes itself, from the tile it grows out of.
const char* pushedQml = R"(
  import QtQuick
  import Ombrel.Ui
  Rectangle {
    objectName: "pushedPage"
    property string title: ""
    color: Theme.surfaceContainerHigh
    Text { x: 200; y: 20; text: parent.title; font: Theme.titleLarge; color: Theme.onSurface }
  }
)";

TEST_F(PageMotionViews, APushedPageGrowsOutOfItsTileAndClosesIntoIt) {
  for (const bool dark : {false, true}) {
    Theme::instance().setReducedMotion(false);
    Theme::instance().setDark(dark);
    ASSERT_NE(harness_.load(stackQml, 640, 480), nullptr);
    setPages(home);
    harness_.settle();
    QQmlComponent builder(&harness_.engine());
    builder.setData(pushedQml, QUrl(QStringLiteral("qrc:/test/Pushed.qml")));
    auto* tile = qobject_cast<QQuickItem*>(harness_.find("tile"));
    ASSERT_NE(tile, nullptr);

    QQuickItem* page =
        PageRoutes::instance().pushRouteWithContainer(tile, &builder, "/album/1", {{"title", "May 2024"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(top(), page);
    EXPECT_EQ(way(), "container");
    EXPECT_TRUE(stack()->property("directOnTop").toBool());
    QObject* motion = page->findChild<QObject*>("pageMotion");
    ASSERT_NE(motion, nullptr);
    QCoreApplication::processEvents();
    motion->setProperty("paused", true);
    page->setProperty("progress", 0.15);
    // The tile's still texture is taken in the first frame that shows it: compare the frame after.
    tile->window()->grabWindow();
    const QString midway =
        testing::compareWithReference(tile->window()->grabWindow().convertToFormat(QImage::Format_ARGB32),
                                      dark ? "pushed-midway-dark" : "pushed-midway-light");
    EXPECT_TRUE(midway.isEmpty()) << midway.toStdString();
    motion->setProperty("paused", false);
    harness_.settle();
    auto* content = page->findChild<QQuickItem*>("pushedPage");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("title").toString(), "May 2024");

    // The page closes itself with a result, back into the tile that still shows.
    QSignalSpy closed(page, SIGNAL(closedWith(QVariant)));
    EXPECT_FALSE(PageRoutes::instance().pop(tile, 7));  // the tile is not inside the pushed page
    EXPECT_TRUE(PageRoutes::instance().pop(content, 7));
    EXPECT_EQ(page->property("way").toString(), "container");
    harness_.settle();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.first().first().toInt(), 7);
    EXPECT_EQ(way(), "through");
    EXPECT_FALSE(stack()->property("directOnTop").toBool());
  }
}

TEST_F(PageMotionViews, APushedPageGoesWithTheRouterPageBelowIt) {
  ASSERT_NE(harness_.load(stackQml, 640, 480), nullptr);
  setPages(album);
  harness_.settle();
  QQmlComponent builder(&harness_.engine());
  builder.setData(pushedQml, QUrl(QStringLiteral("qrc:/test/Pushed.qml")));
  auto* albumPage = qobject_cast<QQuickItem*>(top());
  ASSERT_NE(PageRoutes::instance().pushRouteWithContainer(albumPage, &builder), nullptr);
  harness_.settle();
  EXPECT_EQ(way(), "axis");  // no tag: it slides in like any page

  // The router adds a page: it goes on top, the pushed page stays below it.
  setPages("[stack.page('home', '/'), stack.page('album', '/album/1'), stack.page('day', '/day/1')]");
  harness_.settle();
  EXPECT_EQ(stack()->property("entries").toList().size(), 4);
  // Back to the home page: the album goes and takes the pushed page along.
  setPages(home);
  harness_.settle();
  EXPECT_EQ(stack()->property("entries").toList().size(), 1);
}

}  // namespace
}  // namespace ombrel
