// The road of a photo through the running app: a library on Apache WebDAV, a folder of photos added, the
// grid filling with their thumbnails, a photo opened in the viewer from the store, a second computer joining
// and seeing the same library, and a trash and restore there reaching the first.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <filesystem>

#include "app/root/ombrel_root.h"
#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/control/import_controller.h"
#include "features/library/screens/thumb_loader.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/sync_wiring.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_screen.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/screen/viewer_page.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

constexpr int kPhotos = 6;

// Thumbnails drawn in the grid's cells now.
int shownPictures(QQuickItem* grid) {
  int count = 0;
  for (auto* loader : grid->findChildren<ThumbLoader*>()) {
    auto* item = qobject_cast<QQuickItem*>(loader->parent());
    if (loader->state() == ThumbLoader::Picture && item && item->isVisible()) ++count;
  }
  return count;
}

int filesIn(ProviderContainer& container, const char* where) {
  auto db = container.read(databaseProvider);
  return static_cast<int>(db->call([&](sync::db::DbContext& context) {
    return sync::db::countOf(context, std::string("SELECT COUNT(id) FROM files WHERE ") + where, {});
  }));
}

// A folder of photos of different colours and sizes, as a camera card would hold them.
fs::path photoFolder(const fs::path& under) {
  const fs::path folder = under / "Holiday";
  fs::create_directories(folder);
  for (int i = 0; i < kPhotos; ++i) {
    QImage image(640 + 16 * i, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 50, 200, 220));
    const fs::path file = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 90));
  }
  return folder;
}

TEST(RoadLive, APhotoTravelsFromAFolderToTheGridTheViewerAndASecondComputer) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  const HomeStore home(
      StoreKind::webdav,
      storage::WebDavConfig(apache.rootUrl() + "library/", apache.user(), apache.password()).toJson(),
      "Apache");
  testing::TempDir cards;

  // The first computer: a new library, then the app with its window.
  testing::LiveApp first(home, testing::LiveApp::Creation::afterStartUp);
  ASSERT_NO_FATAL_FAILURE(
      first.start({.width = 1100, .height = 760, .afterRestart = [&] { first.device().start(); }}));
  auto& ui = first.ui();
  auto* window = first.window();

  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    grid = testing::findItem(window, QStringLiteral("timelineGrid"));
    return grid != nullptr;
  }));
  auto* photos = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(photos, nullptr);

  // A folder of photos goes in and up to the store; the grid fills with their thumbnails.
  auto import = first.container().read(folder_import::importControllerProvider);
  ASSERT_TRUE(
      await(import->addFolder(photoFolder(cards.path()).string(), folder_import::FolderContent::photos)));
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        return filesIn(first.container(), "deleted_hlc IS NULL") == kPhotos;
      },
      120'000))
      << "files in the index: " << filesIn(first.container(), "1");
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return photos->photoCount() == kPhotos;
  }));
  int shown = 0;
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        shown = shownPictures(grid);
        return shown >= kPhotos;
      },
      60'000))
      << shown << " thumbnails shown";

  // A photo opens in the viewer; its original comes back from the store, and the keys page on.
  grid->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Right);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return AppRoot::instance().router()->currentLocation() == "/viewer";
  }));
  viewer::ViewerController* viewer = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* screen = testing::findItem(window, QStringLiteral("viewerScreen"));
    viewer =
        screen ? screen->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
    return viewer != nullptr;
  }));
  // The page shown reaches the original.
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        auto* page = viewer->pageFor(viewer->currentId());
        return page && page->stage() == viewer::ViewerPage::Original;
      },
      60'000))
      << "stage "
      << (viewer->pageFor(viewer->currentId()) ? viewer->pageFor(viewer->currentId())->stage() : -1);
  const QString opened = viewer->currentId();
  QTest::keyClick(window, Qt::Key_Right);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return viewer->currentId() != opened;
  }));
  // Escape closes the viewer (a first one may dismiss a toast of the import).
  bool closed = false;
  for (int i = 0; i < 3 && !closed; ++i) {
    QTest::keyClick(window, Qt::Key_Escape);
    closed = spinUntil(
        [&] {
          ui.settle(1);
          return AppRoot::instance().router()->currentLocation() == "/";
        },
        2000);
  }
  ASSERT_TRUE(closed);

  // A second computer joins with the passphrase and, after its rounds, holds the same photos, thumbnails
  // included.
  testing::Device second;
  second.extraOverrides = rootOverrides(nullptr);
  second.restart();
  second.start();
  await(second.session().join(home, std::nullopt, kPassphrase));
  Subscription secondSync = keepSyncService(second.container());
  auto secondService = second.container().read(syncServiceProvider);
  ASSERT_TRUE(spinUntil(
      [&] {
        await(secondService->syncNow());
        return filesIn(second.container(), "deleted_hlc IS NULL") == kPhotos;
      },
      60'000));
  auto secondFetcher = second.container().read(mediaFetcherProvider);
  auto thumb = await(secondFetcher->smallThumbnail(opened.toStdString()));
  ASSERT_TRUE(thumb);
  EXPECT_FALSE(thumb->empty());

  // Trashed there, the photo leaves the first computer's grid after its next round; restored, it is back.
  auto secondActions = second.container().read(fileActionsProvider);
  await(secondActions->trash({opened.toStdString()}));
  await(secondService->syncNow());
  auto firstService = first.container().read(syncServiceProvider);
  ASSERT_TRUE(spinUntil(
      [&] {
        await(firstService->syncNow());
        ui.settle(1);
        return photos->photoCount() == kPhotos - 1;
      },
      60'000));
  await(secondActions->restore({opened.toStdString()}));
  await(secondService->syncNow());
  ASSERT_TRUE(spinUntil(
      [&] {
        await(firstService->syncNow());
        ui.settle(1);
        return photos->photoCount() == kPhotos;
      },
      60'000));

  secondSync.close();
}

}  // namespace
}  // namespace ombrel
