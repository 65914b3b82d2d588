/*
 * Checks the shell's rules without loading a window: plain functions and small state objects get
 * fixed inputs, and a real Router and ShellController run over a fake session and fake services.
 * In the controller tests a key or a chosen destination enters the ShellController, which moves
 * the Router, and the test reads back the location, the branch stacks or the fakes' counters.
 * Destinations are numbered 0 Photos, 1 Library, 2 Search and 3 Settings throughout. The search
 * focus and the key handler slot are process-wide, so the tests compare the first with a starting
 * count and follow the second as shells come and go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <Qt>
#include <cmath>

#include "core/router/router.h"
#include "core/shell/app_shell.h"
#include "core/shell/imported_album.h"
#include "core/shell/page_routes.h"
#include "core/shell/route_motion.h"
#include "core/shell/shell_rules.h"
#include "core/shell/tests/fake_shell_session.h"
#include "core/ui/search_focus.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

// The Library is the fallback: a location that is neither the first page, the search page nor a
// Settings one counts as 1. So "/viewer" gives 1, and so does "/search/more", because "/search"
// matches as a whole and not as a prefix, while "/settings/cleanup/phone" still belongs to 3.
TEST(ShellRules, DestinationOfEveryKindOfLocation) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"/", 0},        {"/search", 2},           {"/settings", 3},        {"/settings/cleanup/phone", 3},
      {"/backup", 3},  {"/uploads", 3},          {"/diagnostics/log", 3}, {"/albums", 1},
      {"/album/x", 1}, {"/people/abc/faces", 1}, {"/calendar", 1},        {"/search/more", 1},
      {"/viewer", 1},  {"/day/2024-05-17", 1}};
  for (const auto& [location, index] : cases)
    EXPECT_EQ(destinationIndexFor(location), index) << location;
}

TEST(ShellRules, LayoutByWindowSize) {
  // The frame's three flags are, in order, the rail, the sidebar and the scrolling of the rail.
  struct Case {
    double width, height;
    ShellFrame frame;
  };
  // Height matters as well as width: 650 x 400 gets the rail although 699 x 500, which is wider,
  // gets the bottom bar. The sidebar is missing at 800 and there at 900.
  const std::vector<Case> cases = {
      {650, 400, {true, false, true}},   // short: the rail, scrolling, without the sidebar
      {800, 600, {true, false, false}},  // wide but no room for the sidebar
      {900, 500, {true, true, false}},   {1200, 800, {true, true, false}},
      {699, 500, {false, false, false}},  // narrow and tall: the bottom bar
      {400, 900, {false, false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shellFrameFor(c.width, c.height), c.frame) << c.width << "x" << c.height;
  // The middle result is 40 % of the window, 0.4 * 800 = 320. The same share of 300 and of 2000
  // would be 120 and 800, so those two show the lower bound of 180 and the upper bound of 420.
  EXPECT_EQ(sidebarMaxWidth(300), 180);
  EXPECT_EQ(sidebarMaxWidth(800), 320);
  EXPECT_EQ(sidebarMaxWidth(2000), 420);
  // A progress bar is left out on the page that belongs to it: the upload bar on "/uploads", the
  // restore bar on "/settings/restore". Each still shows elsewhere.
  EXPECT_FALSE(showsUploadBar("/uploads"));
  EXPECT_TRUE(showsUploadBar("/settings/restore"));
  EXPECT_FALSE(showsRestoreBar("/settings/restore"));
  EXPECT_TRUE(showsRestoreBar("/"));
}

// Builds a key press from what the table varies. The keypad and alt flags are not parameters, so a
// test that needs them sets them on the returned value.
KeyPress key(int code, bool ctrl = false, std::string text = {}, KeyPress::Type type = KeyPress::Type::down) {
  KeyPress press;
  press.key = code;
  press.ctrl = ctrl;
  press.text = std::move(text);
  press.type = type;
  return press;
}

// A chord with Ctrl works while the user types, as Ctrl+4 shows, but a bare "/" is then left to
// the text field. Repeats and releases give the empty result, so holding a chord down acts once.
TEST(ShellRules, KeyMap) {
  using A = ShellKeyAction;
  // The typing flag tells whether a text field has the keyboard.
  struct Case {
    KeyPress press;
    bool typing;
    ShellKeyResult result;
  };
  // Same key code and modifier as the first row; the keypad flag alone must make it fall through
  // to the empty result.
  KeyPress keypadOne = key(Qt::Key_1, true);
  keypadOne.keypad = true;
  KeyPress altSlash = key(Qt::Key_Slash, false, "/");
  altSlash.alt = true;
  // An empty result {} means that the key is not the shell's. Ctrl+7 is one past the last shortcut
  // and has to end there, as does a letter without Ctrl.
  const std::vector<Case> cases = {
      {key(Qt::Key_1, true), false, {A::goShortcut, "/", true}},
      {key(Qt::Key_2, true), false, {A::goShortcut, "/albums", true}},
      {key(Qt::Key_3, true), false, {A::goShortcut, "/calendar", true}},
      {key(Qt::Key_4, true), true, {A::goShortcut, "/search", true}},
      {key(Qt::Key_5, true), false, {A::goShortcut, "/files", true}},
      {key(Qt::Key_6, true), false, {A::goShortcut, "/settings", true}},
      {key(Qt::Key_7, true), false, {}},
      {keypadOne, false, {}},
      {key(Qt::Key_F, true), false, {A::focusSearch, "", true}},
      {key(Qt::Key_Comma, true), false, {A::openSettings, "", true}},
      {key(Qt::Key_L, true), false, {A::lockNow, "", true}},
      {key(Qt::Key_R, true), false, {A::syncNow, "", true}},
      {key(Qt::Key_X, true), false, {}},
      {key(Qt::Key_Slash, false, "/"), false, {A::focusSearch, "", true}},
      {key(Qt::Key_Slash, false, "/"), true, {}},
      {altSlash, false, {}},
      {key(Qt::Key_1, true, "", KeyPress::Type::repeat), false, {}},
      {key(Qt::Key_1, true, "", KeyPress::Type::up), false, {}},
      {key(Qt::Key_F), false, {}},
  };
  // The index goes into the message because neither the press nor the result says which row
  // failed.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(shellKeyFor(cases[i].press, cases[i].typing), cases[i].result) << "case " << i;
  EXPECT_TRUE(isSidebarToggle(key(Qt::Key_B, true)));
  EXPECT_FALSE(isSidebarToggle(key(Qt::Key_B)));
}

// The verb follows the total, not each part: one change "has", but one change and one upload
// "have". A kind with a count of zero is left out of the sentence, and -1 for both stands for
// counts that could not be read.
TEST(ShellRules, UnsentWorkIsCountedInWords) {
  // The warning ends each variant, the uncountable one too, so the table holds only the part that
  // differs.
  const std::string after = " Forgetting this device deletes them, and no other device has them.";
  struct Case {
    int64_t operations, uploads;
    std::string text;
  };
  const Case cases[] = {
      {1, 0, "1 change has not reached the storage yet."},
      {0, 1, "1 upload has not reached the storage yet."},
      {3, 0, "3 changes have not reached the storage yet."},
      {1, 1, "1 change and 1 upload have not reached the storage yet."},
      {12, 4, "12 changes and 4 uploads have not reached the storage yet."},
      {-1, -1,
       "The local index may hold changes and uploads that have not reached the storage yet. It cannot be "
       "read "
       "while the library is not open, so they cannot be counted."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unsentWorkText(c.operations, c.uploads), c.text + after) << c.operations << " " << c.uploads;
}

// The arguments are, in order: a state has arrived, there is an error, a start is running, and
// that start is an automatic retry. An error stays on screen through an automatic retry, so the
// message does not flicker away, while a retry the user asked for goes back to waiting.
TEST(ShellRules, SplashFailsOnlyOnAnErrorWithoutState) {
  EXPECT_FALSE(splashShowsFailure(false, false, true, false));  // starting
  EXPECT_TRUE(splashShowsFailure(false, true, false, false));   // failed
  EXPECT_TRUE(splashShowsFailure(false, true, true, true));     // retrying by itself after the error
  EXPECT_FALSE(splashShowsFailure(false, true, true, false));   // "Try again" pressed
  EXPECT_FALSE(splashShowsFailure(true, true, false, false));   // a state arrived
}

// The way a page moves is settled at its first build: a first page goes through, a later one along
// the axis. A linked container takes precedence over both.
TEST(PageRouteMotion, WayOfTheFirstPageAndOfPushedPages) {
  PageRouteMotion first;
  first.onStatus(MotionStatus::forward);
  first.firstBuild(true);
  EXPECT_EQ(first.wayNow(false), PageWay::through);
  first.firstBuild(false);  // decided once
  EXPECT_EQ(first.wayNow(false), PageWay::through);

  PageRouteMotion pushed;
  pushed.onStatus(MotionStatus::forward);
  pushed.firstBuild(false);
  EXPECT_EQ(pushed.wayNow(false), PageWay::axis);

  // firstBuild(true) alone would give the through motion; the container linked beforehand wins. It
  // has to be linked before the first build, as here, to show that order.
  PageRouteMotion grown;
  grown.linkContainer();
  grown.onStatus(MotionStatus::forward);
  grown.firstBuild(true);
  EXPECT_EQ(grown.wayNow(false), PageWay::container);
  EXPECT_EQ(grown.wayNow(true), PageWay::axis);  // a back gesture moves it along the axis
  // The pop reports whether the source tile can still be seen. With true the page shrinks back
  // into it.
  grown.onStatus(MotionStatus::completed);
  grown.didPop(true);
  grown.onStatus(MotionStatus::reverse);
  EXPECT_EQ(grown.wayNow(false), PageWay::container);

  // The same container, but the pop says that its tile is gone. There is nothing to shrink into,
  // so the page leaves along the axis.
  PageRouteMotion scrolledAway;
  scrolledAway.linkContainer();
  scrolledAway.onStatus(MotionStatus::completed);
  scrolledAway.didPop(false);
  scrolledAway.onStatus(MotionStatus::reverse);
  EXPECT_EQ(scrolledAway.wayNow(false), PageWay::axis);
}

// The direction is the one the run started with, and it changes only when the run comes to rest at
// either end. Switching curves halfway would make the page jump.
TEST(PageRouteMotion, ARunThatTurnsBackKeepsItsDirection) {
  PageRouteMotion route;
  route.onStatus(MotionStatus::forward);
  route.onStatus(MotionStatus::reverse);  // a pop interrupts the push
  EXPECT_EQ(route.direction(), MotionStatus::forward);
  EXPECT_TRUE(route.entering());
  route.onStatus(MotionStatus::dismissed);
  EXPECT_EQ(route.direction(), MotionStatus::dismissed);

  // The mirrored case: a run that started by closing keeps reverse even while the page travels
  // forward again.
  route.onStatus(MotionStatus::completed);
  route.onStatus(MotionStatus::reverse);
  route.onStatus(MotionStatus::forward);  // a given-up swipe
  EXPECT_EQ(route.direction(), MotionStatus::reverse);
  route.onStatus(MotionStatus::completed);
  EXPECT_EQ(route.direction(), MotionStatus::completed);
}

// The arguments are the progress, the status, whether motion is reduced, and whether a gesture
// drives it. The end jumped to depends on the status, 1 for forward and 0 for reverse; under a
// finger the progress has to stay at 0.3.
TEST(RouteMotion, ReducedMotionJumpsToTheEndButFollowsAGesture) {
  EXPECT_EQ(snapIfReduced(0.3, MotionStatus::forward, true, false), 1);
  EXPECT_EQ(snapIfReduced(0.3, MotionStatus::reverse, true, false), 0);
  EXPECT_EQ(snapIfReduced(0.3, MotionStatus::reverse, true, true), 0.3);
  EXPECT_EQ(snapIfReduced(0.3, MotionStatus::forward, false, false), 0.3);
}

TEST(RouteMotion, ThroughFadesTheFillThenThePage) {
  EXPECT_EQ(throughFrame(0).pageOpacity, 0);
  EXPECT_EQ(throughFrame(0).fill, 0);
  // The run of 300 ms is rescaled to the 250 ms the motion takes: 0.2 * 300 / 250 = 0.24. The
  // scale still has its starting value of 0.96 because the page has not begun to appear.
  const ThroughFrame early = throughFrame(0.2);  // u = 0.24: the fill is coming, the page not yet
  EXPECT_GT(early.fill, 0);
  EXPECT_EQ(early.pageOpacity, 0);
  EXPECT_DOUBLE_EQ(early.scale, 0.96);
  const ThroughFrame done = throughFrame(250.0 / 300.0);  // the motion ends at 250 of the 300 ms
  EXPECT_NEAR(done.pageOpacity, 1, 1e-9);
  EXPECT_NEAR(done.scale, 1, 1e-9);
}

// The arguments are the progress, whether the page is opening, and a last flag that the cases set
// both ways.
TEST(RouteMotion, ContainerGrowsFromTheTileAndShrinksBack) {
  const ContainerFrame start = containerFrame(0, true, true);
  EXPECT_EQ(start.progress, 0);
  EXPECT_EQ(start.pageOpacity, 0);
  EXPECT_EQ(start.snapshotOpacity, 1);
  EXPECT_EQ(start.fill, 1);
  // A tolerance is used where the value comes out of a curve and may miss its end by rounding; the
  // exact checks are for values held constant there.
  EXPECT_NEAR(start.elevation, 0, 1e-9);
  const ContainerFrame middle = containerFrame(0.5, true, false);
  EXPECT_GT(middle.elevation, 0.5);
  EXPECT_GT(middle.pageOpacity, 0);
  EXPECT_EQ(middle.snapshotOpacity, 0);
  const ContainerFrame end = containerFrame(1, true, true);
  EXPECT_NEAR(end.progress, 1, 1e-9);
  EXPECT_NEAR(end.pageOpacity, 1, 1e-9);

  // Closing runs from 1 down to 0, so 0.9 is 1 - 0.9 = 0.1 of the way. The page is already fading
  // while the tile's snapshot is still hidden.
  const ContainerFrame closing = containerFrame(0.9, false, true);  // x = 0.1
  EXPECT_GT(closing.pageOpacity, 0);
  EXPECT_LT(closing.pageOpacity, 1);
  EXPECT_EQ(closing.snapshotOpacity, 0);  // the tile shows again from x = 0.2 on
  const ContainerFrame closed = containerFrame(0, false, false);
  EXPECT_NEAR(closed.progress, 0, 1e-9);
  EXPECT_NEAR(closed.snapshotOpacity, 1, 1e-9);
  EXPECT_NEAR(closed.fill, 0, 1e-9);

  const Rect tile{10, 20, 100, 50};
  const Rect page{0, 0, 800, 600};
  // Both ends must be exact, without a tolerance, so that a page at rest lies precisely on the
  // navigator.
  EXPECT_EQ(lerpRect(tile, page, 0), tile);
  EXPECT_EQ(lerpRect(tile, page, 1), page);
}

// The rule is a share of the tile's area, and 60 % is just enough: at -40 a tile 100 wide has 60
// left inside, at -41 only 59. A tile without width has no area to show and fails too.
TEST(RouteMotion, SourceVisibilityForTheWayBack) {
  const Rect navigator{0, 0, 800, 600};
  EXPECT_TRUE(sourceVisibleEnough({10, 10, 100, 100}, navigator, std::nullopt));
  EXPECT_TRUE(sourceVisibleEnough({-40, 10, 100, 100}, navigator, std::nullopt));   // 60 % in
  EXPECT_FALSE(sourceVisibleEnough({-41, 10, 100, 100}, navigator, std::nullopt));  // scrolled off
  EXPECT_FALSE(sourceVisibleEnough({900, 10, 100, 100}, navigator, std::nullopt));
  EXPECT_FALSE(sourceVisibleEnough({10, 10, 0, 100}, navigator, std::nullopt));
  // The list's viewport starts at 80: a tile half under the header does not count.
  EXPECT_FALSE(sourceVisibleEnough({10, 30, 100, 100}, navigator, Rect{0, 80, 800, 520}));
  // With the viewport starting at 60 the tile, which spans 30 to 130, shows 70 of its 100 and
  // passes; starting at 80 it shows 50 and fails.
  EXPECT_TRUE(sourceVisibleEnough({10, 30, 100, 100}, navigator, Rect{0, 60, 800, 540}));
}

// Progress counts down while closing, so the first third of a closing run ends at 2/3 and the
// first third of an opening one at 1/3. Both pages move by 24, the upper one to the right and the
// lower one to the left.
TEST(RouteMotion, SharedAxisAndBranchFade) {
  const AxisFrame arriving = axisTop(0, true);
  EXPECT_DOUBLE_EQ(arriving.shift, 24);
  EXPECT_EQ(arriving.opacity, 0);
  EXPECT_NEAR(axisTop(1, true).shift, 0, 1e-9);
  EXPECT_NEAR(axisTop(1, true).opacity, 1, 1e-9);
  // Closing, the page leaves to the right in the first third of the run.
  EXPECT_NEAR(axisTop(2.0 / 3.0, false).shift, 24, 1e-9);
  EXPECT_NEAR(axisTop(2.0 / 3.0, false).opacity, 0, 1e-9);
  // The page below leaves to the left as the page above opens, and comes back as it closes.
  EXPECT_NEAR(axisBelow(1.0 / 3.0, true).shift, -24, 1e-9);
  // The ground is there during the run and gone at its end.
  EXPECT_TRUE(axisBelow(0.5, true).ground);
  EXPECT_FALSE(axisBelow(1, true).ground);
  EXPECT_NEAR(axisBelow(0, false).shift, 0, 1e-9);
  EXPECT_NEAR(axisBelow(0, false).opacity, 1, 1e-9);

  const BranchFrame start = branchFrame(0);
  EXPECT_EQ(start.fadeOut, 1);
  EXPECT_EQ(start.fadeIn, 0);
  // At one third the old branch has gone and the new one has not begun, so the handover passes
  // through a moment with neither.
  const BranchFrame third = branchFrame(1.0 / 3.0);
  EXPECT_NEAR(third.fadeOut, 0, 1e-9);  // the two never show at full opacity together
  EXPECT_NEAR(third.fadeIn, 0, 1e-9);
  EXPECT_NEAR(branchFrame(1).scaleIn, 1, 1e-9);
  EXPECT_NEAR(viewerFade(0.5), 0.5, 1e-6);
}

// An entry holds the tag, the source, the navigator and the time it was armed. It lives for less
// than 1000 ms: armed at 1000, it can be taken at 1999 and has expired at 2000.
TEST(ArmedSlot, TakenOnlyInTimeAndFromTheSameNavigator) {
  ArmedSlot slot;
  slot.arm({"/album/a", 1, 7, 1000});
  EXPECT_FALSE(slot.take("/album/b", 7, 1100));  // another tag leaves it pending
  ASSERT_TRUE(slot.pending());
  // A successful take empties the slot, so one tap cannot serve two pages.
  const auto taken = slot.take("/album/a", 7, 1999);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->source, 1);
  EXPECT_FALSE(slot.pending());

  // With the right tag, a take that comes too late or from another navigator also clears the slot.
  // Each case therefore has to arm it again.
  slot.arm({"/album/a", 1, 7, 1000});
  EXPECT_FALSE(slot.take("/album/a", 7, 2200));  // 1.2 s later
  EXPECT_FALSE(slot.pending());
  slot.arm({"/album/a", 1, 7, 1000});
  EXPECT_FALSE(slot.take("/album/a", 8, 1100));  // another navigator
  EXPECT_FALSE(slot.pending());
  slot.arm({"/album/a", 1, 7, 1000});
  slot.expire(1999);
  EXPECT_TRUE(slot.pending());
  slot.expire(2000);
  EXPECT_FALSE(slot.pending());
}

// Runs the real router and controller over fakes. The members are built in the order they are
// declared, so the clock, session and services exist before the router and shell that refer to
// them.
class ShellControllerTest : public ::testing::Test {
 protected:
  // The body runs after the router is built, so the unlock reaches it as a change of state, as it
  // would in use.
  ShellControllerTest() { session_.setState(SessionStateKind::Unlocked); }

  // Lists a branch's locations from its first page up to the one on top.
  std::vector<std::string> stack(size_t branch) const {
    std::vector<std::string> locations;
    for (const auto& page : router_.branchStack(branch))
      locations.push_back(page.location);
    return locations;
  }
  // Sends a Ctrl chord as if no text field had the keyboard, and returns whether the shell took
  // the key.
  bool ctrl(int code) { return shell_.handleRouteKey(code, Qt::ControlModifier, QString(), false); }

  testing::FakeClock clock_;
  testing::FakeShellSession session_;
  testing::FakeShellServices services_;
  Router router_{buildRouteTable(), session_, clock_};
  ShellController shell_{router_, session_, services_};
};

using Stack = std::vector<std::string>;

// Several number keys lead into the same branch: 2, 3 and 5 all open Library pages. A key restores
// what was open when the branch was last on that key's own part, and otherwise goes to the key's
// first page.
TEST_F(ShellControllerTest, NumberKeysRememberWhereEachBranchWas) {
  shell_.go("/albums");
  EXPECT_TRUE(ctrl(Qt::Key_3));
  EXPECT_EQ(router_.currentLocation(), "/calendar");
  EXPECT_TRUE(ctrl(Qt::Key_2));  // the Library branch was last on the calendar, not on an album
  EXPECT_EQ(stack(1), Stack{"/albums"});

  shell_.push("/album/a1");
  EXPECT_EQ(stack(1), (Stack{"/albums", "/album/a1"}));
  ctrl(Qt::Key_1);
  EXPECT_EQ(router_.currentLocation(), "/");
  ctrl(Qt::Key_2);  // back to the album with its stack
  EXPECT_EQ(stack(1), (Stack{"/albums", "/album/a1"}));
  EXPECT_EQ(router_.currentLocation(), "/album/a1");

  shell_.go("/files");
  ctrl(Qt::Key_1);
  ctrl(Qt::Key_5);  // the Library branch was last on the files: restored
  EXPECT_EQ(stack(1), Stack{"/files"});
  // Leaving the files for the albums within one branch is the harder case: the branch now stands
  // at "/albums", so Ctrl+5 has to replace its stack and not just show the branch.
  shell_.go("/albums");
  ctrl(Qt::Key_5);
  EXPECT_EQ(router_.currentLocation(), "/files");

  ctrl(Qt::Key_6);
  EXPECT_EQ(router_.currentLocation(), "/settings");
  shell_.push("/settings/devices");
  ctrl(Qt::Key_4);
  EXPECT_EQ(router_.currentLocation(), "/search");
  // Settings has one destination, so Ctrl+Comma returns to the page last open there and not to
  // "/settings".
  EXPECT_TRUE(ctrl(Qt::Key_Comma));
  EXPECT_EQ(router_.currentLocation(), "/settings/devices");
  EXPECT_EQ(shell_.lastLocations().at(3), "/settings/devices");
}

// Choosing the destination already on screen resets it to its first page; choosing another one
// brings that branch back as it was left.
TEST_F(ShellControllerTest, ChoosingADestination) {
  shell_.go("/people/abc");
  shell_.select(1);  // Library while on a person page of the Library branch: its first page
  EXPECT_EQ(router_.currentLocation(), "/albums");
  EXPECT_EQ(stack(1), Stack{"/albums"});

  shell_.push("/album/x");
  shell_.select(0);
  EXPECT_EQ(shell_.selectedIndex(), 0);
  shell_.select(1);  // from Photos: the Library stack comes back
  EXPECT_EQ(stack(1), (Stack{"/albums", "/album/x"}));
  EXPECT_EQ(router_.currentLocation(), "/album/x");

  // A page over the whole window covers the shell; choosing the branch on screen uncovers it.
  shell_.push("/person/p1");
  EXPECT_TRUE(shell_.covered());
  shell_.openBranch(1);
  EXPECT_FALSE(shell_.covered());
  EXPECT_EQ(router_.currentLocation(), "/album/x");

  // Unlike select, the sidebar names a location, so "/albums" drops the album that was still on
  // the Library stack.
  shell_.goFromSidebar("/search");
  EXPECT_EQ(router_.currentLocation(), "/search");
  shell_.goFromSidebar("/albums");  // always a plain go
  EXPECT_EQ(stack(1), Stack{"/albums"});
  shell_.goFromSidebar("/trash");
  EXPECT_EQ(router_.currentLocation(), "/trash");
}

// A review page is worth returning to while its review is running. With none, coming back to
// Settings lands one level up, on "/settings/cleanup".
TEST_F(ShellControllerTest, AnIdleCleanupReviewOpensTheCleanupPage) {
  shell_.go("/settings/cleanup/removed");
  shell_.select(0);
  shell_.select(3);
  EXPECT_EQ(router_.currentLocation(), "/settings/cleanup");

  shell_.go("/settings/cleanup/removed");
  // The live review carries the name at the end of the location, "removed", which is what makes
  // the page count as in use.
  services_.liveReview = "removed";
  shell_.select(0);
  shell_.select(3);
  EXPECT_EQ(router_.currentLocation(), "/settings/cleanup/removed");
}

TEST_F(ShellControllerTest, LockSyncAndSidebarKeys) {
  // Taking the key although nothing happens keeps Ctrl+L from going on to the page.
  EXPECT_TRUE(ctrl(Qt::Key_L));  // the app lock is off: handled, nothing happens
  EXPECT_EQ(session_.locks, 0);
  EXPECT_EQ(router_.currentLocation(), "/");

  session_.appLock = true;
  ctrl(Qt::Key_L);
  EXPECT_EQ(session_.locks, 1);
  EXPECT_TRUE(session_.lockedByHand);
  EXPECT_EQ(router_.currentLocation(), "/unlock");
  // Unlocking leads back to the location that was open before the lock.
  session_.setState(SessionStateKind::Unlocked);
  EXPECT_EQ(router_.currentLocation(), "/");

  ctrl(Qt::Key_R);
  EXPECT_EQ(services_.syncs, 1);
  EXPECT_FALSE(ctrl(Qt::Key_Q));

  int toggles = 0;
  QObject::connect(&shell_, &ShellController::toggleSidebarRequested, [&] { ++toggles; });
  // The sidebar toggle depends on the size passed in. A window 800 wide has no sidebar, so the key
  // is not taken there and no signal is sent; at 1000 it is.
  EXPECT_FALSE(shell_.handleShellKey(Qt::Key_B, Qt::ControlModifier, "", false, 800, 600));
  EXPECT_TRUE(shell_.handleShellKey(Qt::Key_B, Qt::ControlModifier, "", false, 1000, 600));
  EXPECT_EQ(toggles, 1);
}

TEST_F(ShellControllerTest, FocusingSearch) {
  // The request count belongs to the whole process and may already have grown in an earlier test,
  // so the checks are relative to it.
  const int before = SearchFocus::instance().requests();
  EXPECT_TRUE(shell_.handleRouteKey(Qt::Key_Slash, Qt::NoModifier, "/", false));
  EXPECT_EQ(router_.currentLocation(), "/search");
  EXPECT_EQ(SearchFocus::instance().requests(), before);  // after the search page has shown
  // The request is posted through the event loop, so it takes a few passes before it is made.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(SearchFocus::instance().requests(), before + 1);

  ctrl(Qt::Key_F);  // already on the search page: at once
  EXPECT_EQ(SearchFocus::instance().requests(), before + 2);
  EXPECT_FALSE(shell_.handleRouteKey(Qt::Key_Slash, Qt::NoModifier, "/", true));
}

// The handler is a single static slot: constructing a shell takes it, and destroying a shell
// clears it if that shell is the holder.
TEST_F(ShellControllerTest, TheNewestShellHoldsTheKeySlot) {
  EXPECT_EQ(ShellController::routeKeyHandler(), &shell_);
  {
    ShellController newer(router_, session_, services_);
    EXPECT_EQ(ShellController::routeKeyHandler(), &newer);
  }
  // The slot does not fall back to the fixture's shell, which is still alive.
  EXPECT_EQ(ShellController::routeKeyHandler(), nullptr);
  auto older = std::make_unique<ShellController>(router_, session_, services_);
  ShellController newest(router_, session_, services_);
  older.reset();  // leaves the newer shell's handler in place
  EXPECT_EQ(ShellController::routeKeyHandler(), &newest);
}

// The views get pages as variant maps. The query is decoded into the arguments and stays out of
// both the tag and the location.
TEST_F(ShellControllerTest, PagesForTheViews) {
  shell_.go("/settings/folders/compare/abc?dir=a%2Fb");
  const QVariantList root = shell_.rootPages();
  ASSERT_EQ(root.size(), 1);
  EXPECT_TRUE(root[0].toMap().value("shell").toBool());
  // The going to one deep location builds the pages below it too, so back has somewhere to lead:
  // three pages for this one, with the compare page last.
  const QVariantList settings = shell_.branchPages()[3].toList();
  ASSERT_EQ(settings.size(), 3);
  const QVariantMap top = settings[2].toMap();
  EXPECT_EQ(top.value("screen").toString(), "FolderCompareScreen");
  EXPECT_EQ(top.value("args").toMap().value("dir").toString(), "a/b");
  EXPECT_EQ(top.value("tag").toString(), "/settings/folders/compare/abc");
  EXPECT_EQ(top.value("title").toString(), "Folder compare");
  EXPECT_EQ(shell_.location(), "/settings/folders/compare/abc");

  shell_.go("/favorites");
  EXPECT_EQ(shell_.branchPages()[1].toList()[0].toMap().value("title").toString(), "Favorites");
  // The title is made from the screen's name: the "Screen" ending goes, the words are split at
  // capitals, and all but the first become lower case.
  EXPECT_EQ(screenTitle("NearDuplicatesScreen"), "Near duplicates");
}

// A page that a screen pushed itself is unknown to the router, so it is tied to the nearest router
// page below it and goes when that one goes.
TEST(PushedPages, StayWithTheRouterPageBelowThem) {
  // The flag marks such a page: p1 lies over home, and p2 over the album.
  const std::vector<StackEntry> stack{{"home"}, {"p1", true}, {"album"}, {"p2", true}};
  // The first number counts the stack entries that stay, the second the router pages that match
  // from the bottom. With the router at home alone, home and p1 stay, giving 2 and 1.
  const struct {
    std::vector<std::string> router;
    size_t kept, common;
  } cases[] = {
      {{"home", "album"}, 4, 2},         // unchanged
      {{"home", "album", "day"}, 4, 2},  // a page pushed by the router goes on top of them
      {{"home"}, 2, 1},                  // the album goes, and the page pushed over it
      {{"home", "other"}, 2, 1},         // replaced: the same
      {{"elsewhere"}, 0, 0},             // a go elsewhere takes everything
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    const StackSync sync = syncStack(stack, c.router);
    EXPECT_EQ(sync.kept, c.kept) << c.router.size();
    EXPECT_EQ(sync.common, c.common) << c.router.size();
  }
  // A page pushed on an empty navigator stays until the router's first page comes above it.
  EXPECT_EQ(syncStack({{"p", true}}, {"home"}).kept, 1u);
}

// The least a router needs to run: a session that is unlocked throughout and an onboarding mode
// that is set, so no state change interferes with the pages a case opens.
class UnlockedRouterInputs final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return SessionStateKind::Unlocked; }
  bool onboardingModeSet() const override { return true; }
};

// An import's page may sit deep in a branch (a chat review under Settings, Extras and Chats) or be a
// full-window page; either way it closes when the album it filled opens, and so does what led to it.
TEST(ImportedAlbum, ClosesThePagesThatLedToTheImport) {
  const size_t settings = destinationIndexFor("/settings");
  // The cases differ in where the import was started: deep in Settings, as Settings' own location,
  // from the albums, and over an album that is already open in the Library.
  const struct {
    std::string start;
    std::vector<std::string> pushed;
  } cases[] = {
      {"/settings", {"/settings/extras", "/settings/chats", "/settings/chats/review"}},
      {"/settings", {"/settings/extras", "/settings/takeout"}},
      {"/settings/cameras", {}},
      {"/albums", {"/settings/cameras"}},
      {"/", {"/album/other"}},
  };
  for (const auto& c : cases) {
    // A new router for each case, so no branch remembers pages from the one before.
    testing::FakeClock clock;
    UnlockedRouterInputs inputs;
    Router router(buildRouteTable(), inputs, clock);
    router.go(c.start);
    for (const auto& location : c.pushed)
      router.push(location);
    openImportedAlbum(router, "a1");
    EXPECT_EQ(router.currentLocation(), "/album/a1") << c.start;
    // At most one and not exactly one, since a case that starts at "/" need not have opened
    // Settings at all.
    EXPECT_LE(router.branchStack(settings).size(), 1u) << c.start << ": a page stayed above Settings";
    EXPECT_EQ(router.rootStack().size(), 1u) << c.start;
    // Going back once from the album must reach "/albums". In the last case that also shows that
    // "/album/other" is no longer below it.
    ASSERT_TRUE(router.pop()) << c.start;
    EXPECT_EQ(router.currentLocation(), "/albums") << c.start;
  }
}

}  // namespace
}  // namespace ombrel
