// Drops in the running app: a real session, the root's wiring, the features' wiring and the window with its
// shell. Folders dropped onto the window and files the desktop hands over are queued into the library; a
// drop that an earlier run left half done is reported once; cancelling the upload of a zip being built stops
// it.

#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/drops/drop_wiring.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <atomic>
#include <optional>
#include <thread>

#include "app/tests/live_app.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/tests/ui_harness.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/drops/drop_import.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

class DropsLive : public ::testing::Test {
 protected:
  // The features are wired once the window is at "/" over the open library.
  void start(std::function<void()> beforeWiring = {}) {
    ASSERT_NO_FATAL_FAILURE(app_.start({.wiring = testing::LiveApp::Wiring::atHome, .beforeWiring = [&] {
                                          db_ = app_.db();
                                          if (beforeWiring) beforeWiring();
                                        }}));
    window_ = app_.window();
    ASSERT_TRUE(spinUntil([&] { return testing::findItem(window_, "dropArea") != nullptr; }));
  }

  int64_t stagedRows() {
    return db_->call([](sync::db::DbContext& c) {
      return int64_t(c.select("SELECT id FROM upload_queue WHERE source_kind = 'staged_file'").size());
    });
  }

  void dropOnWindow(const fs::path& path) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded() + "\r\n");
    const QPoint at(500, 350);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &drop);
  }

  testing::TempDir tree_;
  testing::LiveApp app_;
  std::shared_ptr<sync::db::LibraryDb> db_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(DropsLive, AFolderDroppedOntoTheWindowIsQueuedIntoTheLibrary) {
  start();
  if (HasFatalFailure()) return;
  auto trip = tree_.path() / "Trip";
  fs::create_directories(trip / "Day 2");
  testing::writeFile(trip / "a.jpg", testing::testJpeg(48, 32, 1));
  testing::writeFile(trip / "Day 2" / "b.jpg", testing::testJpeg(48, 32, 2));

  dropOnWindow(trip);
  // Imported once, where it lies: each file queued from its own place, under its folder's album, all in
  // one operation of the drop.
  const auto rows = [&] {
    return db_->call([](sync::db::DbContext& c) {
      return c.select(
          "SELECT q.source_id, q.collection_id, o.kind FROM upload_queue q JOIN upload_operations o ON o.id "
          "= "
          "q.operation_id WHERE q.source_kind = 'macos_file' ORDER BY q.source_id");
    });
  };
  ASSERT_TRUE(spinUntil([&] { return rows().size() == 2; }));
  const auto queued = rows();
  EXPECT_EQ(sync::db::convertText(queued[0].at(0)), (trip / "Day 2" / "b.jpg").string());
  EXPECT_EQ(sync::db::convertText(queued[1].at(0)), (trip / "a.jpg").string());
  EXPECT_NE(sync::db::convertText(queued[0].at(1)), sync::db::convertText(queued[1].at(1)));
  EXPECT_EQ(sync::db::convertText(queued[0].at(2)), "drop");
  EXPECT_EQ(sync::db::convertText(queued[1].at(2)), "drop");
  EXPECT_EQ(stagedRows(), 0);
  EXPECT_TRUE(fs::exists(trip / "a.jpg"));
}

