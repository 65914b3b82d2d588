/*
 * Drives a real router over the full route table with faked session inputs and a fake clock. Tests
 * change the inputs or navigate, then read back the pages that stand, the stacks of single
 * branches and the current location. Input changes reach the router through the changed signal,
 * after which it runs its redirect again. Together they fix how go, push, pop and goBranch treat
 * the root navigator, the shell and the kept branch stacks.
 */
#include "core/router/router.h"

#include <gtest/gtest.h>

#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

// Each setter stores its value before it emits, because the router reads the inputs back while the
// signal is being delivered. The signal fires even when the value is the same as before.
class FakeRouterInputs final : public RouterInputs {
 public:
  std::optional<SessionStateKind> session() const override { return session_; }
  bool onboardingModeSet() const override { return modeSet_; }

  void setSession(std::optional<SessionStateKind> session) {
    session_ = session;
    Q_EMIT changed();
  }
  void setModeSet(bool set) {
    modeSet_ = set;
    Q_EMIT changed();
  }

 private:
  // Empty at first, so a new router starts on "/splash" until a test sets a state.
  std::optional<SessionStateKind> session_;
  bool modeSet_ = false;
};

class RouterTest : public ::testing::Test {
 protected:
  // Names the screens from the outermost to the top one. The shell does not appear; the pages of
  // its showing branch stand in its place.
  std::vector<std::string> screens() const {
    std::vector<std::string> names;
    for (const RouterPage* page : router_.currentPages())
      names.push_back(page->screen.name);
    return names;
  }

  // Reads a branch's own stack whether or not it is showing, which is how tests see what a hidden
  // branch kept.
  std::vector<std::string> branchLocations(size_t index) const {
    std::vector<std::string> locations;
    for (const RouterPage& page : router_.branchStack(index))
      locations.push_back(page.location);
    return locations;
  }

  void unlock() { inputs_.setSession(SessionStateKind::Unlocked); }

  // The router holds references to the clock and the inputs, so both must be declared before it:
  // members are built in this order and destroyed in reverse.
  testing::FakeClock clock_;
  FakeRouterInputs inputs_;
  Router router_{buildRouteTable(), inputs_, clock_};
};

using Names = std::vector<std::string>;

TEST_F(RouterTest, StartsOnTheSplashAndFollowsTheSession) {
  EXPECT_EQ(router_.currentLocation(), "/splash");
  // Without a session state even a valid location is turned back to the splash.
  router_.go("/albums");
  EXPECT_EQ(router_.currentLocation(), "/splash");

  inputs_.setSession(SessionStateKind::NeedsSetup);
  EXPECT_EQ(router_.currentLocation(), "/onboarding");
  router_.go("/onboarding/join");
  EXPECT_EQ(router_.currentLocation(), "/onboarding/join");
  EXPECT_EQ(screens(), (Names{"WelcomeScreen", "JoinScreen"}));
  router_.go("/unlock");
  EXPECT_EQ(router_.currentLocation(), "/onboarding");
  router_.go("/");
  EXPECT_EQ(router_.currentLocation(), "/onboarding");

  inputs_.setSession(SessionStateKind::Locked);
  EXPECT_EQ(router_.currentLocation(), "/unlock");
  unlock();
  EXPECT_EQ(router_.currentLocation(), "/");
  EXPECT_EQ(screens(), (Names{"TimelineScreen"}));
  EXPECT_TRUE(router_.hasShell());
}

TEST_F(RouterTest, UnlockingLandsOnPhotosNotOnTheLocationLeft) {
  unlock();
  router_.go("/albums");
  router_.push("/album/a1");
  // Locking redirects to "/unlock", a page outside the shell, so the shell goes and the branch
  // stacks with it.
  inputs_.setSession(SessionStateKind::Locked);
  router_.go("/settings/devices");
  EXPECT_EQ(router_.currentLocation(), "/unlock");
  EXPECT_FALSE(router_.hasShell());

  unlock();
  EXPECT_EQ(router_.currentLocation(), "/");
  // The shell left with the lock, and with it what the branches kept.
  router_.goBranch(1);
  // Branch 1 starts over at its root; "/album/a1" from before the lock is gone.
  EXPECT_EQ(branchLocations(1), (Names{"/albums"}));
}

