/*
 * Starts an AppDelegate with different argument lists and working folders, then looks at the
 * window and the inbox for the effect. Files travel from started() into the DockDropsInbox, where
 * take() fetches them, while an empty start or reopen() only brings the window back.
 */
#include "host/app_delegate.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWindow>

#include "host/menu_bar_channel.h"
#include "testing/src/qt_warnings.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    window_.resize(800, 600);
    window_.show();
  }

  // The offscreen platform cannot raise a window; showing one asks it to.
  testing::ExpectedQtWarnings cannotRaise_{{QRegularExpression("does not support raise")}};
  // The order of members matters: presence_ is built from the folder, defaults, registry and
  // window, so those come first and are destroyed after it.
  testing::TempDir folder_;
  HostDefaults defaults_{folder_ / "host_defaults.json"};
  ChannelRegistry registry_;
  QWindow window_;
  MenuBarPresence presence_{&window_, registry_, defaults_,
                            LoginItem(folder_ / "autostart", "/usr/bin/ombrel")};
  DockDropsInbox inbox_;
  AppDelegate delegate_{inbox_};
};

TEST_F(AppDelegateTest, APlainStartBringsBackTheHiddenWindow) {
  presence_.hideWindow();
  delegate_.started({}, "/");
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(presence_.hidden());
  delegate_.started({"--autostart"}, "/");  // a login start of a running Ombrel: nothing to open
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(inbox_.take().isEmpty());
}

TEST_F(AppDelegateTest, APlainStartBringsBackTheMinimisedWindow) {
  window_.setWindowStates(Qt::WindowMinimized);
  delegate_.started({}, "/");
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(window_.windowStates() & Qt::WindowMinimized);
  window_.showMinimized();
  delegate_.reopen();  // the desktop's own "activate" over D-Bus
  EXPECT_FALSE(window_.windowStates() & Qt::WindowMinimized);
}

TEST_F(AppDelegateTest, OpenedFilesWaitInTheInboxAndShowTheWindow) {
  QSignalSpy added(&inbox_, &DockDropsInbox::added);
  presence_.hideWindow();
  // The link is left out, and the relative name is resolved against the second argument: "b.png"
  // with "/home/me" becomes "/home/me/b.png".
  delegate_.started({"/a.jpg", "https://example.com", "b.png"}, "/home/me");
  EXPECT_TRUE(window_.isVisible());
  delegate_.started({"/c.mov"}, "/");
  // The signal comes once for each start, not for each file: three files from two starts give two.
  EXPECT_EQ(added.count(), 2);
  EXPECT_EQ(inbox_.take(), (QStringList{"/a.jpg", "/home/me/b.png", "/c.mov"}));
  // The first take() emptied the inbox.
  EXPECT_TRUE(inbox_.take().isEmpty());
}

TEST_F(AppDelegateTest, OnlyWebLinksChangeNothing) {
  QSignalSpy added(&inbox_, &DockDropsInbox::added);
  presence_.hideWindow();
  // An empty list would show the window. A list holding nothing but links must leave it hidden.
  delegate_.started({"https://example.com/a.jpg"}, "/");
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(added.count(), 0);
}

}  // namespace
}  // namespace ombrel
