/*
 * Builds real MainWindow objects on the fixture's registry, defaults, inbox and services and
 * checks what they set up: the host channels, the window's size and colours, and the theme's link
 * to the desktop settings. The palette, Theme, ReducedMotion and AppRoot are shared by the whole
 * process, so changes to the desktop settings and the installed shell are undone afterwards. Waits
 * go through spinUntil, because replies and window exposure may come later than the call that asks
 * for them.
 */
#include "host/main_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>
#include <functional>
#include <optional>

#include "core/container/provider_container.h"
#include "core/motion/reduced_motion.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "host/screen_fit.h"
#include "host/tests/window_fixture.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(30, 30, 30));
  palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
  return palette;
}

QPalette lightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(240, 240, 240));
  palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
  return palette;
}

class MainWindowTest : public testing::WindowFixture {
 protected:
  // A palette set by a test applies to the whole application. Setting a default-constructed one
  // drops it, so the next test does not inherit these colours.
  ~MainWindowTest() override { QGuiApplication::setPalette(QPalette()); }

  // Plays the app's part: ChannelSide::Host names the side whose handler answers. Without an
  // answer the expectation fails and an error reply is returned, so callers never read an empty
  // optional.
  ChannelReply call(const std::string& name, std::string method, ChannelValue arguments = {}) {
    std::optional<ChannelReply> reply;
    registry_.send(ChannelSide::Host, channelName(name), MethodCall{std::move(method), std::move(arguments)},
                   [&](const ChannelReply& answer) { reply = answer; });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    return reply.value_or(ChannelReply::error("no answer"));
  }
};

TEST_F(MainWindowTest, OpensTheSixteenChannelsInOrder) {
  MainWindow window(registry_, defaults_, inbox_, services_);
  std::vector<std::string> expected;
  for (const char* name : {"open_elsewhere", "file_trash", "handoff", "device_state", "text_recognition",
                           "folder_watch", "camera", "dock_drops", "cards", "trim", "photo_bursts",
                           "chat_names", "background_activity", "menu_bar", "drag_out", "screen_lock"}) {
    expected.push_back("com.qorv_apps.ombrel/" + std::string(name));
  }
  // Whole lists are compared, so a missing, extra or moved channel fails here.
  EXPECT_EQ(registry_.opened(ChannelSide::Host), expected);

  // Channels served later answer not-implemented; the screen-lock channel has no handler at all.
  for (const auto& name : MainWindow::channelOrder()) {
    // These three are left out of the not-implemented check below. A call to screen_lock gets the
    // same reply as the channels served later, so only hasHandler tells the two situations apart.
    bool served = name == "device_state" || name == "menu_bar" || name == "dock_drops";
    EXPECT_EQ(registry_.hasHandler(ChannelSide::Host, channelName(name)), name != "screen_lock") << name;
    if (!served) {
      EXPECT_EQ(call(name, "take"), ChannelReply::notImplemented()) << name;
    }
  }
  // No tray item in this test: the window has none to hide into.
  EXPECT_EQ(
      call("menu_bar", "settings"),
      ChannelReply::success(ChannelMap{{"keepRunning", true}, {"openAtLogin", "off"}, {"trayShown", false}}));
  EXPECT_EQ(call("device_state", "isOnBattery"), ChannelReply::success());  // no UPower, no power folder
  EXPECT_EQ(MenuBarPresence::shared(), &window.menuBar());
}

TEST_F(MainWindowTest, TheWindowHasItsMinimumSizeAndTitle) {
  MainWindow window(registry_, defaults_, inbox_, services_);
  auto* quick = window.window();
  // 800 × 560, lowered to what the screen holds.
  const QSize room = fitToScreen(QSize(800, 560), QSize(800, 560), quick->screen()->availableGeometry()).size;
  // boundedTo takes the smaller width and the smaller height separately: a room of 700 × 600 would
  // give 700 × 560.
  EXPECT_EQ(quick->minimumSize(), QSize(800, 560).boundedTo(room));
  EXPECT_LE(quick->width(), quick->screen()->availableGeometry().width());
  EXPECT_LE(quick->height(), quick->screen()->availableGeometry().height());
  EXPECT_EQ(quick->title(), "Ombrel");
}

