/*
 * Drives the menu bar and the application keys of a real MainWindow around a faked, unlocked
 * library session. The fixture installs its provider container in AppRoot, and open builds and
 * shows the window; bar and menuItem then find QML items by object name. Tests invoke menu items
 * or send key and mouse events, let the window settle, and look at the shell, the window state or
 * the undo stack. AppRoot, UndoStack and the palette are shared by the whole process, so each test
 * has to leave them clean.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QTest>

#include "core/container/provider_container.h"
#include "core/shell/app_root.h"
#include "core/shell/tests/fake_shell_session.h"
#include "core/ui/key_home.h"
#include "core/ui/tests/ui_harness.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "host/tests/window_fixture.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// The real window showing the shell of an unlocked library, with the application's own undo stack.
class WindowMenuTest : public testing::WindowFixture {
 protected:
  // The session is unlocked and the container installed before a window exists, and the page is
  // set in services_ because open passes that to MainWindow.
  WindowMenuTest() {
    session_->setState(SessionStateKind::Unlocked);
    AppRoot::instance().install(container_);
    services_.page = shellUrl();
  }
  // The window goes first, while the shell it shows is still installed. The container is a member
  // and is destroyed only after this body, so it outlives uninstall. The last two lines keep undo
  // entries and palette from reaching the next test.
  ~WindowMenuTest() override {
    window_.reset();
    AppRoot::instance().uninstall();
    UndoStack::instance().clear();
    QGuiApplication::setPalette(QPalette());
  }

  // Builds and shows a new window, which window_ owns. Returns null if it is not exposed in time,
  // so callers check the result before they use bar or menuItem.
  QQuickWindow* open() {
    window_ = std::make_unique<MainWindow>(registry_, defaults_, inbox_, services_);
    auto* quick = window_->window();
    quick->show();
    if (!QTest::qWaitForWindowExposed(quick)) return nullptr;
    ui_.settle();
    return quick;
  }
  // Needs an open window, since window_ is null until open has run.
  QObject* bar() const { return window_->window()->findChild<QObject*>("appMenuBar"); }
  QQuickItem* menuItem(const char* name) const { return bar()->findChild<QQuickItem*>(name); }
  // Makes an undo entry that only counts its runs. It keeps bare pointers to the test's counters,
  // so it must not be run after those have gone out of scope.
  static UndoEntryRef entry(const std::string& label, int* undone, int* redone) {
    auto made = std::make_shared<UndoEntry>();
    made->label = label;
    made->undo = [undone]() -> QCoro::Task<> {
      ++*undone;
      co_return;
    };
    made->redo = [redone]() -> QCoro::Task<> {
      ++*redone;
      co_return;
    };
    return made;
  }

  testing::UiHarness ui_;  // the fixed font, the Basic style and frame-stepped motion
  // Declared before container_, whose overrides take this session when they are built.
  std::shared_ptr<testing::FakeShellSession> session_ = std::make_shared<testing::FakeShellSession>();
  ProviderContainer container_{
      {shellSessionProvider.overrideWithValue(session_),
       shellServicesProvider.overrideWithValue(std::make_shared<testing::FakeShellServices>())}};
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowMenuTest, EditMenuFollowsTheUndoStackAndItsItemsAct) {
  ASSERT_NE(open(), nullptr);
  ASSERT_NE(bar(), nullptr);
  QQuickItem* undo = menuItem("undoItem");
  QQuickItem* redo = menuItem("redoItem");
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  EXPECT_EQ(undo->property("label").toString(), "Undo");
  // With an empty stack the label is the bare "Undo" and the item is disabled. Each later push,
  // undo or redo must change label and state without reopening the window.
  EXPECT_FALSE(undo->isEnabled());

  int undone = 0, redone = 0;
  UndoStack::instance().push(entry("Add to album", &undone, &redone));
  EXPECT_EQ(undo->property("label").toString(), "Undo Add to album");
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  // Emits the item's signal directly, so the menu need not be open.
  QMetaObject::invokeMethod(undo, "triggered");
  // The undo runs as a coroutine and the toast follows it, so both are awaited and not expected at
  // once.
  ASSERT_TRUE(spinUntil([&] { return undone == 1; }));
  // The outcome shows as a toast of the window, with the way back.
  ToastHostState* toasts = ToastCenter::mounted();
  ASSERT_NE(toasts, nullptr);
  ASSERT_TRUE(spinUntil([&] { return toasts->current().has_value(); }));
  EXPECT_EQ(toasts->current()->message, "Undone: Add to album.");
  ASSERT_TRUE(toasts->current()->action.has_value());
  EXPECT_EQ(toasts->current()->action->label, "Redo");
  // The entry has moved to the redo side: undo falls back to its bare label and redo takes the
  // entry's name.
  EXPECT_EQ(undo->property("label").toString(), "Undo");
  EXPECT_EQ(redo->property("label").toString(), "Redo Add to album");
  EXPECT_TRUE(redo->isEnabled());

  QMetaObject::invokeMethod(redo, "triggered");
  ASSERT_TRUE(spinUntil([&] { return redone == 1; }));
  EXPECT_EQ(undo->property("label").toString(), "Undo Add to album");
}

TEST_F(WindowMenuTest, ViewAndWindowItemsActOnTheWindow) {
  auto* quick = open();
  ASSERT_NE(quick, nullptr);
  QQuickItem* fullScreen = menuItem("fullScreenItem");
  ASSERT_NE(fullScreen, nullptr);
  QMetaObject::invokeMethod(fullScreen, "triggered");
  // The window's state can change some time after the request, so the test waits for it before it
  // reads the label.
  ASSERT_TRUE(spinUntil([&] { return quick->visibility() == QWindow::FullScreen; }));
  ui_.settle();
  EXPECT_EQ(fullScreen->property("label").toString(), "Exit Full Screen");
  QMetaObject::invokeMethod(fullScreen, "triggered");
  ASSERT_TRUE(spinUntil([&] { return quick->visibility() == QWindow::Windowed; }));
  ui_.settle();
  EXPECT_EQ(fullScreen->property("label").toString(), "Enter Full Screen");

  // The same item goes both ways: windowed to maximized, then back to windowed.
  QMetaObject::invokeMethod(menuItem("zoomItem"), "triggered");
  ASSERT_TRUE(spinUntil([&] { return quick->visibility() == QWindow::Maximized; }));
  QMetaObject::invokeMethod(menuItem("zoomItem"), "triggered");
  ASSERT_TRUE(spinUntil([&] { return quick->visibility() == QWindow::Windowed; }));
}

TEST_F(WindowMenuTest, TheUndoKeysReachTheStackInTheRealWindow) {
  auto* quick = open();
  ASSERT_NE(quick, nullptr);
  int undone = 0, redone = 0;
  UndoStack::instance().push(entry("Rotate", &undone, &redone));
  QTest::keyClick(quick, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return undone == 1; }));
  QTest::keyClick(quick, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(spinUntil([&] { return redone == 1; }));
  // Both lists empty: the key is still taken, and nothing runs.
  UndoStack::instance().clear();
  // The counter stays at 1 from the first undo, which shows that the cleared entry is not run
  // again.
  QTest::keyClick(quick, Qt::Key_Z, Qt::ControlModifier);
  ui_.settle();
  EXPECT_EQ(undone, 1);
}

// Whether a dialog, sheet or menu of the window is open.
bool popupOpen(QQuickWindow* window) {
  return KeyHome::popupOpen(window);
}

TEST_F(WindowMenuTest, TheApplicationKeysActAfterEveryMenuAndTheShortcutList) {
  auto* quick = open();
  ASSERT_NE(quick, nullptr);
  ShellController* shell = AppRoot::instance().shell();
  ASSERT_NE(shell, nullptr);
  // Ctrl+2 and Ctrl+1 switch the branch, "?" opens the shortcut list: both must act every time.
  auto keysAct = [&](const std::string& after) {
    SCOPED_TRACE(after);
    QTest::keyClick(quick, Qt::Key_2, Qt::ControlModifier);
    ui_.settle();
    EXPECT_EQ(shell->selectedIndex(), 1);
    QTest::keyClick(quick, Qt::Key_1, Qt::ControlModifier);
    ui_.settle();
    EXPECT_EQ(shell->selectedIndex(), 0);
    QTest::keyClick(quick, '?', Qt::ShiftModifier);
    ui_.settle();
    EXPECT_TRUE(popupOpen(quick));
    QTest::keyClick(quick, Qt::Key_Escape);
    ui_.settle();
    EXPECT_FALSE(popupOpen(quick));
  };
  keysAct("at the start");
  // A second round straight away shows that closing the shortcut list leaves the keys working.
  keysAct("after the shortcut list");
  // Five menus, each closed in two ways, make ten rounds. Keyboard focus that stayed with a closed
  // menu would show up as a failure in keysAct.
  for (int index = 0; index < 5; ++index) {
    for (bool escape : {true, false}) {
      const std::string how =
          "menu " + std::to_string(index) + (escape ? " closed with Escape" : " clicked away");
      QQuickItem* title = nullptr;
      // Asks the QML bar for the title at this index. title stays null if the call fails or there
      // is no such item.
      QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, index));
      ASSERT_NE(title, nullptr);
      // Mouse events need window coordinates, so the middle of the title is mapped from the item
      // to the scene.
      const QPoint at = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
      QTest::mouseMove(quick, at);
      QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, at);
      ui_.settle();
      // Stops here if the menu did not open, because the closing step below would then prove
      // nothing.
      ASSERT_TRUE(popupOpen(quick)) << how;
      if (escape) {
        QTest::keyClick(quick, Qt::Key_Escape);
      } else {
        // A point 10 pixels in from the bottom right corner, away from the menu bar at the other
        // end.
        const QPoint away(quick->width() - 10, quick->height() - 10);
        QTest::mouseMove(quick, away);
        QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, away);
      }
      ui_.settle();
      EXPECT_FALSE(popupOpen(quick)) << how;
      keysAct(how);
    }
  }
}

TEST_F(WindowMenuTest, AMenuOpensOnTheFirstClickAfterAnotherClosedWithEscape) {
  auto* quick = open();
  ASSERT_NE(quick, nullptr);
  auto clickTitle = [&](int index) {
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, index));
    const QPoint at = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    QTest::mouseMove(quick, at);
    // Lets the window handle the hover before the click arrives.
    ui_.settle();
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, at);
    ui_.settle();
  };
  // The pairs cover a neighbour, the same menu again, the first and the last, and a step
  // backwards.
  for (auto [first, second] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{0, 4}, std::pair{3, 1}}) {
    const std::string how = std::to_string(first) + " then " + std::to_string(second);
    clickTitle(first);
    ASSERT_TRUE(popupOpen(quick)) << how;
    QTest::keyClick(quick, Qt::Key_Escape);
    ui_.settle();
    ASSERT_FALSE(popupOpen(quick)) << how;
    // One click only: if the closed menu swallowed it, the check below would fail.
    clickTitle(second);
    EXPECT_TRUE(popupOpen(quick)) << how;
    // Closes the second menu so that the next pair starts with none open.
    QTest::keyClick(quick, Qt::Key_Escape);
    ui_.settle();
  }
}

TEST_F(WindowMenuTest, Screenshots) {
  for (bool dark : {false, true}) {
    // The window takes light or dark from the desktop's palette.
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    // Set before open, so the new window is built with this palette.
    QGuiApplication::setPalette(palette);
    auto* quick = open();
    ASSERT_NE(quick, nullptr);
    int undone = 0, redone = 0;
    // Gives the pictured menu an enabled undo item with a name in its label.
    UndoStack::instance().push(entry("Add to album", &undone, &redone));
    QQuickItem* edit = nullptr;
    // Index 1 is the Edit menu.
    QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, edit), Q_ARG(int, 1));
    ASSERT_NE(edit, nullptr);
    const QPoint onEdit = edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2)).toPoint();
    // Through the page first: a move to where the pointer last was would not count as one.
    QTest::mouseMove(quick, QPoint(quick->width() / 2, quick->height() / 2));
    QTest::mouseMove(quick, onEdit);
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, onEdit);
    ui_.settle();
    // A fixed pixel format keeps the comparison independent of what the grab returns.
    const QImage shot = quick->grabWindow().convertToFormat(QImage::Format_ARGB32);
    // An empty string means the shot matches; otherwise the text tells what differs.
    const QString problem = testing::compareWithReference(shot, dark ? "edit-menu-dark" : "edit-menu-light");
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    QTest::keyClick(quick, Qt::Key_Escape);
    ui_.settle();
    // Each pass needs a window of its own. The stack is cleared here too, since its entry points
    // at counters that end with this pass.
    window_.reset();
    UndoStack::instance().clear();
  }
}

}  // namespace
}  // namespace ombrel
