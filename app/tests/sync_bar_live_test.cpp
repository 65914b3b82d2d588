// The sync's line in the running app's status bar: a real session, the root's wiring (which keeps the sync
// service running), the upload screens' bar and the window with its shell.
#include "features/upload/screens/upload_screen_wiring.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <stdexcept>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/screens/upload_status_bar.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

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
  SyncBarLive() { await(device_.session().create(testing::memoryHome(), kPassphrase)); }
  ~SyncBarLive() override {
    features_.reset();
    OmbrelRoot::instance().uninstall();
  }

  void start(std::vector<ProviderOverride> extra) {
    device_.extraOverrides = rootOverrides(&channels_);
    device_.extraOverrides.push_back(syncTimersProvider.overrideWithValue(&timers_));
    device_.extraOverrides.push_back(syncLifecycleProvider.overrideWithValue(&lifecycle_));
    for (auto& each : extra)
      device_.extraOverrides.push_back(std::move(each));
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    features_ = std::make_unique<FeatureWiring>(device_.container(), &channels_);
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
    ASSERT_TRUE(spinUntil([&] { return features_->uploads().bar() != nullptr; }));
  }

  QQuickItem* bar() {
    return window_ ? testing::findItem(window_, QStringLiteral("uploadStatusBar")) : nullptr;
  }

  testing::FakeUiTimers timers_;
  InFront lifecycle_;
  ChannelRegistry channels_;
  testing::Device device_;
  testing::UiHarness ui_;
  std::unique_ptr<FeatureWiring> features_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(SyncBarLive, ALibraryThatNeverLoadedShowsItsLineInTheErrorColour) {
  start({trashPurgerProvider.overrideWithValue(std::make_shared<FailingPurge>())});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(spinUntil([&] {
    return features_->uploads().bar()->text() == QStringLiteral("Could not load your library");
  })) << features_->uploads().bar()->text().toStdString();
  EXPECT_TRUE(features_->uploads().bar()->textIsError());
  ASSERT_TRUE(spinUntil([&] { return bar() && bar()->height() > 0; }));
  ui_.settle();
  const QString problems =
      testing::screenshotsInBothPalettes(ui_, QStringLiteral("shell-sync-bar-unreachable"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(SyncBarLive, AWorkingLibraryLeavesTheBarEmpty) {
  start({});
  if (HasFatalFailure()) return;
  auto service = device_.container().read(syncServiceProvider);
  ASSERT_TRUE(spinUntil([&] { return service->status().finishedARound; }));
  EXPECT_FALSE(service->status().lastError);
  ui_.settle();
  EXPECT_TRUE(features_->uploads().bar()->empty());
}

}  // namespace
}  // namespace ombrel
