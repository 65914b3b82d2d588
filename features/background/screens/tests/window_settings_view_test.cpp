// The window and login rows: what each shows from the host's settings and the app lock, what a switch
// asks for, and the rows drawn offscreen.
#include "features/background/screens/window_settings_view.h"

#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::background {
namespace {

// Leaving hourly empty means the host offers no hourly run, which hides that row. A false shows
// the row switched off.
MacWindowSettings windowSettings(bool keepRunning, LoginItem item, std::optional<bool> hourly = std::nullopt,
                                 bool trayShown = true) {
  return MacWindowSettings{keepRunning, item, hourly, trayShown};
}

TEST(MenuBarRows, ShowEachSettingWithItsSubtitle) {
  // The expected rows are filled by position: keep running as on, enabled and subtitle, then the
  // hourly run as shown, on and subtitle, then the login item as on, enabled and subtitle.
  struct Case {
    const char* name;
    std::optional<MacWindowSettings> loaded;
    bool appLock;
    MenuBarRowsShown rows;
  };
  // Subtitles have an order of precedence. The app lock text needs keep-running to be on, and the
  // text about a missing tray takes its place even when the lock is on. Of the login states,
  // needsApproval shows as switched on, while unavailable shows as off but can still be pressed.
  const std::vector<Case> cases{
      {"nothing loaded: keep-running on, neither switch moves",
       std::nullopt,
       false,
       {true, false, "", false, false, "", false, false, ""}},
      {"nothing loaded with the app lock",
       std::nullopt,
       true,
       {true, false, "Until the app lock locks", false, false, "", false, false, ""}},
      {"kept running with the app lock",
       windowSettings(true, LoginItem::off),
       true,
       {true, true, "Until the app lock locks", false, false, "", false, true, ""}},
      {"app lock off: no subtitle",
       windowSettings(true, LoginItem::off),
       false,
       {true, true, "", false, false, "", false, true, ""}},
      {"not kept running: no app-lock subtitle",
       windowSettings(false, LoginItem::off),
       true,
       {false, true, "", false, false, "", false, true, ""}},
      {"at login, kept running",
       windowSettings(true, LoginItem::on),
       false,
       {true, true, "", false, false, "", true, true, "Starts with its window closed"}},
      {"at login, not kept running: no subtitle",
       windowSettings(false, LoginItem::on),
       false,
       {false, true, "", false, false, "", true, true, ""}},
      {"waiting for approval",
       windowSettings(true, LoginItem::needsApproval),
       false,
       {true, true, "", false, false, "", true, true, "Allow it in System Settings, Login Items"}},
      {"not offered: off but still enabled",
       windowSettings(true, LoginItem::unavailable),
       false,
       {true, true, "", false, false, "", false, true, "This desktop does not offer it for this copy"}},
      {"hourly run off",
       windowSettings(true, LoginItem::off, false),
       false,
       {true, true, "", true, false, "", false, true, ""}},
      {"hourly run on",
       windowSettings(true, LoginItem::off, true),
       false,
       {true, true, "", true, true, "Every hour, without a window", false, true, ""}},
      {"no tray: closing quits, the background run takes the uploads",
       windowSettings(true, LoginItem::off, false, false),
       true,
       {true, true,
        "This desktop shows no tray: closing the window quits, uploads under way finish in the background",
        true, false, "", false, true, ""}},
      {"no tray and no background run",
       windowSettings(true, LoginItem::off, std::nullopt, false),
       false,
       {true, true, "This desktop shows no tray: closing the window quits", false, false, "", false, true,
        ""}},
      {"no tray, not kept running: nothing to say",
       windowSettings(false, LoginItem::off, false, false),
       false,
       {false, true, "", true, false, "", false, true, ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menuBarRows(c.loaded, c.appLock), c.rows) << c.name;
}

// Plays the host: it notes each request in order and answers from the two fields below. The
// actions capture this, so the rig must not move, and the view comes last because its callbacks
// use the other members.
struct MenuBarRowsRig {
  std::vector<std::string> asked;
  std::vector<std::string> errors;
  // Empty means the host did not do what was asked, which the view turns into an error text. It
  // has to be set before the switch is pressed.
  std::optional<LoginItem> loginAnswer;
  std::optional<bool> hourlyAnswer;
  MenuBarSettingsView view{
      MenuBarSettingsView::Actions{[this](bool on) { asked.push_back(on ? "keep on" : "keep off"); },
                                   [this](bool on, std::function<void(std::optional<LoginItem>)> done) {
                                     asked.push_back(on ? "login on" : "login off");
                                     // Answers within the call, so requests and errors are
                                     // complete as soon as the switch function returns.
                                     done(loginAnswer);
                                   },
                                   [this] { asked.push_back("login items"); },
                                   [this](bool on, std::function<void(std::optional<bool>)> done) {
                                     asked.push_back(on ? "hourly on" : "hourly off");
                                     done(hourlyAnswer);
                                   },
                                   [this](const std::string& text) { errors.push_back(text); }}};
};

// The same answer can mean different things by direction: needsApproval opens the login items
// after switching on, but not after switching off. A missing answer gives an error worded for the
// direction.
TEST(MenuBarRows, SwitchesAskTheHostAndTellWhatItDidNotDo) {
  struct Case {
    const char* name;
    std::optional<LoginItem> answer;
    bool on;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases{
      {"added", LoginItem::on, true, {"login on"}, {}},
      {"approval opens the login items", LoginItem::needsApproval, true, {"login on", "login items"}, {}},
      {"approval after switching off opens nothing", LoginItem::needsApproval, false, {"login off"}, {}},
      {"not added", std::nullopt, true, {"login on"}, {"The desktop did not add Ombrel to the login items."}},
      {"not removed",
       std::nullopt,
       false,
       {"login off"},
       {"The desktop did not remove Ombrel from the login items."}},
  };
  for (const auto& c : cases) {
    // A new rig for each case, since asked and errors keep growing.
    MenuBarRowsRig rig;
    // Settings must be loaded first, or the view would ignore the switch.
    rig.view.setState(windowSettings(true, LoginItem::off), false);
    rig.loginAnswer = c.answer;
    rig.view.switchOpenAtLogin(c.on);
    EXPECT_EQ(rig.asked, c.asked) << c.name;
    EXPECT_EQ(rig.errors, c.errors) << c.name;
  }

  MenuBarRowsRig rig;
  // The hourly value is given, so the run is on offer. hourlyAnswer stays empty, so the request
  // goes out and then ends in the error below. Keep-running has no answer to wait for and adds no
  // error.
  rig.view.setState(windowSettings(true, LoginItem::off, false), false);
  rig.view.switchKeepRunning(false);
  rig.view.switchHourlyRun(true);
  EXPECT_EQ(rig.asked, (std::vector<std::string>{"keep off", "hourly on"}));
  EXPECT_EQ(rig.errors, std::vector<std::string>{"The hourly run could not be switched."});
}

TEST(MenuBarRows, NothingMovesWhileNothingIsLoaded) {
  MenuBarRowsRig rig;
  // With no settings all three switches are swallowed before they reach the host, and the app lock
  // makes no difference to that.
  rig.view.setState(std::nullopt, true);
  rig.view.switchKeepRunning(false);
  rig.view.switchOpenAtLogin(true);
  rig.view.switchHourlyRun(true);
  EXPECT_TRUE(rig.asked.empty());
}

class MenuBarRowsScreens : public ::testing::Test {
 protected:
  QQuickWindow* load(int height) {
    // Set before the load, because the QML below looks up rowsView while it is created.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("rowsView"), &rig_.view);
    return ui_.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Background/qml/MenuBarSettingsRows.qml", {model: rowsView})
    }
  })"),
                    480, height);
  }

  // Outlives ui_, which is destroyed first, so the engine does not hold a view that is gone.
  MenuBarRowsRig rig_;
  testing::UiHarness ui_;
};

TEST_F(MenuBarRowsScreens, AllThreeRowsWithTheirSubtitles) {
  // The hourly value brings in the third row, and the app lock, the login item and the hourly run
  // being on give each row a subtitle.
  rig_.view.setState(windowSettings(true, LoginItem::on, true), true);
  QQuickWindow* window = load(230);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("menu_bar_rows")), "");

  // A tap on a row flips its switch through the host.
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("openAtLoginRow")));
  // The login item was on, so the tap asks for off. The view asks for the opposite of what it
  // shows.
  EXPECT_EQ(rig_.asked, std::vector<std::string>{"login off"});
}

// setState is not called here at all: a view just built must behave like one told that nothing is
// loaded.
TEST_F(MenuBarRowsScreens, WithoutAHostBothSwitchesStandStill) {
  QQuickWindow* window = load(150);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("menu_bar_rows_no_host")), "");
  // The click itself has to find the row, so an empty list afterwards means the view held the
  // request back.
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("keepRunningRow")));
  EXPECT_TRUE(rig_.asked.empty());
}

}  // namespace
}  // namespace ombrel::background