TEST_F(DropsLive, HandedOverFilesAreImportedAndAStoppedDropIsReportedOnce) {
  auto photo = tree_.path() / "Camera" / "IMG_1.jpg";
  fs::create_directories(photo.parent_path());
  testing::writeFile(photo, testing::testJpeg(32, 32, 3));
  // The host's side: the files waiting since before the window was ready.
  MethodChannel host(app_.channels(), channelName("dock_drops"), ChannelSide::Host);
  int takes = 0;
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    if (call.method != "take") return result.notImplemented();
    result.success(++takes == 1 ? ChannelList{ChannelValue(photo.string())} : ChannelList{});
  });
  // Uploads are held: an upload would take the staged row away again, and with it what the test counts. A
  // pause would not do, since it ends by itself while nothing is queued.
  start([&] {
    db_->putKv("dropUnderWay:0d1f", "Trip");
    app_.container().read(uploadHoldProvider)->hold("Waiting: held by the test");
  });
  if (HasFatalFailure()) return;

  ASSERT_TRUE(spinUntil([&] { return stagedRows() == 1; }));
  const std::string stopped =
      "The app stopped during a drop of Trip. Whatever got queued goes on. Drop it again for the rest.";
  auto* toasts = ToastCenter::mounted();
  ASSERT_NE(toasts, nullptr);
  ASSERT_TRUE(spinUntil([&] { return !sync::db::getKv(*db_, "dropUnderWay:0d1f").has_value(); }));
  ASSERT_TRUE(spinUntil([&] { return toasts->current().has_value(); }));
  EXPECT_EQ(toasts->current()->message, stopped);
  EXPECT_EQ(toasts->current()->stayMs, 12'000);

  // A later hand-over rings `dropped` and is taken at once; nothing new waited this time.
  host.invokeMethod("dropped");
  EXPECT_TRUE(spinUntil([&] { return takes == 2; }));
  EXPECT_EQ(stagedRows(), 1);
}

TEST_F(DropsLive, CancellingTheUploadOfAZipBeingBuiltStopsTheZipAndLeavesNothing) {
  start();
  if (HasFatalFailure()) return;
  auto big = tree_.path() / "Big";
  fs::create_directories(big);
  for (int i = 0; i < 2000; ++i)
    testing::writeFile(big / ("n" + std::to_string(i) + ".txt"), toBytes("note " + std::to_string(i)));
  ASSERT_NE(app_.features().drops().controller(), nullptr);
  auto& controller = *app_.features().drops().controller();
  std::atomic<bool> writing = false;
  // A writer that holds its archive open until it is told to stop, or gives up after a while.
  controller.zipWork = [&](const std::string&, const std::function<void(int64_t, int64_t)>&,
                           const std::vector<folder_import::ZipSource>&, const std::string& tempPath,
                           const std::function<bool()>& stop) {
    testing::writeFile(tempPath, toBytes("partial"));
    writing = true;
    for (int i = 0; i < 15'000 && !stop(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return folder_import::ZipResult{0, {}, std::string("The zip was stopped."), std::nullopt};
  };
  folder_import::FilesDrop toFiles{
      std::nullopt,
      [](folder_import::LargeFilesDrop) -> QCoro::Task<std::optional<folder_import::LargeFilesAnswer>> {
        co_return folder_import::LargeFilesAnswer{true, false};
      }};
  auto dropping = controller.readDropped({big.string()}, {}, std::nullopt, toFiles);
  ASSERT_TRUE(spinUntil([&] { return writing.load(); }));
  auto zips = db_->call([](sync::db::DbContext& c) {
    return c.select("SELECT id, bookmark_id FROM upload_operations WHERE bookmark_id LIKE 'zip:%'");
  });
  ASSERT_EQ(zips.size(), 1u);
  const int64_t operation = sync::db::convertInteger(zips[0]["id"], "id");
  const auto slot = app_.container().read(appDirsProvider).support() / "drop_inbox" /
                    sync::db::convertText(zips[0]["bookmark_id"]).substr(4);
  ASSERT_TRUE(fs::exists(slot / "zip.part"));

  // The upload list's cancel: the app's canceller finishes the operation and tells the drops.
  app_.container().read(uploadCancellerProvider)->cancelOperation(operation, false);
  EXPECT_EQ(QCoro::waitFor(std::move(dropping)), (folder_import::DropResult{false, ""}));
  EXPECT_FALSE(fs::exists(slot));
  EXPECT_TRUE(controller.activity().empty());
  EXPECT_TRUE(controller.problems().empty());
  EXPECT_TRUE(spinUntil([&] {
    return db_->call(
        [](sync::db::DbContext& c) { return c.select("SELECT id FROM upload_operations").empty(); });
  }));
}

}  // namespace
}  // namespace ombrel
