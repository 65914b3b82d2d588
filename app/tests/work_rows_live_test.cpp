// The rows of the library scans in the running app: the activity page ends with them, and a row opens its
// screen, pushed or in place within the shell; from the side sheet, once the sheet has made way.
#include "features/upload/screens/upload_screen_wiring.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/tests/live_app.h"
#include "app/wiring/feature_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "features/background/driver/background_driver.h"
#include "features/background/screens/tests/fake_scanner.h"
#include "features/upload/screens/upload_status_bar.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::FakeScanner;
using testing::findShownItem;
using testing::scanAt;
using testing::spinUntil;

class WorkRowsLive : public ::testing::Test {
 protected:
  void start() {
    ASSERT_NO_FATAL_FAILURE(app_.start({.overrides = {faceScanWorkProvider.overrideWithValue(face_),
                                                      textScanWorkProvider.overrideWithValue(text_)}}));
    window_ = app_.window();
  }
  std::string location() { return app_.location(); }
  bool arrivesAt(const std::string& place) {
    return spinUntil([&] { return location() == place; });
  }
  bool click(const char* name) { return testing::clickItem(ui_, window_, QString::fromLatin1(name)); }
  bool shows(const char* name) {
    return spinUntil([&] { return findShownItem(window_, QString::fromLatin1(name)) != nullptr; });
  }

  std::shared_ptr<FakeScanner> face_ = std::make_shared<FakeScanner>(scanAt(ScanPhase::scanning, 10, 400));
  std::shared_ptr<FakeScanner> text_ = std::make_shared<FakeScanner>(scanAt(ScanPhase::scanning, 30, 400));
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(WorkRowsLive, ARowOpensItsScreenFromThePageAndFromTheSheet) {
  start();
  if (HasFatalFailure()) return;
  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(arrivesAt("/uploads"));
  ASSERT_TRUE(shows("workRow_faces"));
  ASSERT_TRUE(click("workRow_faces"));
  ASSERT_TRUE(arrivesAt("/people"));
  // Pushed: there is a way back.
  EXPECT_TRUE(AppRoot::instance().shell()->canPop());
  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(arrivesAt("/uploads"));
  ASSERT_TRUE(shows("workRow_text"));
  ASSERT_TRUE(click("workRow_text"));
  // In place within the shell: the Search destination, nothing to go back to.
  ASSERT_TRUE(arrivesAt("/search"));
  EXPECT_FALSE(AppRoot::instance().shell()->canPop());

  // The side sheet closes before the screen opens.
  AppRoot::instance().shell()->go(QStringLiteral("/"));
  ASSERT_TRUE(arrivesAt("/"));
  app_.features().uploads().bar()->open();
  ASSERT_TRUE(shows("uploadDetails"));
  EXPECT_EQ(location(), "/");
  ASSERT_TRUE(shows("workRow_faces"));
  ASSERT_TRUE(click("workRow_faces"));
  ASSERT_TRUE(arrivesAt("/people"));
  EXPECT_TRUE(spinUntil([&] { return findShownItem(window_, QStringLiteral("uploadDetails")) == nullptr; }));

  // A row whose scan is through leaves the page.
  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(arrivesAt("/uploads"));
  ASSERT_TRUE(shows("workRow_text"));
  text_->set(scanAt(ScanPhase::idle, 400, 400));
  EXPECT_TRUE(spinUntil([&] { return findShownItem(window_, QStringLiteral("workRow_text")) == nullptr; }));
  EXPECT_NE(findShownItem(window_, QStringLiteral("workRow_faces")), nullptr);
}

// The same scanners reach the host's line of long work: the face scan's while it runs, else the text scan's.
TEST_F(WorkRowsLive, TheBackgroundLineFollowsTheScanners) {
  start();
  if (HasFatalFailure()) return;
  auto* driver = app_.features().background();
  ASSERT_NE(driver, nullptr);
  auto scanShows = [driver](const std::string& title, const std::string& text) {
    return spinUntil([&] {
      auto it = driver->lines().find(background::WorkKind::scan);
      return it != driver->lines().end() && it->second.title == title && it->second.text == text;
    });
  };
  EXPECT_TRUE(scanShows("Finding faces", "10 of 400 items"));
  face_->set(scanAt(ScanPhase::idle, 400, 400));
  EXPECT_TRUE(scanShows("Reading text in photos", "30 of 400 items"));
  text_->set(scanAt(ScanPhase::paused, 30, 400));
  EXPECT_TRUE(spinUntil([&] { return driver->lines().count(background::WorkKind::scan) == 0; }));
}

}  // namespace
}  // namespace ombrel
