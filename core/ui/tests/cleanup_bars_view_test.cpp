// The bars at the edges of the cleanup lists, offscreen: the move bar's two layouts, the filter field's
// search icon, "Clear" and keys, the choice button's menu, and the keyboard reaching every button.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/ui/tests/ui_harness.h"

namespace ombrel {
namespace cleanup_bars_test {

using testing::UiHarness;

void type(QQuickWindow* window, const char* text) {
  for (const char* c = text; *c; ++c)
    QTest::keyClick(window, *c);
}

QRectF sceneRect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// From 520 wide the note sits beside the button at the row's end; narrower, the button takes the whole
// width and the note is left out. The content keeps the page margin (24 on this compact theme) plus the
// inset at each side.
TEST(CleanupBarsViewTest, TheMoveBarLaysOutByItsWidth) {
  const struct {
    int width;
    const char* note;
    bool noteShown;
    bool buttonSpans;
  } cases[] = {
      {519, "All 3 ticked", false, true},
      {520, "All 3 ticked", true, false},
      {700, "", false, false},
      {300, "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    UiHarness ui;
    auto* window = ui.load(QStringLiteral(R"(
      CleanupMoveBar {
        objectName: "bar"
        width: %1
        y: 100
        inset: 10
        note: "%2"
        label: "Move 3 to Trash, 3 kB"
        buttonName: "moveButton"
        noteName: "note"
      })")
                               .arg(c.width)
                               .arg(QString::fromLatin1(c.note)),
                           800, 300);
    ASSERT_NE(window, nullptr);
    ui.settle();
    auto* button = testing::findItem(window, QStringLiteral("moveButton"));
    auto* note = testing::findItem(window, QStringLiteral("note"));
    ASSERT_TRUE(button && note);
    EXPECT_EQ(note->isVisible(), c.noteShown);
    const QRectF at = sceneRect(button);
    EXPECT_DOUBLE_EQ(at.right(), c.width - 34.0);
    if (c.buttonSpans)
      EXPECT_DOUBLE_EQ(at.left(), 34.0);
    else
      EXPECT_LT(at.width(), c.width - 68.0);
    if (c.noteShown) EXPECT_DOUBLE_EQ(sceneRect(note).left(), 34.0);
    // 10 above and below the button.
    EXPECT_DOUBLE_EQ(at.top(), 110.0);
    EXPECT_DOUBLE_EQ(testing::findItem(window, QStringLiteral("bar"))->height(), at.height() + 20);
  }
}

// A bar asked to focus its button does so each time it shows; one not asked leaves the focus alone.
TEST(CleanupBarsViewTest, OnlyABarAskedToTakesTheFocusWhenItShows) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property bool done: false
    Item { objectName: "page"; focus: true }
    CleanupMoveBar { width: 600; visible: done; label: "Done"; autofocus: true; buttonName: "done" }
    CleanupMoveBar { width: 600; y: 100; label: "Move"; buttonName: "move" }
  )",
                         600, 300);
  ASSERT_NE(window, nullptr);
  ui.settle();
  auto* page = testing::findItem(window, QStringLiteral("page"));
  EXPECT_EQ(window->activeFocusItem(), page);
  window->setProperty("done", true);
  ui.settle();
  EXPECT_EQ(window->activeFocusItem(), testing::findItem(window, QStringLiteral("done")));
  page->forceActiveFocus();
  window->setProperty("done", false);
  window->setProperty("done", true);
  ui.settle();
  EXPECT_EQ(window->activeFocusItem(), testing::findItem(window, QStringLiteral("done")));
}

const char* filterBody = R"(
  property string log: ""
  property int leaves: 0
  property int sort: 0
  Item { objectName: "page"; focus: true }
  CleanupFilterBar {
    width: parent.width - 40
    x: 20
    y: 20
    fieldName: "field"
    onEdited: (text) => log += "|" + text
    onLeave: { leaves++; parent.children[0].forceActiveFocus() }
    CleanupChoiceButton {
      objectName: "sort"
      title: "Sort by"
      value: sort
      values: [0, 1, 2]
      labelOf: (v) => ["Folder", "Size", "Name"][v]
      onChosen: (v) => sort = v
    }
  }
  CleanupMoveBar {
    y: 200
    width: parent.width
    note: "All 2 ticked"
    label: "Move 2 to Trash, 2 kB"
    buttonName: "move"
  }
)";