TEST_F(RouterTest, AnOpenOnboardingDraftKeepsAnUnlockedSessionOnItsPages) {
  inputs_.setSession(SessionStateKind::NeedsSetup);
  inputs_.setModeSet(true);
  router_.go("/onboarding/recovery");
  unlock();
  EXPECT_EQ(router_.currentLocation(), "/onboarding/recovery");
  // Clearing the mode is itself an input change, so the redirect runs again and now sends the
  // unlocked session to "/".
  inputs_.setModeSet(false);
  EXPECT_EQ(router_.currentLocation(), "/");
}

TEST_F(RouterTest, APushTheSessionTurnsAwayReplacesTheNavigation) {
  unlock();
  router_.go("/settings");
  router_.push("/settings/devices");
  // An unlocked session may not stand on "/splash", so the redirect answers "/". A redirected push
  // acts like go: the settings pages are dropped and nothing is left to pop.
  router_.push("/splash");
  EXPECT_EQ(router_.currentLocation(), "/");
  EXPECT_EQ(screens(), (Names{"TimelineScreen"}));
  EXPECT_FALSE(router_.canPop());
}

TEST_F(RouterTest, GoingBuildsTheStackOfTheLocationsRoutes) {
  unlock();
  router_.go("/settings/cleanup/check");
  EXPECT_EQ(router_.currentBranch(), 3u);
  EXPECT_EQ(screens(), (Names{"SettingsScreen", "CleanupScreen", "CheckFilesScreen"}));
  EXPECT_EQ(branchLocations(3), (Names{"/settings", "/settings/cleanup", "/settings/cleanup/check"}));

  // "/people/abc" is a flat route, so go shows it without the people list below, and its faces
  // page needs a push to lie above it. The nested "/person/abc/faces" gets both pages from a
  // single go.
  router_.go("/people/abc");
  EXPECT_EQ(router_.currentBranch(), 1u);
  EXPECT_EQ(screens(), (Names{"PersonScreen"}));
  router_.push("/people/abc/faces");
  EXPECT_EQ(screens(), (Names{"PersonScreen", "FacesScreen"}));

  router_.go("/person/abc/faces");
  EXPECT_FALSE(router_.hasShell());
  EXPECT_EQ(screens(), (Names{"PersonScreen", "FacesScreen"}));
  EXPECT_EQ(router_.rootStack().size(), 2u);

  router_.go("/settings/folders/compare/abc?dir=a%2Fb");
  // The page's location keeps the query, while matchedLocation below holds just the path.
  EXPECT_EQ(router_.currentLocation(), "/settings/folders/compare/abc?dir=a%2Fb");
  const RouterPage* top = router_.currentPages().back();
  EXPECT_EQ(top->state.matchedLocation, "/settings/folders/compare/abc");
  EXPECT_EQ(top->state.pattern, "/settings/folders/compare/:id");
  EXPECT_EQ(top->state.pathParameters, (std::map<std::string, std::string>{{"id", "abc"}}));
  EXPECT_EQ(std::get<std::string>(top->screen.args.at("dir")), "a/b");
}

TEST_F(RouterTest, RootRoutesOfTheSettingsBranchLieAboveTheShell) {
  unlock();
  router_.push("/settings/recovery-key", std::string("word list"));
  ASSERT_EQ(router_.rootStack().size(), 2u);
  EXPECT_TRUE(router_.rootStack()[0].shell);
  const RouterPage& page = router_.rootStack()[1].page;
  EXPECT_EQ(page.screen.name, "RecoveryKeyScreen");
  // The cast throws if the extra was lost or changed its type on the way, which fails the test.
  EXPECT_EQ(std::any_cast<std::string>(page.state.extra), "word list");

  // One go fills two navigators: the settings page goes into branch 3 and the passphrase page on
  // the root above the shell. Popping therefore uncovers "/settings".
  router_.go("/settings/change-passphrase");
  EXPECT_EQ(screens(), (Names{"SettingsScreen", "ChangePassphraseScreen"}));
  EXPECT_EQ(router_.branchStack(3).size(), 1u);
  EXPECT_TRUE(router_.pop());
  EXPECT_EQ(router_.currentLocation(), "/settings");
}

