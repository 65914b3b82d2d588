/*
 * Drives a MenuBarPresence from both ends: calls go in through the app's side of the "menu_bar"
 * channel, and their effect is read from the replies, the menu, the window and the files in a
 * temporary folder. In the other direction, a fake app handler records what the presence sends.
 * What closing the window does depends on the stored keep-running setting, on whether a tray item
 * is shown and on whether the notice about a missing tray was already given, so the tests set
 * these before they close it.
 */
#include "host/menu_bar_channel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWindow>
#include <fstream>
#include <optional>

#include "testing/src/qt_warnings.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// Holds one window, one presence and the app's end of the channel. Each test gets a fresh set with
// its own folder, so stored settings do not carry over.
class MenuBarTest : public ::testing::Test {
 protected:
  MenuBarTest() {
    window_.resize(800, 600);
    window_.show();
    // The callback reads the field each time it is asked, so a test can make the tray item come or
    // go by changing trayShown_.
    presence_.setTrayShown([this] { return trayShown_; });
    // Stands in for the app. Arguments are added to the recorded text when there are any, so a
    // bare "pause" in sent_ also proves that none came with it.
    app_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      sent_.push_back(call.method + (call.arguments.isNull() ? "" : " " + call.arguments.debugString()));
      result.success();
    });
  }

  // Sends a call as the app would and waits for the reply. If none comes, the expectation fails
  // and the caller gets an error reply instead of an empty optional.
  ChannelReply call(std::string method, ChannelValue arguments = {}) {
    std::optional<ChannelReply> reply;
    app_.invokeMethod(std::move(method), std::move(arguments),
                      [&](const ChannelReply& answer) { reply = answer; });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    return reply.value_or(ChannelReply::error("no answer"));
  }

  // Turns the menu into plain strings, with a prefix on disabled entries, so that one comparison
  // covers order, text and enabled state.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& entry : presence_.dockMenu()) {
      out.push_back((entry.enabled ? "" : "(disabled) ") + entry.title.toStdString());
    }
    return out;
  }

  void setKeepRunning(std::optional<bool> on) {
    ChannelMap arguments;
    if (on) arguments["on"] = *on;
    call("setKeepRunning", arguments);
  }

  // The offscreen platform cannot raise a window; showing one asks it to.
  testing::ExpectedQtWarnings cannotRaise_{{QRegularExpression("does not support raise")}};
  // Declared before the members that keep their files in it, so it outlives them.
  testing::TempDir folder_;
  HostDefaults defaults_{folder_ / "data" / "host_defaults.json"};
  ChannelRegistry registry_;
  MethodChannel app_{registry_, channelName("menu_bar"), ChannelSide::App};
  QWindow window_;
  // Declared after the window, registry and defaults it is given, so it is built after them and
  // destroyed before them.
  MenuBarPresence presence_{&window_, registry_, defaults_,
                            LoginItem(folder_ / "autostart", "/usr/bin/ombrel")};
  std::vector<std::string> sent_;
  bool trayShown_ = true;
};

