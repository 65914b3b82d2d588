/*
 * Loads the bars' QML into a real window over the fakes of BarsRig, clicks through it and compares
 * pictures with stored references in both themes. A test first calls loadView or loadPopup, which
 * set the window that item, click and screenshots then work on. QML creates and animates items
 * over several turns of the event loop, so the tests poll with waitFor or click instead of looking
 * once. Results are read back from the rig's logs, from its selection or from properties of the
 * view.
 */
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/timeline/bars/grid_menu_model.h"
#include "features/timeline/bars/tests/bars_rig.h"

namespace ombrel {
namespace {

using namespace testing_timeline;
using testing::UiHarness;

// Depth first through the visual children, starting with the item itself. The first match wins, so
// a name used twice gives the earlier one; null means nothing has that name.
QQuickItem* findNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findNamed(child, name)) return found;
  return nullptr;
}

class BarsViews : public ::testing::Test {
 protected:
  // Loads one of the bars' QML files filling a window of that size, with `objects` set as its properties.
  QQuickWindow* loadView(const QString& file, const QVariantMap& objects, int width, int height) {
    // Has to be set before the load: Component.onCompleted reads viewObjects while the scene is
    // being made.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("viewObjects"), objects);
    // setSource with a property map gives the view its model as it is created, so its first
    // bindings already see it. The %1 becomes the file name, as in SelectionBar.qml.
    window = ui.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/TimelineBars/qml/%1.qml", viewObjects)
  })")
                         .arg(file),
                     width, height);
    // A window alone is not enough: a QML file that fails to load leaves the Loader without an
    // item, and null lets the caller's ASSERT_TRUE stop the test.
    return window && view() ? window : nullptr;
  }
  // A pop-up is no item: it is made inside a plain host item.
  QQuickWindow* loadPopup(const QString& file, const QVariantMap& objects, int width, int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("viewObjects"), objects);
    window = ui.load(QStringLiteral(R"(
  Item {
    objectName: "popupHost"
    anchors.fill: parent
    property QtObject popup: null
    Component.onCompleted: popup = Qt.createComponent("qrc:/qt/qml/Ombrel/TimelineBars/qml/%1.qml")
                                       .createObject(this, viewObjects)
  })")
                         .arg(file),
                     width, height);
    auto* host = ui.find(QStringLiteral("popupHost"));
    // createObject gives null on an error, so the property is checked as well as the host.
    return window && host && host->property("popup").value<QObject*>() ? window : nullptr;
  }
  // The root item of the loaded file. Null after loadPopup, whose scene has a popupHost but no
  // viewLoader.
  QQuickItem* view() {
    auto* loader = ui.find(QStringLiteral("viewLoader"));
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
  }
  // Starts at the content item's parent where there is one, so that its siblings are searched too.
  // Null without a window or a match, which lets tests ask whether an item exists at all.
  QQuickItem* item(const QString& name) {
    // Open menus live in the window's overlay, outside the view.
    return window ? findNamed(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                  : window->contentItem(),
                              name)
                  : nullptr;
  }
  // Waits until the named item shows and stands still, then clicks its middle.
  bool click(const QString& name) {
    QQuickItem* found = nullptr;
    // Outside the window, so the first sighting of an item inside it does not count as standing
    // still.
    QPointF at(-1, -1);
    // At most 100 rounds of 10 ms or more, about a second. The item is looked up again each round
    // because a menu may create or replace it meanwhile.
    for (int round = 0; round < 100; ++round) {
      found = item(name);
      if (found && found->isVisible()) {
        const QPointF now = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        // Two rounds in a row with the same middle end the wait. A menu entry sliding through y
        // 40, 46, 48, 48 is clicked at 48, on the fourth sighting.
        if (now == at) break;
        at = now;
      }
      QTest::qWait(10);
      ui.settle();
    }
    // Only a missing or hidden item gives false. True means that the click was sent, not that
    // something handled it, so tests check the effect separately.
    if (!found || !found->isVisible()) return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    ui.settle();
    return true;
  }
  bool waitFor(const std::function<bool()>& done) {
    // Up to 200 rounds, about two seconds, with events handled between the checks. A condition
    // that already holds returns without waiting.
    for (int round = 0; round < 200 && !done(); ++round) {
      QTest::qWait(10);
      ui.settle();
    }
    // Asked once more, so a change during the last round still counts.
    return done();
  }
  // Compares the window in both themes and gives back the problems, one per line; an empty string
  // means both matched. The name "grid-menu" stands for the references "grid-menu-light" and
  // "grid-menu-dark". Both themes are run even if the first differs, so one run reports both.
  QString screenshots(const QString& name) {
    QString problems;
    for (bool dark : {false, true}) {
      Theme::instance().setDark(dark);
      // Lets the bindings and the repaint follow the theme before the picture is taken.
      ui.settle();
      const QString problem = testing::compareWithReference(ui.grab(), name + (dark ? "-dark" : "-light"));
      if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
    }
    // The theme is shared by the whole process, so later steps and tests start from light again.
    Theme::instance().setDark(false);
    return problems;
  }

  UiHarness ui;
  QQuickWindow* window = nullptr;
};