TEST_F(RouterTest, FadePagesOpenOverTheShellWithTheirExtra) {
  unlock();
  router_.push("/viewer", 42);
  const RouterPage* top = router_.currentPages().back();
  EXPECT_EQ(top->screen.name, "ViewerScreen");
  EXPECT_EQ(top->kind, PageKind::Fade);
  EXPECT_EQ(std::any_cast<int>(top->state.extra), 42);
  EXPECT_TRUE(router_.canPop());
  EXPECT_TRUE(router_.pop());
  EXPECT_EQ(router_.currentLocation(), "/");
  EXPECT_FALSE(router_.canPop());
  // The last page stays; pop reports false instead of leaving the navigation empty.
  EXPECT_FALSE(router_.pop());
}

TEST_F(RouterTest, PushingABranchPageClosesFullWindowPagesAndStartsANewBranchAtItsRoot) {
  unlock();
  router_.push("/viewer", 1);
  // The album belongs inside the shell, so the viewer above the shell has to close or it would
  // cover the new page. Branch 1 has no stack yet and gets "/albums" first, which gives the pop a
  // page to return to.
  router_.push("/album/a1");
  EXPECT_EQ(router_.rootStack().size(), 1u);
  EXPECT_EQ(router_.currentBranch(), 1u);
  EXPECT_EQ(screens(), (Names{"AlbumsScreen", "AlbumScreen"}));
  // A search from the end limited to position 0 is a prefix test. A pushed page's key is its
  // location, "-p" and a further part the test leaves open.
  EXPECT_EQ(router_.currentPages().back()->state.pageKey.rfind("/album/a1-p", 0), 0u);

  router_.go("/person/p1");
  // With no shell standing, the push lays one above the person page. "/albums" is the branch's
  // root itself, so it is not put in twice. Popping it empties the branch, and the shell closes
  // with it.
  router_.push("/albums");
  EXPECT_EQ(screens(), (Names{"PersonScreen", "AlbumsScreen"}));
  EXPECT_TRUE(router_.pop());
  EXPECT_EQ(screens(), (Names{"PersonScreen"}));
  EXPECT_FALSE(router_.hasShell());
}

TEST_F(RouterTest, BranchesKeepTheirStacks) {
  unlock();
  router_.goBranch(1);
  EXPECT_EQ(router_.currentLocation(), "/albums");
  router_.push("/album/a1");
  router_.push("/album/a2");
  router_.goBranch(3);
  router_.push("/settings/devices");
  router_.goBranch(0);
  EXPECT_EQ(router_.currentLocation(), "/");

  router_.goBranch(1);
  EXPECT_EQ(router_.currentLocation(), "/album/a2");
  EXPECT_EQ(branchLocations(1), (Names{"/albums", "/album/a1", "/album/a2"}));
  EXPECT_TRUE(router_.pop());
  EXPECT_EQ(router_.currentLocation(), "/album/a1");
  router_.goBranch(3);
  EXPECT_EQ(router_.currentLocation(), "/settings/devices");

  // Going to a location rebuilds only that location's branch.
  router_.go("/calendar");
  EXPECT_EQ(branchLocations(1), (Names{"/calendar"}));
  EXPECT_EQ(branchLocations(3), (Names{"/settings", "/settings/devices"}));

  // Asking for the initial location discards the kept stack, so "/settings/devices" goes.
  router_.goBranch(3, true);
  EXPECT_EQ(branchLocations(3), (Names{"/settings"}));
  // There are four branches, so index 7 names none and the call changes nothing.
  router_.goBranch(7);
  EXPECT_EQ(router_.currentLocation(), "/settings");
}

