/*
 * Loads the whole AppRootView into a test window over a fake session and fake services, and drives
 * it by clicks, keys and router calls. The tests find items by the object name of what is visible,
 * then compare the router's location, the fakes' counters and the texts on screen. An action is
 * followed by harness_.settle() before its outcome is read, except where a test looks at the
 * moment in between. AppRoot, Theme, SearchFocus and PageRoutes are process-wide: the fixture
 * installs and uninstalls AppRoot around each test, while the search requests are counted from a
 * starting value.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "core/shell/app_root.h"
#include "core/shell/page_motion.h"
#include "core/shell/page_routes.h"
#include "core/shell/tests/fake_shell_session.h"
#include "core/theme/theme.h"
#include "core/ui/search_focus.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

// Every location of the route table, with the extra object the system always pushes them with.
struct Place {
  const char* location;
  bool push;  // needs its extra object
};
// Each entry must match the way the route is opened in the test below: one marked true shows the
// not-found page when it is reached without its extra object. The last entry matches no route on
// purpose.
const Place everyPlace[] = {
    {"/", false},
    {"/albums", false},
    {"/album/a1", false},
    {"/calendar", false},
    {"/day/2024-05-17", false},
    {"/files", false},
    {"/map", false},
    {"/people", false},
    {"/people/k1", false},
    {"/people/k1/faces", false},
    {"/favorites", false},
    {"/moments", false},
    {"/review", false},
    {"/duplicates", false},
    {"/trash", false},
    {"/archive", false},
    {"/hidden", false},
    {"/tags", false},
    {"/tags/photos", true},
    {"/search", false},
    {"/settings", false},
    {"/settings/devices", false},
    {"/settings/lost-device", false},
    {"/settings/storage-keys", false},
    {"/settings/about", false},
    {"/settings/extras", false},
    {"/settings/cameras", false},
    {"/settings/chats", false},
    {"/settings/takeout", false},
    {"/settings/geotag", false},
    {"/settings/gear", false},
    {"/settings/recovery-key", true},
    {"/settings/cleanup", false},
    {"/settings/cleanup/check", false},
    {"/settings/cleanup/removed", false},
    {"/settings/cleanup/phone", false},
    {"/settings/folders", false},
    {"/settings/folders/free/f1", false},
    {"/settings/folders/compare/f1?dir=a%2Fb", false},
    {"/settings/mirrors", false},
    {"/settings/stores", false},
    {"/settings/links", false},
    {"/settings/restore", false},
    {"/settings/storage", false},
    {"/settings/change-passphrase", false},
    {"/backup", false},
    {"/uploads", false},
    {"/diagnostics/uploads", false},
    {"/diagnostics/log", false},
    {"/viewer", true},
    {"/burst", true},
    {"/map/focus", false},
    {"/camera/add", false},
    {"/camera/c1", false},
    {"/camera/c1/edit", false},
    {"/person/k1", false},
    {"/person/k1/faces", false},
    {"/no/such/place", false},
};

// The fakes are shared with the provider container, so what a test sets on them is what the views
// see. The container is declared after them because it is built from both, and the harness comes
// last, so its window is destroyed first.
class ShellViews : public ::testing::Test {
 protected:
  ShellViews()
      : session_(std::make_shared<testing::FakeShellSession>()),
        services_(std::make_shared<testing::FakeShellServices>()),
        container_({shellSessionProvider.overrideWithValue(session_),
                    shellServicesProvider.overrideWithValue(services_)}) {
    // The container is installed here, before a test loads a view, so that the view finds the
    // controllers ready and built on the fakes.
    AppRoot::instance().install(container_);
  }
  // The destructor's body runs before the members go, so AppRoot lets go of the container while it
  // still exists.
  ~ShellViews() override { AppRoot::instance().uninstall(); }

  // The default of 1000 x 700 is wide enough for the sidebar; tests of the rail or the bottom bar
  // pass smaller sizes.
  QQuickWindow* load(int width = 1000, int height = 700) {
    return harness_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), width, height);
  }
  // Reads the controller from AppRoot at each call and dereferences it unchecked, so it needs the
  // container installed.
  ShellController& shell() { return *AppRoot::instance().shell(); }
  Router& router() { return *AppRoot::instance().router(); }
  // The visible items of the window, depth first.
  void visibleItems(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    out.append(item);
    for (QQuickItem* child : item->childItems())
      visibleItems(child, out);
  }
  // The navigator serves to find the window, but the walk starts at the window's content item, so
  // a dialog that lies outside the navigator is included.
  QList<QQuickItem*> visibleItems() {
    QList<QQuickItem*> items;
    auto* root = qobject_cast<QQuickItem*>(harness_.find(QStringLiteral("rootNavigator")));
    visibleItems(root ? root->window()->contentItem() : nullptr, items);
    return items;
  }
  // The item of this name that shows on screen (pages below the top are hidden).
  QQuickItem* shown(const QString& name) {
    for (QQuickItem* item : visibleItems()) {
      if (item->objectName() == name) return item;
    }
    return nullptr;
  }
  // Joins the texts with "|" so that the end of one and the start of the next cannot form a match.
  // The opacity checked is the item's own: a text inside a faded parent is still listed.
  QString shownText() {
    QStringList texts;
    for (QQuickItem* item : visibleItems()) {
      if (item->inherits("QQuickText") && item->opacity() > 0) texts << item->property("text").toString();
    }
    return texts.join(QLatin1Char('|'));
  }
  // Clicks the middle of the item, mapped to window coordinates. The assertion on null leaves this
  // helper but not the test, which goes on with its next line after the failure is recorded.
  void click(QQuickWindow* window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    harness_.settle();
  }

  std::shared_ptr<testing::FakeShellSession> session_;
  std::shared_ptr<testing::FakeShellServices> services_;
  ProviderContainer container_;
  testing::UiHarness harness_;
};

// Goes through the table in one window and checks that each place shows its page with its title,
// or the not-found page for the unknown one.
TEST_F(ShellViews, EveryLocationOpens) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load();
  ASSERT_NE(window, nullptr);
  for (const Place& place : everyPlace) {
    // Starting each round from "/" keeps the page of the round before from satisfying the check.
    shell().go("/");
    harness_.settle();
    if (place.push) {
      // The router is used directly because this push carries an extra object; what it holds does
      // not matter here.
      router().push(place.location, std::string("extra"));
    } else {
      shell().go(QString::fromLatin1(place.location));
    }
    harness_.settle();
    const bool notFound = std::string(place.location) == "/no/such/place";
    EXPECT_NE(shown(notFound ? "notFound" : "placeholder"), nullptr) << place.location;
    if (!notFound) {
      // The title is taken from the descriptor of the router's top page, so the check compares
      // what the router opened with what the window draws.
      const QString title = pageDescriptor(*router().currentPages().back()).value("title").toString();
      EXPECT_TRUE(shownText().contains(title)) << place.location;
    }
  }
  // Without its extra object a page that needs one is the not-found page.
  shell().go("/viewer");
  harness_.settle();
  EXPECT_NE(shown("notFound"), nullptr);
}

// The same rule as in the controller tests, here through real clicks and keys: the Library keeps
// its album while Photos is shown.
TEST_F(ShellViews, BackAndForthKeepsTheBranchStacks) {
  session_->setState(SessionStateKind::Unlocked);
  // Too narrow for the sidebar: the rail.
  auto* window = load(860, 700);
  ASSERT_NE(window, nullptr);
  shell().go("/albums");
  shell().push("/album/a1");
  harness_.settle();
  EXPECT_TRUE(shownText().contains("Album")) << shownText().toStdString();
  // Rail items are named after their label, "rail " and then the destination.
  click(window, shown("rail Photos"));
  EXPECT_EQ(router().currentLocation(), "/");
  click(window, shown("rail Library"));
  EXPECT_EQ(router().currentLocation(), "/album/a1");
  // Escape goes back inside the branch.
  QTest::keyClick(window, Qt::Key_Escape);
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/albums");
  QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/search");
  // Escape has closed the album, so the Library is remembered at "/albums" and Ctrl+2 does not
  // bring the album back.
  QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/albums");
}

// The session is not unlocked here, so the router stays on the splash page until the session fails
// or is forgotten.
TEST_F(ShellViews, SplashTryAgainAndForget) {
  auto* window = load(800, 600);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(router().currentLocation(), "/splash");
  EXPECT_NE(shown("splashWaiting"), nullptr);

  session_->fail("Network error. Check the endpoint and the connection.");
  harness_.settle();
  ASSERT_NE(shown("splashFailed"), nullptr);
  EXPECT_TRUE(shownText().contains("Could not open the library"));
  EXPECT_TRUE(shownText().contains("Network error."));
  // A retry the user asks for puts the waiting view back although the session has not succeeded.
  click(window, shown("tryAgain"));
  EXPECT_EQ(session_->retries, 1);
  EXPECT_NE(shown("splashWaiting"), nullptr);

  // A failure without a message still shows the failed view, but leaves the reason out.
  session_->fail(std::nullopt);
  harness_.settle();
  EXPECT_EQ(shown("splashReason"), nullptr);  // no text of ours for this error
  click(window, shown("forgetDevice"));
  // The first click only opens the question. Escape must answer it with no, so the sign-out count
  // stays at 0.
  QTest::keyClick(window, Qt::Key_Escape);  // Cancel
  harness_.settle();
  EXPECT_EQ(session_->signOuts, 0);
  EXPECT_EQ(router().currentLocation(), "/splash");

  click(window, shown("forgetDevice"));
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);  // the destructive button, by its chord
  harness_.settle();
  EXPECT_EQ(session_->signOuts, 1);
  EXPECT_EQ(router().currentLocation(), "/onboarding");
}

// A keyring that is locked or missing leaves the library's files in place: the splash says which, offers
// to unlock it or to try again, and never the way to forget the device and set up another library.
TEST_F(ShellViews, SplashForAKeyringOffersUnlockAndTryAgainOnly) {
  auto* window = load(800, 600);
  ASSERT_NE(window, nullptr);
  session_->fail("The keyring that keeps this device's keys is locked. Unlock it, then try again.",
                 StartFailure::keyringLocked);
  harness_.settle();
  ASSERT_NE(shown("splashFailed"), nullptr);
  EXPECT_TRUE(shownText().contains("Your keyring is locked"));
  EXPECT_TRUE(shownText().contains("Unlock it, then try again."));
  EXPECT_FALSE(shownText().contains("Could not open the library"));
  EXPECT_EQ(shown("forgetDevice"), nullptr);
  ASSERT_NE(shown("unlockKeyring"), nullptr);
  // The button that helps most has the focus: unlock for a locked keyring and, further down, try
  // again for a missing one.
  EXPECT_TRUE(shown("unlockKeyring")->hasActiveFocus());
  click(window, shown("unlockKeyring"));
  // Unlocking is counted apart from retrying: the button asks the session to unlock and does not
  // start a retry through the view.
  EXPECT_EQ(session_->unlocks, 1);
  EXPECT_EQ(session_->retries, 0);
  click(window, shown("tryAgain"));
  EXPECT_EQ(session_->retries, 1);

  // The second failure replaces the first while the splash is open, so the unlock button has to
  // disappear and the focus has to move.
  session_->fail(
      "The keyring that keeps this device's keys did not answer. Check that a keyring service such as GNOME "
      "Keyring or KWallet is running, then try again.",
      StartFailure::keyringMissing);
  harness_.settle();
  EXPECT_TRUE(shownText().contains("Your keyring is missing"));
  EXPECT_TRUE(shownText().contains("GNOME Keyring or KWallet"));
  EXPECT_EQ(shown("forgetDevice"), nullptr);
  EXPECT_EQ(shown("unlockKeyring"), nullptr);
  ASSERT_NE(shown("tryAgain"), nullptr);
  // An assertion that ends the test, because the Space below goes to whatever has the focus.
  ASSERT_TRUE(shown("tryAgain")->hasActiveFocus());
  QTest::keyClick(window, Qt::Key_Space);  // the focused "Try again"
  harness_.settle();
  EXPECT_EQ(session_->retries, 2);
  EXPECT_EQ(session_->signOuts, 0);
  EXPECT_EQ(router().currentLocation(), "/splash");
}

// Forgetting a device whose work never reached the storage deletes it only after a second, explicit yes.
TEST_F(ShellViews, SplashAsksBeforeForgettingUnsentWork) {
  auto* window = load(800, 600);
  ASSERT_NE(window, nullptr);
  // -1 for both counts means that they could not be read, which leads to the text without numbers.
  session_->unsent = std::make_pair(int64_t(-1), int64_t(-1));
  session_->fail(std::nullopt);
  harness_.settle();
  // Opens the first question and confirms it. With unsent work this does not end the matter: it
  // leaves the second question open.
  auto forget = [&] {
    click(window, shown("forgetDevice"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    harness_.settle();
  };
  forget();
  // The sign-out was asked for once and held back by the unsent work; the deletion itself is
  // counted in discards.
  EXPECT_EQ(session_->signOuts, 1);
  EXPECT_TRUE(shownText().contains("Delete work that was not sent?"));
  EXPECT_TRUE(shownText().contains("cannot be counted"));
  QTest::keyClick(window, Qt::Key_Escape);  // keeps everything
  harness_.settle();
  EXPECT_EQ(session_->discards, 0);
  EXPECT_EQ(router().currentLocation(), "/splash");
  EXPECT_NE(shown("splashFailed"), nullptr);

  // Cancelling has to leave the splash usable, so the whole way is gone through again, this time
  // to the end.
  forget();
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);  // "Forget anyway"
  harness_.settle();
  EXPECT_EQ(session_->discards, 1);
  EXPECT_EQ(router().currentLocation(), "/onboarding");
}

// At 480 x 800 the bottom bar replaces the rail. A page may put its own component in the bar's
// place, and the bar must return once the component is taken away.
TEST_F(ShellViews, NarrowLayoutAndTheBottomSlot) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load(480, 800);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shown("navigationRail"), nullptr);
  ASSERT_NE(shown("navigationBar"), nullptr);
  click(window, shown("bar Settings"));
  EXPECT_EQ(router().currentLocation(), "/settings");

  QQmlComponent bar(&harness_.engine());
  // The URL names no real file; a component made from inline text needs one as the base for its
  // imports and messages.
  bar.setData("import QtQuick\nRectangle { objectName: \"selectionBar\"; color: \"red\" }",
              QUrl("qrc:/test/Bar.qml"));
  // The slot is looked up from an item on the page, which is how a screen reaches the slot that
  // belongs to it.
  QObject* slot = shell().bottomSlotOf(shown("placeholder"));
  ASSERT_NE(slot, nullptr);
  slot->setProperty("component", QVariant::fromValue(&bar));
  harness_.settle();
  EXPECT_EQ(shown("navigationBar"), nullptr);
  // The type is spelled out so that the variant holds a null component pointer. Clearing the slot
  // also drops its pointer to the local component before that goes out of scope.
  slot->setProperty("component", QVariant::fromValue<QQmlComponent*>(nullptr));
  harness_.settle();
  EXPECT_NE(shown("navigationBar"), nullptr);
}

TEST_F(ShellViews, SlashFocusesSearchUnlessTyping) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load();
  ASSERT_NE(window, nullptr);
  const int before = SearchFocus::instance().requests();

  // A text field on the page keeps the "/".
  QQmlComponent field(&harness_.engine());
  field.setData("import QtQuick.Controls.Basic\nTextField { width: 200 }", QUrl("qrc:/test/Field.qml"));
  std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(field.create()));
  ASSERT_NE(item, nullptr);
  // This sets the visual parent only. The unique_ptr still owns the field, which is why resetting
  // it below takes the field off the page.
  item->setParentItem(shown("placeholder"));
  item->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Slash, Qt::NoModifier);
  harness_.settle();
  // The key must do one thing and not both: the character is in the field, the location is
  // unchanged and no search request was made.
  EXPECT_EQ(router().currentLocation(), "/");
  EXPECT_EQ(item->property("text").toString(), "/");
  EXPECT_EQ(SearchFocus::instance().requests(), before);

  // Elsewhere it opens the search page and asks it to focus its field.
  item.reset();
  QTest::keyClick(window, Qt::Key_Slash, Qt::NoModifier);
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/search");
  // Asked once the search page has been drawn.
  EXPECT_TRUE(testing::spinUntil([&] { return SearchFocus::instance().requests() == before + 1; }));
}

// Drags an item carrying two file ids over the Library entry of the rail, then drops it, without a
// real pointer: moving an item whose Drag is active sends the drag events.
TEST_F(ShellViews, PhotosDroppedOnLibrary) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = harness_.load(QStringLiteral(R"(
    AppRootView { anchors.fill: parent }
    Rectangle {
      objectName: "dragged"
      property var fileIds: ["f1", "f2"]
      width: 10; height: 10; z: 100
      Drag.active: true
      Drag.hotSpot: Qt.point(5, 5)
    }
  )"),
                               860, 700);
  ASSERT_NE(window, nullptr);
  auto* dragged = qobject_cast<QQuickItem*>(harness_.find("dragged"));
  auto* library = shown("rail Library");
  ASSERT_NE(library, nullptr);
  const QPointF target = library->mapToScene(QPointF(library->width() / 2, 16));
  // The hot spot is the point that counts as the pointer. Subtracting its offset of 5 puts it, and
  // not the item's corner, on the target.
  dragged->setPosition(target - QPointF(5, 5));
  harness_.settle();
  EXPECT_TRUE(library->property("dropHover").toBool());
  // The attached Drag object has no accessor in C++, so it is found among the item's children by
  // its class name; its drop method ends the drag over the entry.
  QObject* drag = nullptr;
  for (QObject* child : dragged->children())
    if (QString(child->metaObject()->className()).contains("DragAttached")) drag = child;
  ASSERT_NE(drag, nullptr);
  QMetaObject::invokeMethod(drag, "drop");
  harness_.settle();
  EXPECT_EQ(services_->dropped, (QList<QString>{"f1", "f2"}));
  // The highlight has to go with the drop as well as when the drag moves away.
  EXPECT_FALSE(library->property("dropHover").toBool());
}

TEST_F(ShellViews, APushedLocationGrowsOutOfItsTile) {
  session_->setState(SessionStateKind::Unlocked);
  // With reduced motion the run would jump to its end, and this test is about the motion.
  Theme::instance().setReducedMotion(false);
  auto* window = harness_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
  ASSERT_NE(window, nullptr);
  shell().go("/albums");
  harness_.settle();
  // A tile for "/album/a b" on the albums page.
  QQmlComponent tile(&harness_.engine());
  // The tile's tag is the decoded location, with a space, while the push below uses "%20". The
  // container is found only if both are brought to the same form.
  tile.setData("import Ombrel.Ui\nContainerSource { tag: \"/album/a b\"; width: 100; height: 80 }",
               QUrl("qrc:/test/Tile.qml"));
  std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(tile.create()));
  ASSERT_NE(item, nullptr);
  item->setParentItem(shown("placeholder"));
  shell().pushWithContainer("/album/a%20b");
  EXPECT_EQ(router().currentLocation(), "/album/a%20b");
  QObject* stack = shown("branchStack 1");
  ASSERT_NE(stack, nullptr);
  // Read before settle(), while the page has just been pushed. A push that had missed its tile
  // would show another way here.
  EXPECT_EQ(stack->property("topHost").value<QObject*>()->property("way").toString(), "container");
  harness_.settle();
  shell().pop();
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/albums");
}

// The page pushed here comes from a screen and is not in the router's stack. It lies above the
// router's pages, so back must close it first and leave the location alone.
TEST_F(ShellViews, BackClosesAPageAScreenPushedBeforeTheRoutersPages) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load();
  ASSERT_NE(window, nullptr);
  shell().go("/albums");
  shell().push("/album/a1");
  harness_.settle();
  QQmlComponent builder(&harness_.engine());
  builder.setData("import QtQuick\nRectangle { objectName: \"pushedPage\"; color: \"transparent\" }",
                  QUrl(QStringLiteral("qrc:/test/Pushed.qml")));
  // The route is given an item on the page so that it opens in the navigator that page belongs to;
  // a null result means that nothing was pushed.
  ASSERT_NE(PageRoutes::instance().pushRouteWithContainer(shown("placeholder"), &builder), nullptr);
  harness_.settle();
  EXPECT_NE(shown("pushedPage"), nullptr);

  QTest::keyClick(window, Qt::Key_Escape);
  harness_.settle();
  EXPECT_EQ(shown("pushedPage"), nullptr);
  EXPECT_EQ(router().currentLocation(), "/album/a1");
  QTest::keyClick(window, Qt::Key_Escape);
  harness_.settle();
  EXPECT_EQ(router().currentLocation(), "/albums");

  // On a branch's first page, with nothing of the router's to close, back still closes a pushed page.
  ASSERT_NE(PageRoutes::instance().pushRouteWithContainer(shown("placeholder"), &builder), nullptr);
  harness_.settle();
  // Alt+Left is the second back key and goes the same way as Escape.
  QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
  harness_.settle();
  EXPECT_EQ(shown("pushedPage"), nullptr);
}

// The root's directOnTop tells whether a page pushed by a screen lies on top of what is shown. It
// must follow the visible branch, or back on Photos would close a page waiting in the Library.
TEST_F(ShellViews, APagePushedInAnotherBranchLeavesTheBackKeysToThisOne) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load();
  ASSERT_NE(window, nullptr);
  shell().go("/albums");
  harness_.settle();
  QQmlComponent builder(&harness_.engine());
  builder.setData("import QtQuick\nRectangle { objectName: \"pushedPage\"; color: \"transparent\" }",
                  QUrl(QStringLiteral("qrc:/test/Pushed.qml")));
  ASSERT_NE(PageRoutes::instance().pushRouteWithContainer(shown("placeholder"), &builder), nullptr);
  harness_.settle();
  QObject* root = harness_.find(QStringLiteral("rootNavigator"));
  EXPECT_TRUE(root->property("directOnTop").toBool());
  shell().select(0);  // Photos
  harness_.settle();
  EXPECT_FALSE(root->property("directOnTop").toBool());
  shell().select(1);  // back to Library: the pushed page is still there
  harness_.settle();
  // The page was kept with its branch and not closed by the switch, so both the flag and the item
  // are back.
  EXPECT_TRUE(root->property("directOnTop").toBool());
  EXPECT_NE(shown("pushedPage"), nullptr);
}

// The tip read here is the one Qt shares between all items that use the attached ToolTip, so its
// look applies wherever such a tip appears.
TEST_F(ShellViews, ToolTipsWearTheThemeInBothPalettes) {
  auto* window = harness_.load(QStringLiteral(R"(
    property var sharedTip: view.ToolTip.toolTip
    AppRootView { id: view; anchors.fill: parent }
  )"));
  ASSERT_NE(window, nullptr);
  auto* tip = window->property("sharedTip").value<QObject*>();
  ASSERT_NE(tip, nullptr);
  auto* box = tip->property("background").value<QObject*>();
  auto* text = tip->property("contentItem").value<QObject*>();
  ASSERT_NE(box, nullptr);
  ASSERT_NE(text, nullptr);
  // The tip already exists when the palette changes, so the colours must be bound to the theme and
  // not read once.
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    harness_.settle();
    EXPECT_EQ(box->property("color").value<QColor>(), Theme::instance().tooltipSurface()) << dark;
    EXPECT_EQ(text->property("color").value<QColor>(), Theme::instance().onTooltip()) << dark;
  }
  // The theme outlives this test, so the light palette is put back.
  Theme::instance().setDark(false);
  EXPECT_EQ(box->property("radius").toReal(), 8);
  // Setting the tip's text must reach the content item, which shows that the styled label is still
  // bound to it.
  tip->setProperty("text", QStringLiteral("Pause"));
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("Pause"));
}

// A short window has the rail and no bottom bar whose place could be taken, so the lookup gives
// null. A screen has to handle that.
TEST_F(ShellViews, WideLayoutHasNoBottomSlot) {
  session_->setState(SessionStateKind::Unlocked);
  ASSERT_NE(load(650, 400), nullptr);  // short: the rail
  EXPECT_NE(shown("navigationRail"), nullptr);
  EXPECT_EQ(shell().bottomSlotOf(shown("placeholder")), nullptr);
}

// While the sidebar holds the keyboard, focus taken elsewhere in the frame comes back to it; a dialog keeps
// what it takes, and a press outside the sidebar or a search request lets go for good.
TEST_F(ShellViews, TheSidebarTakesTheFocusBackUntilItsHoldEnds) {
  session_->setState(SessionStateKind::Unlocked);
  auto* window = load(1000, 700);
  ASSERT_NE(window, nullptr);
  auto* sidebar = shown("shellSidebar");
  ASSERT_NE(sidebar, nullptr);
  SidebarController& model = *AppRoot::instance().sidebar();

  QQmlComponent parts(&harness_.engine());
  // One component provides a plain field on the page and a popup with a field of its own. The
  // aliases let the test reach both from the root item.
  parts.setData(
      "import QtQuick\nimport QtQuick.Controls.Basic\nItem {\n"
      "  property alias field: field\n  property alias dialog: dialog\n"
      "  TextField { id: field; width: 200 }\n"
      "  Popup { id: dialog; focus: true; width: 100; height: 100\n"
      "    contentItem: TextField { objectName: \"dialogField\"; focus: true } }\n}",
      QUrl("qrc:/test/Parts.qml"));
  std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(parts.create()));
  ASSERT_NE(item, nullptr) << parts.errorString().toStdString();
  item->setParentItem(shown("placeholder"));
  auto* field = item->property("field").value<QQuickItem*>();
  auto* dialog = item->property("dialog").value<QObject*>();

  sidebar->forceActiveFocus();
  harness_.settle();
  ASSERT_TRUE(model.hold());
  // A page's own field takes the focus: the sidebar has it again once that event is over.
  field->forceActiveFocus();
  // The field does have the focus at first: the sidebar takes it back later, through the event
  // loop, so the check before settle() and the one after it differ.
  EXPECT_TRUE(field->hasActiveFocus());
  harness_.settle();
  EXPECT_TRUE(sidebar->hasActiveFocus());
  EXPECT_TRUE(model.hold());

  // A dialog keeps its focus.
  QMetaObject::invokeMethod(dialog, "open");
  harness_.settle();
  EXPECT_FALSE(sidebar->hasActiveFocus());
  // The sidebar tells the two fields apart by where they are: the one in the popup keeps the
  // focus, the one on the page lost it.
  EXPECT_EQ(window->activeFocusItem()->objectName(), "dialogField");
  QMetaObject::invokeMethod(dialog, "close");
  harness_.settle();

  // A press outside lets go: the field keeps the focus it then takes.
  sidebar->forceActiveFocus();
  harness_.settle();
  ASSERT_TRUE(model.hold());
  // It is the press that ends the hold. Focusing the field by code afterwards shows that the
  // sidebar no longer reacts, where the same call was undone before.
  click(window, field);
  EXPECT_FALSE(model.hold());
  field->forceActiveFocus();
  harness_.settle();
  EXPECT_TRUE(field->hasActiveFocus());

  // A press inside keeps the hold.
  sidebar->forceActiveFocus();
  harness_.settle();
  // Four above the lower edge is inside the sidebar. The hold is checked between press and release
  // because the press is what would end it.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier,
                    sidebar->mapToScene(QPointF(sidebar->width() / 2, sidebar->height() - 4)).toPoint());
  EXPECT_TRUE(model.hold());
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                      sidebar->mapToScene(QPointF(sidebar->width() / 2, sidebar->height() - 4)).toPoint());
  harness_.settle();

  // Escape hands the keys back to what had them on the page.
  field->forceActiveFocus();
  sidebar->forceActiveFocus();
  harness_.settle();
  ASSERT_TRUE(model.hold());
  QTest::keyClick(window, Qt::Key_Escape);
  harness_.settle();
  EXPECT_FALSE(model.hold());
  EXPECT_TRUE(field->hasActiveFocus());

  // So does a search request.
  sidebar->forceActiveFocus();
  harness_.settle();
  ASSERT_TRUE(model.hold());
  SearchFocus::instance().request();
  // Checked without settle(): the hold must end within the request itself, or the sidebar would
  // take the focus back from the search field.
  EXPECT_FALSE(model.hold());
  field->forceActiveFocus();
  harness_.settle();
  EXPECT_TRUE(field->hasActiveFocus());
}

// Screens of the shell in both layouts and both palettes.
TEST_F(ShellViews, Screenshots) {
  struct Shot {
    const char* name;
    int width, height;
    bool dark;
    const char* location;
  };
  // 1000 wide shows the sidebar layout and 420 the bottom bar; each is taken once in light and
  // once in dark, on different pages.
  const Shot shots[] = {
      {"shell-wide-light", 1000, 640, false, "/albums"},
      {"shell-wide-dark", 1000, 640, true, "/settings/devices"},
      {"shell-narrow-light", 420, 760, false, "/"},
      {"shell-narrow-dark", 420, 760, true, "/search"},
  };
  session_->setState(SessionStateKind::Unlocked);
  // Set before the loads, so the pictures include the shell's sign that something needs attention.
  services_->setAttention(true);
  for (const Shot& shot : shots) {
    // The palette is set before the window is loaded, so the picture does not catch a change of
    // colours.
    Theme::instance().setDark(shot.dark);
    auto* window = load(shot.width, shot.height);
    ASSERT_NE(window, nullptr);
    shell().go(shot.location);
    // The pointer over the content: a sidebar row under it would show its hover tint.
    QTest::mouseMove(window, QPoint(shot.width - 10, shot.height - 10));
    harness_.settle();
    const QString failure = testing::compareWithReference(harness_.grab(), shot.name);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  }
  for (const bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    // Failing the unlocked session leads back to the splash, so the window loaded next opens on
    // the failed view.
    session_->fail("Network error. Check the endpoint and the connection.");
    ASSERT_NE(load(800, 560), nullptr);
    const QString failure =
        testing::compareWithReference(harness_.grab(), dark ? "splash-failed-dark" : "splash-failed-light");
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  }
  for (const bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    session_->fail("The keyring that keeps this device's keys is locked. Unlock it, then try again.",
                   StartFailure::keyringLocked);
    ASSERT_NE(load(800, 560), nullptr);
    QString failure = testing::compareWithReference(
        harness_.grab(), dark ? "splash-keyring-locked-dark" : "splash-keyring-locked-light");
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    session_->fail(
        "The keyring that keeps this device's keys did not answer. Check that a keyring service such as "
        "GNOME "
        "Keyring or KWallet is running, then try again.",
        StartFailure::keyringMissing);
    ASSERT_NE(load(800, 560), nullptr);
    failure = testing::compareWithReference(
        harness_.grab(), dark ? "splash-keyring-missing-dark" : "splash-keyring-missing-light");
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  }
  // From here on there is countable work, 3 changes and 1 upload, so forgetting the device leads
  // to the second question.
  session_->unsent = std::make_pair(int64_t(3), int64_t(1));
  for (const bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    // No kind of failure is given, unlike above. The view for a locked keyring does not offer to
    // forget the device, so this has to be an ordinary failure.
    session_->fail("The keyring that keeps this device's keys is locked. Unlock it, then try again.");
    auto* window = load(800, 560);
    ASSERT_NE(window, nullptr);
    // Called on the controller directly, which skips the first question and brings up the one
    // about unsent work.
    AppRoot::instance().splash()->forgetDevice();
    harness_.settle();
    const QString failure =
        testing::compareWithReference(harness_.grab(), dark ? "splash-unsent-dark" : "splash-unsent-light");
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Answers the question with no, so that the session is not signed out and the next palette
    // starts from the same state.
    QTest::keyClick(window, Qt::Key_Escape);
    harness_.settle();
  }
}

}  // namespace
}  // namespace ombrel