// The share callback is set but does nothing: the tests using it look at the bars and menus and do
// not follow a share through.
LaterActions sharing() {
  LaterActions later;
  later.share = [](std::vector<std::string>, bool, bool) {};
  return later;
}

TEST_F(BarsViews, SelectionBarLabelledCompactAndItsMoreMenu) {
  BarsRig rig{TimelineScope::timeline(), sharing()};
  rig.select({"e0", "e1", "e3"});
  ASSERT_TRUE(loadView("SelectionBar", {{"model", QVariant::fromValue<QObject*>(rig.bar.get())}}, 760, 360));
  // The bar takes 56 of the window's 360 pixels; the rest is room for the More menu, which has to
  // be inside the window to appear in the picture.
  view()->setHeight(56);
  EXPECT_TRUE(waitFor([&] { return item("bar Add to favorites") != nullptr; }));
  EXPECT_EQ(view()->property("labelled").toBool(), true);
  EXPECT_EQ(screenshots("selection-bar"), "");

  ASSERT_TRUE(click("selectionMore"));
  EXPECT_TRUE(waitFor([&] { return item("more Copy") && item("more Copy")->isVisible(); }));
  EXPECT_TRUE(item("smallerPill") != nullptr);
  EXPECT_EQ(screenshots("selection-bar-more"), "");

  // The Smaller pill copies the smaller variant and keeps the selection.
  ASSERT_TRUE(click("smallerPill"));
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"copy e0,e1,e3 smaller"});
  EXPECT_EQ(rig.selection.count(), 3);

  // Narrow: icons and the bare count.
  window->setWidth(360);
  // The new width reaches the view through events, so the change is waited for rather than read at
  // once.
  EXPECT_TRUE(waitFor([&] { return !view()->property("labelled").toBool(); }));
  EXPECT_EQ(rig.bar->title(), QStringLiteral("3"));
  EXPECT_EQ(screenshots("selection-bar-narrow"), "");

  ASSERT_TRUE(click("clearSelection"));
  EXPECT_FALSE(rig.selection.isActive());
}

