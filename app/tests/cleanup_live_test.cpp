// Check files and the review of removed originals in the running app: a real session and the root's
// wiring on their settings routes; a library with only an in-memory bucket checks nothing.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app/tests/live_app.h"
#include "core/channel/method_channel.h"
#include "core/home_store/home_store.h"
#include "core/router/router.h"
#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "features/folder_import/drops/drop_claims.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

// Only a deadline for a failing test: a loaded machine may take long to start a session.
constexpr int kLiveLimitMs = 60'000;

// The host's Trash says every folder is writable.
void answerTrash(testing::LiveApp& app) {
  app.host("file_trash").setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "canWrite") return result.success(ChannelValue(true));
    result.notImplemented();
  });
}

TEST(CleanupLive, CheckFilesAndTheReviewOpenOnTheirRoutes) {
  testing::TempDir tree;
  testing::LiveApp app;
  answerTrash(app);
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto* window = app.window();

  EXPECT_FALSE(folder_import::DropClaims::instance().claimed());
  app.go("/settings/cleanup/check");
  QObject* model = app.screenModel(QStringLiteral("CheckFilesScreen"));
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(spinUntil([&] { return testing::findShownItem(window, QStringLiteral("dropZone")) != nullptr; },
                        kLiveLimitMs));
  fs::create_directories(tree / "Trip");
  std::ofstream((tree / "Trip/a.jpg").string()) << "a";
  QMetaObject::invokeMethod(
      model, "dropUrls",
      Q_ARG(QVariantList,
            QVariantList{QUrl::fromLocalFile(QString::fromStdString((tree / "Trip").string()))}));
  QVariantMap view;
  ASSERT_TRUE(spinUntil(
      [&] {
        view = model->property("view").toMap();
        return !view["blocks"].toList().isEmpty();
      },
      kLiveLimitMs));
  EXPECT_EQ(
      view["blocks"].toStringList(),
      (QStringList{QStringLiteral("This library has no real bucket behind it, only one in memory that ends "
                                  "with the app. Nothing can be checked against it.")}));
  EXPECT_EQ(view["phase"].toString(), QStringLiteral("idle"));
  // Folder scans wait only while a check or a removal runs.
  EXPECT_FALSE(app.container().read(cleanupRunningProvider)->running());
  // While the page shows, a drop on the window is its own, not an import.
  EXPECT_TRUE(folder_import::DropClaims::instance().claimed());
  EXPECT_TRUE(fs::exists(tree / "Trip/a.jpg"));

  app.go("/settings/cleanup/removed");
  QObject* review = app.screenModel(QStringLiteral("CleanupReviewScreen"));
  ASSERT_NE(review, nullptr);
  ASSERT_TRUE(spinUntil(
      [&] { return review->property("view").toMap()["phase"].toString() == QStringLiteral("review"); },
      kLiveLimitMs));
  EXPECT_TRUE(review->property("view").toMap()["empty"].toBool());
  ASSERT_TRUE(spinUntil(
      [&] { return testing::findShownItem(window, QStringLiteral("emptyTitle")) != nullptr; }, kLiveLimitMs));

  // The hub: nothing removed is here and no folder is watched, so once the figures arrive nothing is free.
  app.go("/settings/cleanup");
  ASSERT_TRUE(
      spinUntil([&] { return testing::findShownItem(window, QStringLiteral("cleanupSummary")) != nullptr; },
                kLiveLimitMs));
  QObject* hub = app.screenModel(QStringLiteral("CleanupScreen"));
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(
      spinUntil([&] { return hub->property("view").toMap()["form"].toString() == QStringLiteral("nothing"); },
                kLiveLimitMs));
  EXPECT_TRUE(testing::findShownItem(window, QStringLiteral("noWatchedFoldersRow")));

  app.go("/");
  ASSERT_TRUE(spinUntil([&] { return app.location() == "/"; }, kLiveLimitMs));
  EXPECT_FALSE(folder_import::DropClaims::instance().claimed());
}

// A dropped file that is not in the library is backed up from the page: it uploads from where it lies, and
// once its upload is done it is checked again, read back from the bucket and found safe. Nothing moved.
TEST(CleanupLive, ABackedUpFileIsCheckedAgainOnceItsUploadIsDone) {
  testing::S3StandIn server;
  const auto& o = server.options();
  const HomeStore home = HomeStore::fromS3Config(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey));
  testing::TempDir tree;
  testing::LiveApp app(home);
  answerTrash(app);
  ASSERT_NO_FATAL_FAILURE(app.start());

  app.go("/settings/cleanup/check");
  QObject* model = app.screenModel(QStringLiteral("CheckFilesScreen"));
  ASSERT_NE(model, nullptr);
  fs::create_directories(tree / "Trip");
  // A plain file: it goes to Files, read from the dropped folder where it lies.
  std::ofstream((tree / "Trip/notes.txt").string()) << "what to pack";
  QMetaObject::invokeMethod(
      model, "dropUrls",
      Q_ARG(QVariantList,
            QVariantList{QUrl::fromLocalFile(QString::fromStdString((tree / "Trip").string()))}));
  auto view = [&] { return model->property("view").toMap(); };
  ASSERT_TRUE(
      spinUntil([&] { return view()["phase"].toString() == QStringLiteral("results"); }, kLiveLimitMs));
  EXPECT_EQ(view()["headline"].toString(), QStringLiteral("Nothing is safe to delete yet"));

  // The first row is the heading of the files not backed up.
  QMetaObject::invokeMethod(model, "classAction", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("backUp")));
  ASSERT_TRUE(
      spinUntil([&] { return view()["headline"].toString().startsWith(QStringLiteral("1 safe to delete")); },
                kLiveLimitMs))
      << view()["headline"].toString().toStdString() << " / " << view()["notice"].toString().toStdString();
  EXPECT_TRUE(fs::exists(tree / "Trip/notes.txt"));

  // The page and its pictures go while the window is still there.
  app.go("/");
  ASSERT_TRUE(spinUntil([&] { return app.location() == "/"; }, kLiveLimitMs));
}

}  // namespace
}  // namespace ombrel
