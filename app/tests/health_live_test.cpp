// The bucket check in the running app: the activity page shows its section, "Check now" reads the
// library's bucket and the section tells the result. The settings page opens the activity view as the
// status bar does.
#include "features/upload/screens/upload_screen_wiring.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "features/background/health/health_result.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/upload/screens/upload_details.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::spinUntil;

class HealthInFront final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return AppLifecycleState::resumed; }
};

// The first shown item of that name (the side sheet keeps a hidden copy of the activity view).
QQuickItem* findHealthItem(QQuickItem* item, const QString& name) {
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findHealthItem(child, name)) return found;
  return nullptr;
}

class HealthLive : public ::testing::Test {
 protected:
  void start() {
    ASSERT_NO_FATAL_FAILURE(app_.start({.overrides = {syncTimersProvider.overrideWithValue(&timers_),
                                                      syncLifecycleProvider.overrideWithValue(&lifecycle_)},
                                        .width = 800,
                                        .height = 640}));
    window_ = app_.window();
  }
  QQuickItem* item(const char* name) {
    return findHealthItem(window_->contentItem(), QString::fromLatin1(name));
  }
  QString statusText() {
    auto* status = item("healthStatus");
    return status ? status->property("text").toString() : QString();
  }

  testing::FakeUiTimers timers_;
  HealthInFront lifecycle_;
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(HealthLive, TheActivityPageChecksTheBucketWhenAsked) {
  start();
  if (HasFatalFailure()) return;
  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/uploads"; }));
  ASSERT_TRUE(spinUntil([&] { return statusText() == QStringLiteral("Not checked yet"); }))
      << statusText().toStdString();
  ASSERT_NE(item("healthDetails"), nullptr);

  auto* checkNow = item("healthCheckNow");
  ASSERT_NE(checkNow, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(checkNow, "clicked"));
  ASSERT_TRUE(
      spinUntil([&] { return statusText() == QStringLiteral("Last checked just now, all fine"); }, 60'000))
      << statusText().toStdString();
  auto db = app_.db();
  const auto stored = background::healthResultFromJson(sync::db::getKv(*db, background::kHealthResultKey));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isFine());
  EXPECT_FALSE(stored->background);

  // The start-up round shows on the same page: the pictures wait for its end, whenever that comes.
  auto sync = app_.container().read(syncServiceProvider);
  ASSERT_TRUE(spinUntil([&] { return sync->status().lastSuccessMs && !sync->status().activity; }, 60'000));
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui_.settle();
    // Beside the activity page's own pictures.
    const QString problem = testing::compareWithReferenceIn(
        QStringLiteral(OMBREL_SOURCE_DIR "/features/background/screens/tests/screenshots"), ui_.grab(),
        QStringLiteral("activity_health") + (dark ? "-dark" : "-light"));
    if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
  }
  Theme::instance().setDark(false);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // Locked, the section goes.
  await(app_.device().session().lock(true));
  EXPECT_TRUE(spinUntil([&] { return item("healthDetails") == nullptr; }));
}

TEST_F(HealthLive, AProblemFoundPutsADotOnSettingsAndTheSectionTellsIt) {
  background::HealthResult found;
  found.checkedMs = SystemClock::instance().nowMs() - 3'600'000;
  found.findings = {{background::HealthFault::thumbnailMissing, 2, 48, {}}};
  app_.db()->putKv(background::kHealthResultKey, background::encodeHealthResult(found));
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().shell()->settingsNeedAttention(); }));
  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(spinUntil([&] { return statusText() == QStringLiteral("Last checked 1 h ago"); }))
      << statusText().toStdString();
  EXPECT_NE(item("healthFindings"), nullptr);
  await(app_.device().session().lock(true));
  EXPECT_TRUE(spinUntil([&] { return !AppRoot::instance().shell()->settingsNeedAttention(); }));
}