// A narrow window with large text: the bar keeps to one line of icons and the menu to the window.
TEST_F(BarsViews, NarrowWindowWithLargeText) {
  // The text scale belongs to the shared theme, so it is put back to 1 at the end of the test.
  Theme::instance().setTextScale(2);
  BarsRig rig{TimelineScope::timeline(), sharing()};
  // Only the number of ids matters here: x0 to x99999 give the six-digit count 100000, a hard case
  // for a bar 320 pixels wide.
  std::vector<std::string> many;
  for (int i = 0; i < 100'000; ++i)
    many.push_back("x" + std::to_string(i));
  rig.select(many);
  ASSERT_TRUE(loadView("SelectionBar", {{"model", QVariant::fromValue<QObject*>(rig.bar.get())}}, 320, 420));
  view()->setHeight(56);
  EXPECT_TRUE(waitFor([&] { return item("bar Move to trash") != nullptr; }));
  EXPECT_FALSE(view()->property("labelled").toBool());
  EXPECT_EQ(rig.bar->title(), QStringLiteral("100000"));
  // In the narrow bar the More button goes by another name than the selectionMore of the labelled
  // one.
  ASSERT_TRUE(click("selectionMoreIcon"));
  EXPECT_TRUE(waitFor([&] { return item("more Copy") && item("more Copy")->isVisible(); }));
  EXPECT_EQ(screenshots("selection-bar-narrow-large-text"), "");

  // A second rig with nothing selected, so the menu opens for a single photo instead of the
  // hundred thousand.
  BarsRig one{TimelineScope::timeline(), sharing()};
  ASSERT_TRUE(
      loadPopup("PhotoContextMenu", {{"model", QVariant::fromValue<QObject*>(one.menu.get())}}, 320, 760));
  // The menu takes a screen position, hence mapToGlobal. Opening at x 200 of 320 leaves 120 pixels
  // to the right, so the menu has to shift or shrink to stay inside.
  one.menu->openAtCell(0, window->mapToGlobal(QPoint(200, 10)));
  EXPECT_TRUE(waitFor([&] { return item("menu Move to trash") && item("menu Move to trash")->isVisible(); }));
  EXPECT_EQ(screenshots("context-menu-narrow-large-text"), "");
  Theme::instance().setTextScale(1);
}

TEST_F(BarsViews, SelectionBottomBarInTheTrashAndElsewhere) {
  BarsRig rig{TimelineScope::timeline(), sharing()};
  rig.select({"e0", "e2"});
  ASSERT_TRUE(
      loadView("SelectionBottomBar", {{"model", QVariant::fromValue<QObject*>(rig.bar.get())}}, 360, 64));
  EXPECT_TRUE(waitFor([&] { return item("bottom Add to album") != nullptr; }));
  EXPECT_TRUE(item("bottomMore")->isVisible());
  EXPECT_EQ(screenshots("selection-bottom-bar"), "");
  ASSERT_TRUE(click("bottom Move to trash"));
  // Of the two selected photos e2 is still waiting to upload, so it is reported as skipped first
  // and the question names e0 alone.
  EXPECT_EQ(rig.host.log,
            (std::vector<std::string>{"Skipped 1 file still waiting to upload", "Move to trash? e0"}));

  // Above it, the title bar keeps close, the count and select-all.
  ASSERT_TRUE(loadView("SelectionBar",
                       {{"model", QVariant::fromValue<QObject*>(rig.bar.get())}, {"bottomMode", true}}, 360,
                       56));
  EXPECT_TRUE(waitFor([&] { return item("bottomSelectAll") && item("bottomSelectAll")->isVisible(); }));
  // The two checks differ: the trash button must not exist in this mode, while the More icon
  // exists but is hidden.
  EXPECT_EQ(item("bar Move to trash"), nullptr);
  EXPECT_FALSE(item("selectionMoreIcon")->isVisible());
  EXPECT_EQ(screenshots("selection-bar-above-bottom-bar"), "");

  // In the trash scope the bottom bar swaps its actions for those of the trash and has nothing
  // left to put behind More.
  BarsRig trash{TimelineScope(TimelineScopeKind::trash)};
  trash.select({"e0"});
  ASSERT_TRUE(
      loadView("SelectionBottomBar", {{"model", QVariant::fromValue<QObject*>(trash.bar.get())}}, 360, 64));
  EXPECT_TRUE(waitFor([&] { return item("bottom Delete permanently") != nullptr; }));
  EXPECT_FALSE(item("bottomMore")->isVisible());
}

TEST_F(BarsViews, GridMenuOpenWithTheSizeEntry) {
  std::vector<std::string> log;
  // Stands in for the grid's zoom level. The callbacks hold it and the log by reference, so both
  // are declared before the model and outlive it.
  int level = 2;
  GridMenuCallbacks callbacks;
  callbacks.selectAll = [&] { log.push_back("select all"); };
  callbacks.jumpToDate = [&] { log.push_back("jump"); };
  callbacks.stackBursts = [] { return true; };
  callbacks.setStackBursts = [&](bool on) { log.push_back(on ? "stack" : "unstack"); };
  // A higher level means larger photos and fewer columns: level 2 gives 6 per row and level 4
  // gives 4.
  callbacks.columnsAt = [](int l) { return 8 - l; };
  callbacks.level = [&] { return level; };
  callbacks.step = [&](int step) { level += step; };
  GridMenuModel model(TimelineScope::timeline(), callbacks);
  ASSERT_TRUE(loadView("GridMenuButton", {{"model", QVariant::fromValue<QObject*>(&model)}}, 380, 380));
  // Puts the button near the top right corner, as 330 + 40 leaves 10 of the 380 pixels, with the
  // space below free for the open menu.
  view()->setPosition({330, 8});
  view()->setSize({40, 40});
  ASSERT_TRUE(click("gridMenuButton"));
  EXPECT_TRUE(waitFor([&] { return item("gridSizeEntry") && item("gridSizeEntry")->isVisible(); }));
  EXPECT_EQ(screenshots("grid-menu"), "");

  // Ctrl and = enlarge the photos with the menu open.
  QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
  // The key press is sent to the window, not to an entry, so this also shows that an open menu
  // does not swallow the shortcut.
  ui.settle();
  EXPECT_EQ(level, 3);
  ASSERT_TRUE(click("largerPhotos"));
  EXPECT_EQ(level, 4);
  // Two steps up from level 2, one by key and one by click, make level 4, and 8 - 4 is the 4
  // shown. The menu stays open and updates its text in place.
  EXPECT_TRUE(waitFor([&] { return item("perRow")->property("text").toString() == "4 per row"; }));
  ASSERT_TRUE(click("gridMenu Stack bursts"));
  // stackBursts reports true, so choosing the entry turns stacking off. The size steps change the
  // level and leave no line in this log.
  EXPECT_EQ(log, std::vector<std::string>{"unstack"});
}

TEST_F(BarsViews, ContextMenuForASelectionAndForOnePhoto) {
  BarsRig rig{TimelineScope::timeline(), sharing()};
  ASSERT_TRUE(
      loadPopup("PhotoContextMenu", {{"model", QVariant::fromValue<QObject*>(rig.menu.get())}}, 520, 760));
  rig.select({"e0", "e1", "e2"});
  // Cell 1 is part of the selection, so the menu acts on all the selected photos and shows their
  // count.
  rig.menu->openAtCell(1, window->mapToGlobal(QPoint(20, 20)));
  EXPECT_TRUE(waitFor([&] { return item("menu Move to trash") && item("menu Move to trash")->isVisible(); }));
  EXPECT_TRUE(item("menuCount") != nullptr);
  EXPECT_EQ(screenshots("context-menu-selection"), "");

  ASSERT_TRUE(click("star 3"));
  // The rating goes to e0 and e1 only; e2 is still waiting to upload and shows up as the skipped
  // file in the host's log.
  EXPECT_EQ(rig.files->calls, std::vector<std::string>{"setRating e0,e1 3"});
  EXPECT_EQ(rig.host.log, std::vector<std::string>{"Skipped 1 file still waiting to upload"});
  // A closed menu may be destroyed or just hidden, and either one counts as gone.
  EXPECT_TRUE(
      waitFor([&] { return !item("menu Move to trash") || !item("menu Move to trash")->isVisible(); }));

  BarsRig trash{TimelineScope(TimelineScopeKind::trash)};
  ASSERT_TRUE(
      loadPopup("PhotoContextMenu", {{"model", QVariant::fromValue<QObject*>(trash.menu.get())}}, 520, 300));
  trash.menu->openAtCell(0, window->mapToGlobal(QPoint(20, 20)));
  EXPECT_TRUE(waitFor(
      [&] { return item("menu Delete permanently") && item("menu Delete permanently")->isVisible(); }));
  EXPECT_EQ(screenshots("context-menu-trash"), "");
  ASSERT_TRUE(click("menu Delete permanently"));
  // The question is logged by the host and the deletion by the file actions, so together they show
  // that the delete was asked about and then carried out.
  EXPECT_EQ(trash.host.log, std::vector<std::string>{"Delete permanently? e0"});
  EXPECT_EQ(trash.files->calls, std::vector<std::string>{"deletePermanently e0"});
}

TEST_F(BarsViews, EmptyStates) {
  struct Case {
    const char* kind;
    bool arrived;
    const char* shot;
  };
  // The timeline comes twice, once with its photos arrived and once still waiting for them, as the
  // two look different.
  const Case cases[] = {
      {"timeline", true, "empty-photos"},
      {"timeline", false, "empty-arriving"},
      {"favorites", true, "empty-favorites"},
      {"collection", true, "empty-album"},
      {"dateRange", true, "empty-day"},
      {"archived", true, "empty-archive"},
      {"hidden", true, "empty-hidden"},
      {"files", true, "empty-files"},
      {"tag", true, "empty-tag"},
      {"trash", true, "empty-trash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(loadView("TimelineEmptyState", {{"scopeKind", c.kind}, {"arrived", c.arrived}}, 400, 320));
    ui.settle();
    auto* shown = item("emptyState");
    ASSERT_NE(shown, nullptr);
    // The message needs an arrived list and a scope other than the trash. Favorites arrived shows
    // it; the timeline not arrived shows arrivingView instead; the arrived trash shows neither.
    EXPECT_EQ(shown->isVisible(), std::string(c.kind) != "trash" && c.arrived);
    EXPECT_EQ(item("arrivingView")->isVisible(), !c.arrived);
    EXPECT_EQ(screenshots(c.shot), "");
  }
  // The arrived property is left out here, so the view runs with its own default, under which the
  // button must be there to click.
  ASSERT_TRUE(loadView("TimelineEmptyState", {{"scopeKind", "timeline"}}, 400, 320));
  // The signal is declared in QML and has no C++ member to point to, so the spy takes it by its
  // text signature. It has to exist before the click to count it.
  QSignalSpy pushed(view(), SIGNAL(watchedFolders()));
  ASSERT_TRUE(click("watchedFoldersButton"));
  EXPECT_EQ(pushed.count(), 1);
}

TEST_F(BarsViews, PillsReadOnLightAndDarkPhotos) {
  // Loaded alone first to prove that the file itself loads: the scene below has no viewLoader, so
  // its Loaders are not checked one by one.
  ASSERT_TRUE(loadView("PhotoPill", {{"text", "Looks like"}}, 10, 10));
  window->close();
  // Two rectangles of 120 by 60 fill the 240 by 60 window, one light and one dark, each with the
  // same pill in its middle, so one picture covers both backgrounds.
  window = ui.load(QStringLiteral(R"(
  Row {
    Repeater {
      model: ["#f4f1ea", "#1c1c1c"]
      Rectangle {
        required property string modelData
        width: 120; height: 60; color: modelData
        Loader {
          anchors.centerIn: parent
          Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/TimelineBars/qml/PhotoPill.qml",
                                           {text: "12 days", iconName: "delete_outline"})
        }
      }
    }
  })"),
                   240, 60);
  ASSERT_TRUE(window);
  EXPECT_EQ(screenshots("photo-pills"), "");
}

}  // namespace
}  // namespace ombrel