TEST_F(MenuBarTest, UpdateSetsTheLineAndTheToggle) {
  EXPECT_EQ(MenuBarPresence::shared(), &presence_);
  EXPECT_EQ(titles(), std::vector<std::string>{"(disabled) Nothing running"});

  EXPECT_EQ(call("update", ChannelMap{{"line", "Uploading 1,234 files"}, {"uploads", "pause"}}),
            ChannelReply::success());
  EXPECT_EQ(titles(), (std::vector<std::string>{"(disabled) Uploading 1,234 files", "Pause uploads"}));
  // The toggle sends the word from the last update as the method name: "pause" here, "resume"
  // after the next update.
  presence_.toggleUploads();
  EXPECT_TRUE(spinUntil([&] { return sent_.size() == 1; }));

  call("update", ChannelMap{{"line", "Paused"}, {"uploads", "resume"}});
  EXPECT_EQ(titles(), (std::vector<std::string>{"(disabled) Paused", "Resume uploads"}));
  presence_.toggleUploads();
  EXPECT_TRUE(spinUntil([&] { return sent_.size() == 2; }));
  EXPECT_EQ(sent_, (std::vector<std::string>{"pause", "resume"}));

  // Anything else removes the toggle; a line that is not text shows the idle line.
  for (const ChannelValue& arguments :
       {ChannelValue(ChannelMap{{"line", "Busy"}, {"uploads", "stop"}}),
        ChannelValue(ChannelMap{{"line", 5}}), ChannelValue(), ChannelValue("not a map")}) {
    // Puts the toggle back first, so every odd update has one to remove and cannot pass on the
    // result of the case before it.
    call("update", ChannelMap{{"line", "x"}, {"uploads", "pause"}});
    EXPECT_EQ(call("update", arguments), ChannelReply::success());
    EXPECT_EQ(presence_.uploads(), std::nullopt) << arguments.debugString();
  }
  EXPECT_EQ(titles(), std::vector<std::string>{"(disabled) Nothing running"});
  presence_.toggleUploads();  // no toggle, nothing sent
  // A full round trip on the same channel gives a message sent by mistake the chance to arrive
  // before the count is checked.
  call("settings");
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(MenuBarTest, KeepRunningIsStoredAndDefaultsToTrue) {
  EXPECT_EQ(call("settings"), ChannelReply::success(ChannelMap{
                                  {"keepRunning", true}, {"openAtLogin", "off"}, {"trayShown", true}}));
  // The reply carries the value that now holds, not a bare success.
  EXPECT_EQ(call("setKeepRunning", ChannelMap{{"on", false}}), ChannelReply::success(false));
  EXPECT_FALSE(presence_.keepRunning());
  EXPECT_EQ(call("settings").value().map()->at("keepRunning"), ChannelValue(false));
  // Without "on", or with a value that is not a boolean, true is written.
  EXPECT_EQ(call("setKeepRunning", ChannelMap{{"on", "no"}}), ChannelReply::success(true));
  // Stores false first, so the true that follows can only come from the call without "on".
  call("setKeepRunning", ChannelMap{{"on", false}});
  EXPECT_EQ(call("setKeepRunning"), ChannelReply::success(true));
  EXPECT_TRUE(presence_.keepRunning());

  // A stored value that is not a boolean counts as true.
  std::ofstream(folder_ / "data" / "host_defaults.json") << R"({"keepRunningWithWindowClosed": "no"})";
  EXPECT_TRUE(presence_.keepRunning());
}

TEST_F(MenuBarTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
  EXPECT_EQ(call("setOpenAtLogin", ChannelMap{{"on", true}}), ChannelReply::success("on"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "autostart" / LoginItem::kEntryName));
  EXPECT_EQ(call("settings").value().map()->at("openAtLogin"), ChannelValue("on"));
  EXPECT_EQ(call("setOpenAtLogin", ChannelMap{{"on", false}}), ChannelReply::success("off"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "autostart" / LoginItem::kEntryName));
  // Turned on first, so that "off" in the next reply shows a change. A missing "on" means off
  // here, while for setKeepRunning it means true.
  call("setOpenAtLogin", ChannelMap{{"on", true}});
  EXPECT_EQ(call("setOpenAtLogin"), ChannelReply::success("off"));  // without "on": off
  EXPECT_EQ(call("openLoginItems"), ChannelReply::success());
  // An unknown method whose name begins like a known one is still not implemented: the whole name
  // has to match.
  EXPECT_EQ(call("openLoginItemsNow"), ChannelReply::notImplemented());
}

TEST_F(MenuBarTest, BackgroundUploadsWriteAndRemoveTheTimerUnits) {
  // Until setDrainTimer gives a unit folder and a program there is nothing to schedule, so the
  // state is "unavailable" and switching on is an error.
  EXPECT_EQ(call("backgroundUploads"), ChannelReply::success("unavailable"));
  EXPECT_EQ(call("setBackgroundUploads", ChannelMap{{"on", true}}),
            ChannelReply::error("unavailable", "no program to start"));
  const auto units = folder_ / "config" / "systemd" / "user";
  presence_.setDrainTimer(units, "/usr/bin/ombrel");
  EXPECT_EQ(call("backgroundUploads"), ChannelReply::success("off"));
  EXPECT_EQ(call("setBackgroundUploads", ChannelMap{{"on", true}}), ChannelReply::success("on"));
  EXPECT_TRUE(std::filesystem::exists(units / "ombrel-drain.service"));
  // Returns the Description line of the service file as it is on disk now, or an empty string if
  // there is none. Reading it anew each time shows whether a call rewrote the unit.
  auto description = [&] {
    std::ifstream in(units / "ombrel-drain.service");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Description=", 0) == 0) return line;
    return std::string();
  };
  EXPECT_EQ(description(), "Description=Ombrel: finish queued uploads and check the bucket");
  // Switching on while already on writes the unit again with the new place. The call before it
  // named no place and got "bucket".
  EXPECT_EQ(call("setBackgroundUploads", ChannelMap{{"on", true}, {"place", "folder"}}),
            ChannelReply::success("on"));
  EXPECT_EQ(description(), "Description=Ombrel: finish queued uploads and check the folder");
  // A word that would break the unit file is refused, and the unit stays as it was.
  EXPECT_EQ(call("setBackgroundUploads", ChannelMap{{"on", true}, {"place", "x\nExecStartPre=/bin/rm"}})
                .error()
                ->code,
            "refused");
  EXPECT_EQ(description(), "Description=Ombrel: finish queued uploads and check the folder");
  // systemd starts a timer together with timers.target when a link to it lies in this folder, so
  // the link is what makes the timer enabled.
  EXPECT_TRUE(std::filesystem::is_symlink(units / "timers.target.wants" / "ombrel-drain.timer"));
  EXPECT_EQ(call("setBackgroundUploads", ChannelMap{{"on", false}}), ChannelReply::success("off"));
  EXPECT_FALSE(std::filesystem::exists(units / "ombrel-drain.timer"));

  std::ofstream(folder_ / "blocker") << "x";
  // The parent is a regular file, so the unit folder cannot be made and the call is refused
  // whatever the user's rights are.
  presence_.setDrainTimer(folder_ / "blocker" / "user", "/usr/bin/ombrel");
  const auto refused = call("setBackgroundUploads", ChannelMap{{"on", true}});
  ASSERT_NE(refused.error(), nullptr);
  EXPECT_EQ(refused.error()->code, "refused");
}

TEST_F(MenuBarTest, AnUnwritableAutostartFolderIsUnavailableAndRefused) {
  std::ofstream(folder_ / "file") << "x";
  // This second presence takes over the channel in the shared registry, so the calls below reach
  // it and not presence_. It was given no tray callback, which is why trayShown is false although
  // the fixture's field is true.
  MenuBarPresence blocked(&window_, registry_, defaults_,
                          LoginItem(folder_ / "file" / "autostart", "/bin/x"));
  EXPECT_EQ(call("settings"),
            ChannelReply::success(
                ChannelMap{{"keepRunning", true}, {"openAtLogin", "unavailable"}, {"trayShown", false}}));
  // The errno number returned by LoginItem::set() travels to the app as the text of the error
  // message.
  EXPECT_EQ(call("setOpenAtLogin", ChannelMap{{"on", true}}),
            ChannelReply::error("refused", std::to_string(ENOTDIR)));
}

TEST_F(MenuBarTest, ClosingHidesTheWindowWhileKeepRunningIsOn) {
  QSignalSpy closed(&presence_, &MenuBarPresence::closedForGood);
  EXPECT_TRUE(window_.isVisible());
  // With keep running on, closing only hides: hidden() turns true and closedForGood stays silent.
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(presence_.hidden());
  EXPECT_EQ(closed.count(), 0);

  presence_.showWindow();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(presence_.hidden());

  setKeepRunning(false);
  window_.close();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(MenuBarTest, WithNoTrayItemShownClosingQuitsAndALoginStartShowsTheWindow) {
  QSignalSpy closed(&presence_, &MenuBarPresence::closedForGood);
  QSignalSpy notice(&presence_, &MenuBarPresence::noTrayNoticeWanted);
  trayShown_ = false;
  EXPECT_EQ(call("settings").value().map()->at("trayShown"), ChannelValue(false));
  // A login start would normally hide the window. With no tray item there would be nothing to
  // bring it back with, so it stays visible.
  presence_.finishLaunching(true);
  EXPECT_TRUE(window_.isVisible());
  // The first close tells why it quits; the window waits for the answer.
  window_.close();
  EXPECT_EQ(notice.count(), 1);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(window_.isVisible());
  // Answering false keeps the window open, but the notice counts as given: the next close goes
  // through without asking and emits closedForGood.
  presence_.answerNoTrayNotice(false);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(closed.count(), 0);
  window_.close();
  EXPECT_FALSE(presence_.hidden());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(notice.count(), 1) << "told once";

  trayShown_ = true;  // a tray host came up meanwhile
  // Brings the closed window back for one more round. The tray is asked again at each close, so
  // this time the window hides and the count stays at 1.
  presence_.showWindow();
  window_.close();
  EXPECT_TRUE(presence_.hidden());
  EXPECT_EQ(closed.count(), 1);
}

// Without a tray the process cannot stay: uploads under way go to the headless run instead of stopping.
TEST_F(MenuBarTest, WithNoTrayItemShownClosingHandsUploadsUnderWayToTheHeadlessRun) {
  QSignalSpy closed(&presence_, &MenuBarPresence::closedForGood);
  int started = 0;
  // Counts the starts instead of launching a process, and returns true to report that the start
  // worked.
  presence_.setHeadlessStarter([&started] {
    ++started;
    return true;
  });
  trayShown_ = false;
  // Marks the notice as already given; otherwise the first close would stop to wait for an answer.
  defaults_.setNoTrayTold();
  struct Case {
    const char* uploads;  // what the app's toggle offers: "pause" while uploads go on
    bool keepRunning;
    bool program;
    int started;
  };
  // Only the first row starts the headless run: uploads are going on, keep running is on and there
  // is a program to start. Each other row takes away one of these; "resume" means the uploads are
  // paused, and null means there is no toggle.
  for (const auto& each : std::vector<Case>{{"pause", true, true, 1},
                                            {"resume", true, true, 0},
                                            {nullptr, true, true, 0},
                                            {"pause", false, true, 0},
                                            {"pause", true, false, 0}}) {
    started = 0;
    presence_.setDrainTimer(folder_ / "units", each.program ? "/usr/bin/ombrel" : "");
    setKeepRunning(each.keepRunning);
    call("update", ChannelMap{{"line", "Uploading"},
                              {"uploads", each.uploads ? ChannelValue(each.uploads) : ChannelValue()}});
    // The spy keeps counting across the rows, so each close is measured against the count just
    // before it.
    const int before = closed.count();
    window_.show();
    window_.close();
    EXPECT_EQ(closed.count(), before + 1) << (each.uploads ? each.uploads : "none");
    EXPECT_EQ(started, each.started) << (each.uploads ? each.uploads : "none") << each.keepRunning
                                     << each.program;
  }
  EXPECT_TRUE(presence_.noTrayNotice().contains(QStringLiteral("no tray icon")));
}

TEST_F(MenuBarTest, AFullScreenWindowLeavesFullScreenBeforeItHides) {
  window_.showFullScreen();
  ASSERT_TRUE(spinUntil([&] { return window_.visibility() == QWindow::FullScreen; }));
  window_.close();
  // The window may leave full screen first and hide later, so the test waits for the hide instead
  // of checking straight after close().
  ASSERT_TRUE(spinUntil([&] { return !window_.isVisible(); }));
  EXPECT_TRUE(presence_.hidden());
  presence_.showWindow();
  // Windowed here shows that full screen was really left and does not return with the window.
  EXPECT_EQ(window_.visibility(), QWindow::Windowed);
}

TEST_F(MenuBarTest, ShowingBringsBackAMinimisedWindow) {
  window_.showMinimized();
  presence_.showWindow();
  // windowStates() is a set of flags, so only the minimised bit is tested and other states do not
  // matter.
  EXPECT_FALSE(window_.windowStates() & Qt::WindowMinimized);
  EXPECT_TRUE(window_.isVisible());
}

TEST_F(MenuBarTest, ALoginStartHidesTheWindowOnlyWhileKeepRunningIsOn) {
  presence_.finishLaunching(false);
  EXPECT_TRUE(window_.isVisible());
  setKeepRunning(false);
  // A login start with keep running off must leave the window open. Only both conditions together
  // hide it, as the last step shows.
  presence_.finishLaunching(true);
  EXPECT_TRUE(window_.isVisible());
  setKeepRunning(true);
  presence_.finishLaunching(true);
  EXPECT_FALSE(window_.isVisible());
  EXPECT_TRUE(presence_.hidden());
}

}  // namespace
}  // namespace ombrel
