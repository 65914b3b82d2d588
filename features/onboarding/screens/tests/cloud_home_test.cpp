#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QTest>
#include <QTimer>

#include "core/tests/core_test_support.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"
#include "features/onboarding/screens/cloud_home_model.h"
#include "features/onboarding/screens/tests/onboarding_rig.h"
#include "testing/src/dropbox_stand_in.h"

namespace ombrel::testing {
namespace {

// The rig's device with no store yet, Dropbox's API on loopback, and a browser sign-in that answers as told.
struct CloudHomeRig {
  OnboardingRig rig;
  DropboxStandIn dropbox;
  std::function<QCoro::Task<SignedIn>(storage::AbortSignal)> signIn;

  explicit CloudHomeRig(OnboardingMode mode) {
    rig.device.start();
    rig.draft().clear();
    rig.draft().setMode(mode);
    // Answers at once. The refresh token is read when the sign-in runs, not when the rig is built,
    // so a token renewed by an earlier putObject() is picked up.
    signIn = [this](storage::AbortSignal) -> QCoro::Task<SignedIn> {
      co_return SignedIn{CloudProvider::dropbox, dropbox.tokens().options().clientId,
                         dropbox.tokens().currentRefreshToken(), "dbid:standin-account"};
    };
  }

  std::shared_ptr<storage::DropboxObjectStore> open(const Json& config,
                                                    storage::OAuthSession::RefreshTokenCallback onToken) {
    storage::DropboxObjectStore::Options options;
    options.apiBase = dropbox.apiBase();
    options.contentBase = dropbox.apiBase();
    options.tokenEndpoint = dropbox.tokenUrl();
    return std::make_shared<storage::DropboxObjectStore>(storage::DropboxConfig::fromJson(config),
                                                         std::move(onToken), options);
  }

  OnboardingServices services() {
    OnboardingServices services = rig.services();
    // Looks up the signIn member at call time, so replacing it later still takes effect. This hook
    // and the next hold `this`: the rig has to outlive the models built from these services.
    services.signIn = [this](CloudProvider, storage::AbortSignal signal) { return signIn(signal); };
    services.openStore = [this](StoreKind, const Json& config, RefreshTokenCallback onToken) {
      return std::static_pointer_cast<storage::ObjectStore>(open(config, std::move(onToken)));
    };
    return services;
  }

