// The free-space screen in the running app: a real session and the root's wiring; a watched folder whose
// photos uploaded into a library with only an in-memory bucket is surveyed, but nothing can be freed.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <filesystem>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::spinUntil;

TEST(FreeSpaceLive, AFolderBackedUpIntoAMemoryBucketIsListedButBlocked) {
  ChannelRegistry channels;
  // The host's Trash says the folder is writable.
  MethodChannel host{channels, channelName("file_trash"), ChannelSide::Host};
  host.setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "canWrite") return result.success(ChannelValue(true));
    result.notImplemented();
  });
  testing::Device device;
  testing::TempDir tree;
  testing::UiHarness ui;
  await(device.session().create(testing::memoryHome(), testing::kPassphrase));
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
  // The photos upload into the memory bucket and their records reach it.
  auto db = device.container().read(databaseProvider);
  ASSERT_TRUE(spinUntil([&] {
    return sync::db::backedUpSourceIds(*db, "macos_file").size() == 2 &&
           sync::db::pendingQueueCount(*db) == 0 && sync::db::unsentOutboxCount(*db) == 0;
  }));

  AppRoot::instance().router()->go("/settings/folders/free/" + *added);
  QObject* model = FeatureScreens::instance().modelOf(QStringLiteral("FreeSpaceScreen"));
  ASSERT_NE(model, nullptr);
  QVariantMap view;
  ASSERT_TRUE(spinUntil([&] {
    view = model->property("view").toMap();
    return view["phase"].toString() == QStringLiteral("review");
  }));
  // Listed, but nothing can start.
  EXPECT_EQ(view["blocks"].toStringList(),
            (QStringList{
                QStringLiteral("This library has no real bucket behind it, only one in memory that ends with "
                               "the app. Nothing can be freed.")}));
  EXPECT_EQ(view["countLine"].toString(),
            QStringLiteral("2 files. Each one is checked against your bucket, then moved to the Trash."));
  EXPECT_TRUE(view["blocked"].toBool());
  EXPECT_TRUE(view["lists"].toList().isEmpty());
  auto* screen = testing::findItem(window, QStringLiteral("freeSpaceScreen"));
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isVisible());

  features.reset();
  OmbrelRoot::instance().uninstall();
}

}  // namespace
}  // namespace ombrel
