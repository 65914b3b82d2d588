// The free-space screen in the running app: a real session and the root's wiring; a watched folder whose
// photos uploaded into a library with only an in-memory bucket is surveyed, but nothing can be freed.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <filesystem>

#include "app/tests/live_app.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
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
  testing::TempDir tree;
  testing::LiveApp app;
  // The host's Trash says the folder is writable.
  app.host("file_trash").setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "canWrite") return result.success(ChannelValue(true));
    result.notImplemented();
  });
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto* window = app.window();

  auto root = tree / "Holiday";
  fs::create_directories(root);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString((root / name).string()), "JPG"));
  }
  auto import = app.container().read(folder_import::importControllerProvider);
  auto added = await(import->addFolder(root.string(), folder_import::FolderContent::photos));
  ASSERT_TRUE(added);
  // The photos upload into the memory bucket and their records reach it.
  auto db = app.db();
  ASSERT_TRUE(spinUntil([&] {
    return sync::db::backedUpSourceIds(*db, "macos_file").size() == 2 &&
           sync::db::pendingQueueCount(*db) == 0 && sync::db::unsentOutboxCount(*db) == 0;
  }));

  app.go("/settings/folders/free/" + *added);
  QObject* model = app.screenModel(QStringLiteral("FreeSpaceScreen"));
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
}

}  // namespace
}  // namespace ombrel