  void putObject(const std::string& key) {
    auto store = open(
        storage::DropboxConfig(dropbox.tokens().options().clientId, dropbox.tokens().currentRefreshToken())
            .toJson(),
        nullptr);
    store->put(key, asBytes("x"));
    store->close();
  }
};

TEST(CloudHome, SignsInLooksIntoTheAppFolderAndKeepsTheNewestRefreshToken) {
  CloudHomeRig c(OnboardingMode::create);
  c.putObject("probe/left-over");  // the app's own test files do not count
  CloudHomeModel home(c.services());
  EXPECT_EQ(home.steps().at(1).toStdString(),
            "Allow Ombrel there. It asks for a folder of its own, nothing more.");
  await(home.run());
  EXPECT_EQ(home.errorText().toStdString(), "");
  EXPECT_FALSE(home.busy());
  EXPECT_EQ(c.rig.lastWent(), "push /onboarding/passphrase");
  const auto stored = c.rig.draftState().homeStore;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kind(), StoreKind::dropbox);
  EXPECT_EQ(stored->name(), "Dropbox");
  const auto config = storage::DropboxConfig::fromJson(stored->config());
  // The stand-in hands out a new refresh token with every renewal: the stored one is the newest.
  EXPECT_EQ(config.refreshToken(), c.dropbox.tokens().currentRefreshToken());
  EXPECT_EQ(config.accountId(), "dbid:standin-account");
  EXPECT_EQ(c.rig.draftState().optionSlug, "dropbox");
}

// What counts as a wrong folder depends on the mode: creating refuses one with foreign files,
// joining refuses an empty one. Either way no home may reach the draft.
TEST(CloudHome, AFolderThatCannotBeTheHomeSaysWhy) {
  {
    CloudHomeRig c(OnboardingMode::create);
    c.putObject("photos/holiday.jpg");
    CloudHomeModel home(c.services());
    await(home.run());
    EXPECT_EQ(home.errorText().toStdString(),
              "This Dropbox folder holds other files and no library. Use an empty one.");
    EXPECT_FALSE(c.rig.draftState().homeStore);
    EXPECT_TRUE(c.rig.went.empty());
  }
  {
    CloudHomeRig c(OnboardingMode::join);
    CloudHomeModel home(c.services());
    EXPECT_EQ(home.intro().toStdString(),
              "The library lives in an app folder of your first device's Dropbox.");
    await(home.run());
    EXPECT_EQ(home.errorText().toStdString(),
              "No library found in this Dropbox folder. Check that it is the one your first device uses.");
    EXPECT_FALSE(c.rig.draftState().homeStore);
  }
}

TEST(CloudHome, SignInFailuresShowTheirTextAndACancelShowsNothing) {
  struct Case {
    SignInProblem problem;
    std::string shown;
  };
  const Case cases[] = {
      {SignInProblem::cancelled, ""},
      {SignInProblem::denied, "The sign-in was declined."},
      {SignInProblem::portInUse,
       "Another program uses port 47815, which the sign-in needs. Close it and try again."},
      {SignInProblem::notConfigured, "This build cannot sign in there yet."},
  };
  for (const Case& k : cases) {
    CloudHomeRig c(OnboardingMode::create);
    c.signIn = [problem = k.problem](storage::AbortSignal) -> QCoro::Task<SignedIn> {
      throw SignInFailure(problem);
      // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
      // the call itself instead of being kept in the task and thrown where the task is awaited.
      co_return SignedIn{};
    };
    CloudHomeModel home(c.services());
    await(home.run());
    EXPECT_EQ(home.errorText().toStdString(), k.shown) << toString(k.problem);
    // Both flags have to fall after a failure too, or the screen would go on waiting.
    EXPECT_FALSE(home.busy());
    EXPECT_FALSE(home.signingIn());
    EXPECT_FALSE(c.rig.draftState().homeStore);
  }
}

TEST(CloudHome, CancelAndLeavingAbortTheRunningSignIn) {
  CloudHomeRig c(OnboardingMode::create);
  std::vector<storage::AbortSignal> seen;
  // A browser that never answers: the task ends only once its signal is aborted, which it looks at
  // every 5 ms. The first sleep suspends it, so the caller gets control back while the sign-in is
  // still open.
  c.signIn = [&seen](storage::AbortSignal signal) -> QCoro::Task<SignedIn> {
    seen.push_back(signal);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    while (!signal.aborted())
      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    throw SignInFailure(SignInProblem::cancelled);
  };
  {
    CloudHomeModel home(c.services());
    // Not awaited, so that the next lines see the sign-in under way.
    home.signIn();
    EXPECT_TRUE(home.signingIn());
    EXPECT_EQ(home.busyText().toStdString(),
              "Waiting for the browser. Finish the sign-in there, then come back here.");
    home.cancelSignIn();
    // The abort is noticed at the next poll, so the event loop has to turn before the flag falls.
    QTRY_VERIFY(!home.signingIn());
    EXPECT_EQ(home.errorText().toStdString(), "");
  }
  {
    auto home = std::make_unique<CloudHomeModel>(c.services());
    home->signIn();
    home.reset();  // the screen goes while the browser is out
    // Both blocks share `seen`, so the second screen's signal is entry 1. The size is asserted
    // first because the index below relies on it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].aborted());
  }
  // Longer than one 5 ms poll, so the coroutine can see the abort and end while the rig still
  // exists.
  QTest::qWait(20);  // the last sign-in ends without a screen to report to
  EXPECT_FALSE(c.rig.draftState().homeStore);
}

}  // namespace
}  // namespace ombrel::testing
