// The settings page offscreen, with the background feature's rows in it: screenshots in both palettes,
// rows left out while their feature gives none, and a tapped bucket-check row opening the details.
#include "features/settings/screens/settings_screen.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/background/screens/health_view.h"
#include "features/background/screens/window_settings_view.h"

namespace ombrel::settings {
namespace {

using background::HealthFault;
using background::HealthState;
using background::HealthView;
using background::LoginItem;
using background::MacWindowSettings;
using background::MenuBarSettingsView;

class SettingsScreenTest : public ::testing::Test {
 protected:
  SettingsScreenTest() {
    registerSettingsScreen();
    rows_.setState(MacWindowSettings{true, LoginItem::on, std::nullopt}, false);
  }
  ~SettingsScreenTest() override {
    FeatureScreens::instance().setModel(QStringLiteral("MenuBarSettingsRows"), nullptr);
    FeatureScreens::instance().setModel(QStringLiteral("HealthRow"), nullptr);
  }

  void giveRows() {
    FeatureScreens::instance().setModel(QStringLiteral("MenuBarSettingsRows"), &rows_);
    FeatureScreens::instance().setModel(QStringLiteral("HealthRow"), &health_);
  }
  QQuickWindow* load(int width, int height) {
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("SettingsScreen"), {model: null})
  })"),
                    width, height);
  }
  static HealthState checked(std::vector<background::HealthFinding> findings) {
    HealthState state;
    state.unlocked = true;
    state.loaded = true;
    background::HealthResult result;
    result.checkedMs = 1'765'000'000'000;
    result.findings = std::move(findings);
    state.last = result;
    return state;
  }

  MenuBarSettingsView rows_{{}};
  HealthView health_{{[] {}, [] {}}, [](const std::string&) { return std::nullopt; }};
  testing::UiHarness ui_;
};

TEST_F(SettingsScreenTest, ShowsTheRowsOfTheFeaturesInTheirSections) {
  giveRows();
  health_.setState(checked({}));
  QQuickWindow* window = load(800, 520);
  ASSERT_TRUE(window);
  ui_.settle();
  for (const char* name :
       {"watchedFoldersRow", "keepRunningRow", "openAtLoginRow", "activityRow", "healthRow-fine"})
    EXPECT_NE(testing::findShownItem(window, QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("hourlyRunRow")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_wide")), "");
}

TEST_F(SettingsScreenTest, AFindingShowsInTheStorageSectionOfANarrowWindow) {
  giveRows();
  rows_.setState(MacWindowSettings{true, LoginItem::unavailable, true}, true);
  health_.setState(checked({{HealthFault::thumbnailMissing, 2, 48, {}}}));
  QQuickWindow* window = load(420, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("healthRow-finding")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_narrow_finding")), "");
}

TEST_F(SettingsScreenTest, RowsOfAFeatureThatGivesNoneAreLeftOut) {
  QQuickWindow* window = load(800, 400);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("watchedFoldersRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("keepRunningRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("healthRow")), nullptr);

  // They come in once the feature gives them.
  giveRows();
  health_.setState(checked({}));
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("keepRunningRow")), nullptr);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("healthRow-fine")), nullptr);
}

TEST_F(SettingsScreenTest, ATapOnTheBucketCheckAfterAResultAsksForTheDetails) {
  giveRows();
  health_.setState(checked({}));
  QQuickWindow* window = load(800, 520);
  ASSERT_TRUE(window);
  QSignalSpy opened(&health_, &HealthView::openRequested);
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("healthRow-fine")));
  EXPECT_EQ(opened.count(), 1);
}

}  // namespace
}  // namespace ombrel::settings
