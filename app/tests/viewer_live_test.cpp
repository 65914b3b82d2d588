// The viewer in the running app: a real session, the root's wiring and the window with its shell; the
// feature wiring gives the viewer route its screen, and the media fetcher and file actions are stand-ins
// (the library's own come with their parts).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

QQuickItem* findViewerItem(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findViewerItem(child, name)) return found;
  return nullptr;
}

class ViewerLive : public ::testing::Test {
 protected:
  ViewerLive() { await(device_.session().create(testing::memoryHome(), kPassphrase)); }
  ~ViewerLive() override {
    features_.reset();
    OmbrelRoot::instance().uninstall();
  }

  void start() {
    for (const char* id : {"a", "b", "c"}) {
      fetcher_->small[id] = viewer::testing::jpegBytes(viewer::testing::scene(64, 48));
      const auto path = std::filesystem::path(dir_.path().toStdString()) / (std::string(id) + ".jpg");
      ASSERT_TRUE(viewer::testing::scene(800, 600).save(QString::fromStdString(path.string()), "JPEG"));
      fetcher_->originals[id] = path;
    }
    device_.extraOverrides = rootOverrides(&channels_);
    device_.extraOverrides.push_back(
        mediaFetcherProvider.overrideWithValue(std::shared_ptr<MediaFetcher>(fetcher_)));
    device_.extraOverrides.push_back(
        fileActionsProvider.overrideWithValue(std::shared_ptr<FileActions>(actions_)));
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    features_ = std::make_unique<FeatureWiring>(device_.container(), &channels_);
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
  }

  viewer::ViewerController* controller() {
    auto* item = findViewerItem(window_->contentItem(), QStringLiteral("viewerScreen"));
    return item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
  }

  QTemporaryDir dir_;
  std::shared_ptr<viewer::testing::FakeFetcher> fetcher_ = std::make_shared<viewer::testing::FakeFetcher>();
  std::shared_ptr<viewer::testing::FakeActions> actions_ = std::make_shared<viewer::testing::FakeActions>();
  ChannelRegistry channels_;
  testing::Device device_;
  testing::UiHarness ui_;
  std::unique_ptr<FeatureWiring> features_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(ViewerLive, TheViewerRouteOpensOnTheIdsAndPagesWithTheKeys) {
  start();
  if (HasFatalFailure()) return;
  std::vector<std::string> moves;
  // As the grid opens it: the args travel with the route.
  AppRoot::instance().router()->push(
      "/viewer", ViewerArgs{.onMoved = [&](const std::string& id) { moves.push_back(id); },
                            .ids = {"a", "b", "c"},
                            .index = 1,
                            .scope = TimelineScope::timeline()});
  ASSERT_TRUE(spinUntil([&] { return controller() != nullptr; }));
  auto* viewer = controller();
  EXPECT_EQ(viewer->currentId(), "b");
  ASSERT_TRUE(spinUntil([&] {
    auto* page = viewer->pageFor(QStringLiteral("b"));
    return page && page->stage() == viewer::ViewerPage::Original;
  }));
  EXPECT_EQ(viewer->pageFor(QStringLiteral("b"))->picture().size(), QSize(800, 600));
  QTest::keyClick(window_, Qt::Key_Right);
  ASSERT_TRUE(spinUntil([&] { return viewer->currentId() == "c"; }));
  EXPECT_EQ(moves, (std::vector<std::string>{"c"}));
  // A command key runs once on the item shown, whether the menu bar's shortcut or the viewer takes it.
  QTest::keyClick(window_, Qt::Key_A);
  ASSERT_TRUE(spinUntil([&] { return !actions_->calls.empty(); }));
  ui_.settle();
  EXPECT_EQ(actions_->calls, (std::vector<std::string>{"album c"}));
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
}

}  // namespace
}  // namespace ombrel