TEST_F(RouterTest, PagesOpenedFromAnywhereGoBackToWhereTheyWereOpened) {
  struct Case {
    const char* start;
    std::vector<const char*> pushes;
    const char* page;
  };
  // The pushed pages belong to branch 3 by their routes, yet they must open on whichever branch is
  // showing, so that going back returns to the page they were opened from.
  const std::vector<Case> cases{
      {"/", {}, "/diagnostics/uploads"},
      {"/", {"/uploads"}, "/diagnostics/uploads"},
      {"/albums", {"/album/a1"}, "/diagnostics/uploads"},
      {"/settings", {"/settings/folders"}, "/diagnostics/uploads"},
      {"/search", {}, "/uploads"},
      {"/", {"/viewer"}, "/diagnostics/log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " then " + c.page);
    unlock();
    router_.go(c.start);
    // The extra 1 is there for "/viewer", which would otherwise open as the not-found page.
    for (const char* push : c.pushes)
      router_.push(push, 1);
    const size_t branch = router_.currentBranch();
    // A full-window page above the shell closes; the branch's own page stays below.
    const std::string below = router_.branchStack(branch).back().location;
    router_.push(c.page);
    EXPECT_EQ(router_.currentLocation(), c.page);
    EXPECT_TRUE(router_.canPop());
    EXPECT_TRUE(router_.pop());
    EXPECT_EQ(router_.currentLocation(), below);
    EXPECT_EQ(router_.currentBranch(), branch);
  }
  // A page of another branch still opens in its branch, above that branch's own page.
  router_.goBranch(3, true);
  // Branch 3 was reset to its root just before and is kept while "/" shows, so the pushed page has
  // "/settings" alone below it.
  router_.go("/");
  router_.push("/settings/folders");
  EXPECT_EQ(router_.currentBranch(), 3u);
  EXPECT_TRUE(router_.pop());
  EXPECT_EQ(router_.currentLocation(), "/settings");
  // Without a shell there is no branch to stand on: the page opens in its own, over its root.
  router_.go("/person/p1");
  router_.push("/diagnostics/uploads");
  EXPECT_EQ(branchLocations(3), (Names{"/settings", "/diagnostics/uploads"}));
}

TEST_F(RouterTest, ABranchKeptWhileTheSessionLocksIsNotRestoredPastTheRedirect) {
  unlock();
  router_.goBranch(2);
  router_.goBranch(0);
  inputs_.setSession(SessionStateKind::Locked);
  // Switching branches goes through the redirect as well, so a locked session stays on "/unlock".
  router_.goBranch(2);
  EXPECT_EQ(router_.currentLocation(), "/unlock");
}

TEST_F(RouterTest, MalformedAndUnknownLocationsShowTheNotFoundPage) {
  unlock();
  router_.go("/albums");
  for (const char* text : {"albums", "/albums/", "/album/%zz", "/nowhere", "/album/a\x01", "/albums#x"}) {
    SCOPED_TRACE(text);
    router_.push(text);
    EXPECT_EQ(screens().back(), kNotFoundScreen);
    // The not-found page keeps the text as it was given, even when it does not parse as a
    // location.
    EXPECT_EQ(router_.currentLocation(), text);
    EXPECT_TRUE(router_.pop());
    EXPECT_EQ(router_.currentLocation(), "/albums");

    // Push lays the not-found page above "/albums", while go leaves it as the only page.
    router_.go(text);
    EXPECT_EQ(screens(), (Names{kNotFoundScreen}));
    router_.go("/albums");
  }
}

TEST_F(RouterTest, RoutesThatNeedTheirExtraShowTheNotFoundPageWithout) {
  unlock();
  for (const char* text : {"/viewer", "/burst", "/tags/photos", "/settings/recovery-key"}) {
    SCOPED_TRACE(text);
    // go has no way to pass an extra, so these routes open through push alone, and there too the
    // extra must be given.
    router_.go(text);
    EXPECT_EQ(screens(), (Names{kNotFoundScreen}));
    router_.go("/");
    router_.push(text);
    EXPECT_EQ(screens().back(), kNotFoundScreen);
  }
  router_.push("/tags/photos", std::string("tag"));
  EXPECT_EQ(screens().back(), "TagPhotosScreen");
}

TEST_F(RouterTest, TellsListenersOfEveryChange) {
  int changes = 0;
  // Connected after the router was built, so its first navigation is not counted. The four changes
  // below are the unlock, the push, the pop that closes a page and the branch switch.
  QObject::connect(&router_, &Router::changed, [&] { ++changes; });
  unlock();
  router_.push("/album/a1");
  EXPECT_TRUE(router_.pop());
  EXPECT_FALSE(router_.pop());  // nothing closed, nothing to tell
  router_.goBranch(2);
  EXPECT_EQ(changes, 4);
  // The inputs do signal, but "/search" may stay for an unlocked session, so the router has
  // nothing to pass on.
  inputs_.setModeSet(true);  // nothing to redirect
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace ombrel