TEST_F(MainWindowTest, TheBackgroundFollowsTheDesktopPalette) {
  // The palette is dark before the window exists, which checks the colour taken at construction;
  // the changes further down check that the window keeps following.
  QGuiApplication::setPalette(darkPalette());
  MainWindow window(registry_, defaults_, inbox_, services_);
  auto* quick = window.window();
  EXPECT_EQ(quick->color(), QColor(14, 15, 16));

  // A live change, without reopening the window.
  QGuiApplication::setPalette(lightPalette());
  EXPECT_EQ(quick->color(), QColor(Qt::white));
  QGuiApplication::setPalette(darkPalette());
  EXPECT_EQ(quick->color(), QColor(14, 15, 16));

  // What the window draws: an empty page in that colour, in both palettes.
  quick->show();
  ASSERT_TRUE(spinUntil([&] { return quick->isExposed(); }));
  auto dark = quick->grabWindow();
  // The middle is worked out from the grabbed picture, whose pixel size differs from the window's
  // own size on a scaled screen.
  EXPECT_EQ(dark.pixelColor(dark.width() / 2, dark.height() / 2), QColor(14, 15, 16));
  QGuiApplication::setPalette(lightPalette());
  auto light = quick->grabWindow();
  EXPECT_EQ(light.pixelColor(light.width() / 2, light.height() / 2), QColor(Qt::white));
}

TEST_F(MainWindowTest, TooltipsTakeTheKitsColoursInBothPalettes) {
  for (bool dark : {false, true}) {
    QGuiApplication::setPalette(dark ? darkPalette() : lightPalette());
    MainWindow window(registry_, defaults_, inbox_, services_);
    QQmlComponent component(&window.engine());
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nButton { text: \"x\"; ToolTip.text: \"Close\" }",
        QUrl());
    // The pointer owns the button and is declared after the window, so the button goes before the
    // engine that made it.
    std::unique_ptr<QObject> button(component.create());
    ASSERT_NE(button, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(button.get());
    // A control inherits its palette through its parent item and window, so the button must sit in
    // this window before its colours are read.
    item->setParentItem(window.window()->contentItem());
    // Reading the palette as a plain QObject property avoids Qt's private palette header.
    const auto palette = item->property("palette").value<QObject*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->property("toolTipBase").value<QColor>(), Theme::instance().inverseSurface()) << dark;
    EXPECT_EQ(palette->property("toolTipText").value<QColor>(), Theme::instance().onInverseSurface()) << dark;
    item->setParentItem(nullptr);
  }
}

TEST_F(MainWindowTest, TheKitFollowsTheDesktopsReducedMotion) {
  auto& desktop = ReducedMotion::instance();
  // Remembered and put back at the end, since later tests in this process use the same instance.
  const bool before = desktop.reduced();
  desktop.setReduced(true);
  // Reduced motion is already on here, so the window has to pick up the current value and not just
  // later changes. With it on, a duration of 300 becomes 0; with it off, 300 stays 300.
  MainWindow window(registry_, defaults_, inbox_, services_);
  EXPECT_TRUE(Theme::instance().reducedMotion());
  EXPECT_EQ(Theme::instance().motion(300), 0);
  desktop.setReduced(false);  // switched back while the app runs
  EXPECT_FALSE(Theme::instance().reducedMotion());
  EXPECT_EQ(Theme::instance().motion(300), 300);
  desktop.setReduced(before);
}

TEST_F(MainWindowTest, ShowsTheShellStartingOnTheSplash) {
  ProviderContainer container;
  // The shell is installed before a window loads its page. The inner block destroys the window
  // first, and only then is the shell uninstalled.
  AppRoot::instance().install(container);
  services_.page = shellUrl();
  {
    MainWindow window(registry_, defaults_, inbox_, services_);
    auto* quick = window.window();
    quick->show();
    ASSERT_TRUE(spinUntil([&] { return quick->isExposed(); }));
    // A std::function, because the lambda has to call itself by name to walk down the tree of
    // child items.
    std::function<bool(QQuickItem*)> holdsRouter = [&](QQuickItem* item) {
      if (item->objectName() == "rootNavigator") return true;
      for (QQuickItem* child : item->childItems())
        if (holdsRouter(child)) return true;
      return false;
    };
    EXPECT_TRUE(holdsRouter(quick->contentItem()));
    EXPECT_EQ(AppRoot::instance().router()->currentLocation(), "/splash");
  }
  AppRoot::instance().uninstall();
}

}  // namespace
}  // namespace ombrel
