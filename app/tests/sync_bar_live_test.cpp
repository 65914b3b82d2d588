// The sync's line in the running app's status bar: a real session, the root's wiring (which keeps the sync
// service running), the upload screens' bar and the window with its shell.
#include "features/upload/screens/upload_screen_wiring.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <stdexcept>

#include "app/tests/live_app.h"
#include "app/wiring/feature_wiring.h"
#include "core/log/log.h"
#include "core/session/tests/session_fixture.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/screens/upload_status_bar.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

// Runs the whole app with a controllable sync and checks what the status bar says about it. The
// fixture replaces the sync's timers and its view of the app lifecycle, then starts the live app
// and waits for the bar's model. One test makes the purge throw and expects an error line, the
// other lets a round finish and expects an empty bar. Both must call start() before they touch the
// bar.
class InFront final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return AppLifecycleState::resumed; }
};

// A purge that fails half way through a round, after the pull and the push.
class FailingPurge final : public TrashPurger {
 public:
  int64_t purgeExpired() override { throw std::runtime_error("purge of /home/someone/Private.jpg"); }
};

class SyncBarLive : public ::testing::Test {
 protected:
  // The asserts here return only from this helper, so each test checks HasFatalFailure() before it
  // goes on.
  void start(std::vector<ProviderOverride> extra) {
    testing::LiveApp::Options options;
    options.overrides = {syncTimersProvider.overrideWithValue(&timers_),
                         syncLifecycleProvider.overrideWithValue(&lifecycle_)};
    for (auto& each : extra)
      options.overrides.push_back(std::move(each));
    ASSERT_NO_FATAL_FAILURE(app_.start(std::move(options)));
    window_ = app_.window();
    // The tests dereference the bar's model without a null check, so it has to exist before this
    // returns.
    ASSERT_TRUE(spinUntil([&] { return features().uploads().bar() != nullptr; }));
  }

  // The drawn item, null until the window holds it; features().uploads().bar() is the model behind
  // it.
  QQuickItem* bar() {
    return window_ ? testing::findItem(window_, QStringLiteral("uploadStatusBar")) : nullptr;
  }
  FeatureWiring& features() { return app_.features(); }

  // The overrides keep pointers to timers_ and lifecycle_, so both are declared before app_ and
  // outlive it.
  testing::FakeUiTimers timers_;
  InFront lifecycle_;
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(SyncBarLive, ALibraryThatNeverLoadedShowsItsLineInTheErrorColour) {
  start({trashPurgerProvider.overrideWithValue(std::make_shared<FailingPurge>())});
  if (HasFatalFailure()) return;
  // The whole text must match, so the path in the exception's message cannot be part of the line.
  ASSERT_TRUE(spinUntil([&] {
    return features().uploads().bar()->text() == QStringLiteral("Could not load your library");
  })) << features().uploads().bar()->text().toStdString();
  EXPECT_TRUE(features().uploads().bar()->textIsError());
  ASSERT_TRUE(spinUntil([&] { return bar() && bar()->height() > 0; }));
  ui_.settle();
  // Beside the sync status screens' own pictures.
  const QString problems = testing::screenshotsInBothPalettesIn(
      QStringLiteral(OMBREL_SOURCE_DIR "/features/sync/status/tests/screenshots"), ui_,
      QStringLiteral("shell-sync-bar-unreachable"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(SyncBarLive, AWorkingLibraryLeavesTheBarEmpty) {
  start({});
  if (HasFatalFailure()) return;
  auto service = app_.container().read(syncServiceProvider);
  // The bar could also be empty before the sync has run, so a finished round is awaited first.
  ASSERT_TRUE(spinUntil([&] { return service->status().finishedARound; }));
  const auto error = service->status().lastError;
  EXPECT_FALSE(error) << error.value_or("") << "\n" << Log::buffer().text();
  ui_.settle();
  EXPECT_TRUE(features().uploads().bar()->empty());
}

}  // namespace
}  // namespace ombrel
