// The watched folders screen in the running app: a real session, the root's wiring, the features' screens
// and the window with its shell; a folder added through the import controller shows on the settings' page.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <filesystem>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::spinUntil;

TEST(WatchedFoldersLive, AnAddedFolderShowsOnTheSettingsPageAndOpensItsComparison) {
  ChannelRegistry channels;
  testing::Device device;
  testing::TempDir tree;
  testing::UiHarness ui;
  await(device.session().create(testing::memoryHome(), testing::kPassphrase));
  device.container().read(databaseProvider)->putKv("uploadsPaused", "1");
  device.extraOverrides = rootOverrides(&channels);
  device.restart();
  OmbrelRoot::instance().install(device.container());
  auto features = std::make_unique<FeatureWiring>(device.container(), &channels);
  auto* window = ui.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));

  auto root = tree / "Holiday";
  fs::create_directories(root);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString((root / name).string()), "JPG"));
  }
  auto import = device.container().read(folder_import::importControllerProvider);
  auto added = await(import->addFolder(root.string(), folder_import::FolderContent::photos));
  ASSERT_TRUE(added);
  const std::string folderId = *added;

  AppRoot::instance().router()->go("/settings/folders");
  QQuickItem* status = nullptr;
  EXPECT_TRUE(spinUntil([&] {
    status = testing::findItem(window, QStringLiteral("folderStatus0"));
    return status && status->isVisible() &&
           status->property("text").toString().contains(QStringLiteral("2 queued"));
  }));
  if (status) {
    EXPECT_TRUE(status->property("text").toString().startsWith(QStringLiteral("Scanned just now")));
  }

  // A tap on the folder opens its comparison with the library: both photos wait to upload.
  auto* tile = testing::findItem(window, QStringLiteral("folderTile0"));
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, tile->mapToScene(QPointF(40, 12)).toPoint());
  EXPECT_TRUE(spinUntil([&] {
    auto* title = testing::findItem(window, QStringLiteral("compareTitle"));
    return title && title->isVisible() &&
           title->property("text").toString() == QStringLiteral("0 of 2 in the library");
  }));
  EXPECT_EQ(AppRoot::instance().router()->currentLocation(), "/settings/folders/compare/" + folderId);

  features.reset();
  OmbrelRoot::instance().uninstall();
}

}  // namespace
}  // namespace ombrel