// The filter bar with a sort button beside it, over a move bar, in a window of 640 by 300.
class CleanupFilterView : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui.load(filterBody, 640, 300);
    ASSERT_NE(window, nullptr);
  }
  QQuickItem* find(const char* name) const { return testing::findItem(window, QString::fromLatin1(name)); }
  UiHarness ui;
  QQuickWindow* window = nullptr;
};

// "Clear" shows from the first character and goes with the last; it and every edit report the text.
// Escape empties the field and leaves it; Arrow Down leaves it as it is.
TEST_F(CleanupFilterView, TheFilterFieldClearsAndHandsTheKeysBack) {
  auto* field = find("field");
  auto* clear = find("fieldClear");
  ASSERT_TRUE(field && clear);
  const auto log = [&] { return window->property("log").toString(); };
  const auto leaves = [&] { return window->property("leaves").toInt(); };
  field->forceActiveFocus();
  EXPECT_FALSE(clear->isVisible());
  QTest::keyClick(window, Qt::Key_A);
  EXPECT_TRUE(clear->isVisible());
  QTest::keyClick(window, Qt::Key_B);
  QTest::keyClick(window, Qt::Key_Backspace);
  EXPECT_TRUE(clear->isVisible());
  QTest::keyClick(window, Qt::Key_Backspace);
  EXPECT_FALSE(clear->isVisible());
  EXPECT_EQ(log(), QStringLiteral("|a|ab|a|"));

  type(window, "tr");
  ui.settle();
  ASSERT_TRUE(clear->isVisible());
  QTest::mouseClick(window, Qt::LeftButton, {}, sceneRect(clear).center().toPoint());
  ui.settle();
  EXPECT_EQ(field->property("text").toString(), QString());
  EXPECT_TRUE(log().endsWith(QStringLiteral("|tr|")));
  EXPECT_TRUE(field->hasActiveFocus());

  type(window, "x");
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(leaves(), 1);
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("x"));
  field->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(leaves(), 2);
  EXPECT_EQ(field->property("text").toString(), QString());
  EXPECT_TRUE(log().endsWith(QStringLiteral("|x|")));
  EXPECT_FALSE(field->hasActiveFocus());

  // The short hint below 480.
  EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Filter by name"));
  window->setWidth(479);
  ui.settle();
  EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Filter"));
}

// The button names the current value; a choice from its menu comes back, a dismissal changes nothing.
TEST_F(CleanupFilterView, TheChoiceButtonOffersItsValuesAndReportsTheChosenOne) {
  auto* sort = find("sort");
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(sort->property("text").toString(), QStringLiteral("Folder"));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("sort")));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_EQ(window->property("sort").toInt(), 1);
  EXPECT_EQ(sort->property("text").toString(), QStringLiteral("Size"));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("sort")));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_EQ(window->property("sort").toInt(), 1);
}

// Tab goes from the field to "Clear", the choice button and the move bar's button, each drawing its
// focus ring; the look in both palettes, with the ring on the choice button.
TEST_F(CleanupFilterView, TabReachesEveryButtonWithItsFocusRing) {
  auto* field = find("field");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  type(window, "IMG_20");
  QQuickItem* sort = nullptr;
  for (const char* name : {"fieldClear", "sort", "move"}) {
    SCOPED_TRACE(name);
    QTest::keyClick(window, Qt::Key_Tab);
    ui.settle();
    auto* button = find(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(window->activeFocusItem(), button);
    auto* ring = testing::focusRingOf(button);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->opacity(), 1.0);
    if (QLatin1String(name) == QLatin1String("sort")) sort = button;
  }
  ASSERT_NE(sort, nullptr);
  sort->forceActiveFocus(Qt::TabFocusReason);
  const QString problems = testing::screenshotsInBothPalettes(ui, QStringLiteral("cleanup-bars"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace cleanup_bars_test
}  // namespace ombrel
