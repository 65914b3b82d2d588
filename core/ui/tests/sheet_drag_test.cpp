/*
 * Drags a sheet with simulated mouse events and checks whether it closes or returns to its place.
 * The same QML is loaded in a narrow window, where it is a bottom sheet, and in a wide one, where
 * it is a dialog. The accessible name of the barrier behind it tells which form is showing.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include "core/ui/tests/ui_harness.h"

namespace ombrel {
namespace {

using testing::UiHarness;

// The timer opens the sheet from the event loop, once the scene has been loaded.
const char* narrowSheet = R"(
  property var closedWith: "open"
  AppSheet {
    id: sheet
    objectName: "sheet"
    onFinished: (value) => closedWith = value
    Text { text: "Album"; font: Theme.titleMedium; color: Theme.onSurface; Layout.margins: 16 }
    AppRow { Layout.fillWidth: true; title: "Summer"; tap: () => sheet.finish("Summer") }
    AppRow { Layout.fillWidth: true; title: "Winter"; tap: () => sheet.finish("Winter") }
  }
  Timer { interval: 0; running: true; onTriggered: sheet.open() }
)";

// Drags from just inside the sheet's top edge by `distance`, in steps.
void dragDown(QQuickWindow* window, QObject* sheet, int distance) {
  // The top edge is read from the sheet at each call, so the press lands 4 pixels inside it in
  // either form.
  const QPoint start(window->width() / 2, int(sheet->property("y").toDouble()) + 4);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
  for (int step = 1; step <= 10; ++step) {
    // Multiplying before dividing makes the last step reach the full distance: for 75 the tenth
    // step gives 75, while 75 / 10 * 10 would stop at 70.
    QTest::mouseMove(window, start + QPoint(0, distance * step / 10), 30);
  }
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, distance), 30);
}

// Searches depth first for a visible rectangle with one of the two barrier names and returns an
// empty string if there is none. The class name is matched by its start because QML may add a
// suffix to it.
QString barrierName(QQuickItem* item) {
  for (QQuickItem* child : item->childItems()) {
    if (child->isVisible() && QString(child->metaObject()->className()).startsWith("QQuickRectangle")) {
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child)) {
        const QString name = a->text(QAccessible::Name);
        if (name == "Scrim" || name == "Dismiss") return name;
      }
    }
    const QString inner = barrierName(child);
    if (!inner.isEmpty()) return inner;
  }
  return {};
}

// Climbs to the topmost item so that barrierName searches the whole tree, not just one branch.
QQuickItem* rootOf(QQuickWindow* window) {
  QQuickItem* root = window->contentItem();
  while (root->parentItem())
    root = root->parentItem();
  return root;
}

TEST(SheetDragTest, ABottomSheetDraggedHalfWayDownCloses) {
  UiHarness ui;
  auto* window = ui.load(narrowSheet, 480, 800);
  ASSERT_NE(window, nullptr);
  QObject* sheet = ui.find("sheet");
  ASSERT_TRUE(sheet->property("opened").toBool());
  // Taken before any drag, as the place to which a short drag must return exactly.
  const double rest = sheet->property("y").toDouble();
  const double height = sheet->property("height").toDouble();
  EXPECT_EQ(barrierName(rootOf(window)), "Scrim");

  // A short drag goes back to where it was.
  dragDown(window, sheet, int(height / 4));
  ui.settle();
  EXPECT_TRUE(sheet->property("opened").toBool());
  EXPECT_DOUBLE_EQ(sheet->property("y").toDouble(), rest);

  // Six tenths of the height is past the half-way point, where the quarter above was not. Checking
  // `visible` also requires the closing animation to be over.
  dragDown(window, sheet, int(height * 0.6));
  ui.settle();
  EXPECT_FALSE(sheet->property("visible").toBool());
  EXPECT_TRUE(window->property("closedWith").isNull() || !window->property("closedWith").isValid());
}

TEST(SheetDragTest, TheDialogFormIsNotDraggedAndItsBarrierReadsDismiss) {
  UiHarness ui;
  auto* window = ui.load(narrowSheet, 800, 600);
  ASSERT_NE(window, nullptr);
  QObject* sheet = ui.find("sheet");
  const double rest = sheet->property("y").toDouble();
  EXPECT_EQ(barrierName(rootOf(window)), "Dismiss");
  dragDown(window, sheet, 300);
  ui.settle();
  EXPECT_TRUE(sheet->property("opened").toBool());
  EXPECT_DOUBLE_EQ(sheet->property("y").toDouble(), rest);
}

}  // namespace
}  // namespace ombrel