TEST_F(HealthLive, TheSettingsPageChecksFromItsRowAndOpensTheDetailsAfterAResult) {
  start();
  if (HasFatalFailure()) return;
  auto* router = AppRoot::instance().router();
  // Opened over Photos, the failed uploads page has its back arrow, and Escape goes back to Photos.
  AppRoot::instance().shell()->push(QStringLiteral("/diagnostics/uploads"));
  ASSERT_TRUE(spinUntil([&] { return item("failedUploadsBack") != nullptr; }));
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return router->currentLocation() == "/"; })) << router->currentLocation();
  EXPECT_EQ(item("placeholder"), nullptr);
  // Escape on the failed uploads page goes back to the settings page.
  AppRoot::instance().shell()->go(QStringLiteral("/settings"));
  ASSERT_TRUE(spinUntil([&] { return item("settingsScreen") != nullptr; }));
  AppRoot::instance().shell()->push(QStringLiteral("/diagnostics/uploads"));
  ASSERT_TRUE(spinUntil([&] { return item("failedUploadsScreen") != nullptr; }));
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return router->currentLocation() == "/settings"; }))
      << router->currentLocation();
  ASSERT_TRUE(spinUntil([&] { return item("settingsScreen") != nullptr; }));
  EXPECT_EQ(item("placeholder"), nullptr);

  // No host answers the window settings here: keep-running reads on and does not move.
  ASSERT_TRUE(spinUntil([&] { return item("keepRunningRow") != nullptr; }));
  EXPECT_EQ(item("keepRunningRow")->property("switchValue").toBool(), true);
  EXPECT_TRUE(item("keepRunningRow")->property("switchAction").isNull());

  // Without a result the row checks; with one it opens the details.
  ASSERT_TRUE(spinUntil([&] { return item("healthRow-fine") != nullptr; }));
  ASSERT_TRUE(spinUntil([&] {
    return item("healthRow-fine")->property("value").toString() == QStringLiteral("Not checked yet");
  }));
  ASSERT_TRUE(QMetaObject::invokeMethod(item("healthRow-fine"), "clicked"));
  ASSERT_TRUE(spinUntil(
      [&] {
        auto* row = item("healthRow-fine");
        return row && row->property("value").toString() == QStringLiteral("All fine");
      },
      60'000));
  EXPECT_EQ(router->currentLocation(), "/settings");

  // The details, like the Activity row: the side sheet over the page from 700 pixels on, which Escape
  // closes; the page at "/uploads" on a narrower window.
  const struct {
    const char* row;
    int width;
  } cases[] = {{"healthRow-fine", 700}, {"activityRow", 700}, {"healthRow-fine", 699}, {"activityRow", 699}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " at " + std::to_string(c.width));
    window_->resize(c.width, 640);
    ui_.settle();
    ASSERT_TRUE(spinUntil([&] { return item(c.row) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(item(c.row), "clicked"));
    if (c.width >= 700) {
      ASSERT_TRUE(spinUntil([&] { return item("uploadDetails") != nullptr; }));
      EXPECT_EQ(router->currentLocation(), "/settings");
      QTest::keyClick(window_, Qt::Key_Escape);
      EXPECT_TRUE(spinUntil([&] { return item("uploadDetails") == nullptr; }));
    } else {
      EXPECT_TRUE(spinUntil([&] { return router->currentLocation() == "/uploads"; }))
          << router->currentLocation();
      QTest::keyClick(window_, Qt::Key_Escape);
    }
    EXPECT_TRUE(spinUntil([&] { return router->currentLocation() == "/settings"; }))
        << router->currentLocation();
  }
}

// The review opened from the side sheet over the settings page is a page of the whole window, as it is
// from the status bar's sheet.
TEST_F(HealthLive, TheReviewFromTheSheetOverTheSettingsPageCoversTheWindow) {
  start();
  if (HasFatalFailure()) return;
  AppRoot::instance().shell()->go(QStringLiteral("/settings"));
  ASSERT_TRUE(spinUntil([&] { return item("activityRow") != nullptr; }));
  ASSERT_TRUE(QMetaObject::invokeMethod(item("activityRow"), "clicked"));
  ASSERT_TRUE(spinUntil([&] { return item("uploadDetails") != nullptr; }));
  auto* details = qobject_cast<UploadDetailsModel*>(app_.screenModel(QStringLiteral("UploadDetailsScreen")));
  ASSERT_NE(details, nullptr);
  // What a tap on the review row runs.
  details->openReview();
  ASSERT_TRUE(spinUntil([&] { return item("notInLibraryScreen") != nullptr; }));
  EXPECT_EQ(item("uploadDetails"), nullptr);
  QQuickItem* navigator = item("notInLibraryScreen")->parentItem();
  while (navigator && !navigator->property("isNavigator").toBool())
    navigator = navigator->parentItem();
  ASSERT_NE(navigator, nullptr);
  EXPECT_EQ(navigator->objectName().toStdString(), "rootNavigator");
}

}  // namespace
}  // namespace ombrel
