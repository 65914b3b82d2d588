// The upload screens in the running app: a real session over a library, the root's wiring, the window
// with its shell, and the upload screens joined to the container's status, index, worker and canceller.
#include "features/upload/providers/upload_providers.h"
#include "features/upload/providers/upload_review_startup.h"

#include "features/upload/screens/upload_screen_wiring.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/root/ombrel_root.h"
#include "core/channel/channel_registry.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/screens/not_in_library.h"
#include "features/upload/screens/upload_details.h"
#include "features/upload/screens/upload_status_bar.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::findItem;
using testing::kPassphrase;
using testing::spinUntil;

class UploadScreensLive : public ::testing::Test {
 protected:
  // Uploads are paused with files waiting when the app starts, so that no drain races the tests (a pause
  // ends by itself once nothing waits); the tests resume through the screens.
  UploadScreensLive() {
    await(device_.session().create(testing::memoryHome(), kPassphrase));
    device_.container().read(databaseProvider)->putKv("uploadsPaused", "1");
  }
  ~UploadScreensLive() override {
    wiring_.reset();
    OmbrelRoot::instance().uninstall();
  }

  // Restarts the app with its root, the upload screens' wiring and the window.
  void start(int width = 1000) {
    device_.extraOverrides = rootOverrides(&channels_);
    const int64_t reviewSteps = uploadReviewStepsDone();
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    wiring_ = std::make_unique<UploadScreenWiring>(device_.container());
    window_ = ui_.load(QStringLiteral("AppRootView { anchors.fill: parent }"), width, 700);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(arrivesAt("/"));
    ASSERT_TRUE(spinUntil([&] { return wiring_->bar() != nullptr; }));
    // The unlock's review step has run: rows a test adds from here on are its own.
    ASSERT_TRUE(spinUntil([&] { return uploadReviewStepsDone() > reviewSteps; }));
  }

  std::string location() { return AppRoot::instance().router()->currentLocation(); }
  bool arrivesAt(const std::string& place) {
    return spinUntil([&] { return location() == place; });
  }
  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }

  // Queues files of one import that are no longer where they were found.
  void queueGone(int count, int first = 0) {
    std::vector<SourceCandidate> candidates;
    for (int i = first; i < first + count; ++i) {
      SourceCandidate candidate;
      candidate.sourceId = "/gone/IMG_" + std::to_string(i) + ".jpg";
      candidate.displayName = "IMG_" + std::to_string(i) + ".jpg";
      candidate.sizeBytes = 4'000'000;
      candidates.push_back(candidate);
    }
    enqueueUploads(*db(), candidates, "", std::nullopt, "macos_file", std::set<std::string>{},
                   SystemClock::instance().nowMs());
  }
  int64_t rows(const std::string& status) { return sync::db::queueCountByStatus(*db(), status); }
  std::string statusOf(int64_t id) {
    return db()->call([&](DbContext& c) {
      auto found = c.select("SELECT status FROM upload_queue WHERE id = ?", {DbValue(id)});
      return found.empty() ? std::string("gone") : sync::db::convertText(found.front().at(0));
    });
  }
  bool pausedSwitch() { return sync::db::getKv(*db(), "uploadsPaused").has_value(); }
  void drainOnce() {
    auto drain = device_.container().read(uploadWorkerProvider)->drain();
    ASSERT_TRUE(spinUntil(
        [&] { return drain.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60'000));
  }

  QQuickItem* bar() { return findItem(window_, QStringLiteral("uploadStatusBar")); }
  bool barShows() {
    auto* item = bar();
    return item && item->height() > 0;
  }
  bool click(const char* name) { return testing::clickItem(ui_, window_, QString::fromLatin1(name)); }

  ChannelRegistry channels_;
  testing::Device device_;
  testing::UiHarness ui_;
  std::unique_ptr<UploadScreenWiring> wiring_;
  QQuickWindow* window_ = nullptr;
};

TEST_F(UploadScreensLive, TheStatusBarShowsQueuedFilesUnderThePagesAndMakesWayOnTheUploadsPage) {
  queueGone(1);
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(spinUntil([&] { return barShows(); }));
  EXPECT_TRUE(spinUntil([&] {
    return wiring_->bar()->text().startsWith(QStringLiteral("Paused, 1 waiting"));
  })) << wiring_->bar()->text().toStdString();
  // More files queued while it shows: the count follows.
  queueGone(2, 1);
  // The byte total is estimated apart from the count, and may come some seconds later on a loaded machine.
  EXPECT_TRUE(spinUntil(
      [&] { return wiring_->bar()->text() == QStringLiteral("Paused, 3 waiting, 0 of 12 MB"); }, 60'000))
      << wiring_->bar()->text().toStdString();
  auto* branches = findItem(window_, QStringLiteral("branches"));
  ASSERT_NE(branches, nullptr);
  EXPECT_EQ(bar()->mapToScene(QPointF(0, 0)).y(), branches->mapToScene(QPointF(0, branches->height())).y());
  EXPECT_EQ(bar()->mapToScene(QPointF(0, bar()->height())).y(), 700);
  ui_.settle();
  const QString problems = testing::screenshotsInBothPalettesIn(
      QStringLiteral(OMBREL_SOURCE_DIR "/app/tests/screenshots"), ui_, QStringLiteral("shell-upload-bar"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(arrivesAt("/uploads"));
  EXPECT_TRUE(spinUntil([&] { return bar() == nullptr; }));
  QQuickItem* headline = nullptr;
  ASSERT_TRUE(
      spinUntil([&] { return (headline = findItem(window_, QStringLiteral("headline"))) != nullptr; }));
  EXPECT_TRUE(spinUntil([&] {
    return headline->property("text").toString() == QStringLiteral("3 files left");
  })) << headline->property("text").toString().toStdString();

  AppRoot::instance().shell()->go(QStringLiteral("/"));
  ASSERT_TRUE(arrivesAt("/"));
  EXPECT_TRUE(spinUntil([&] { return barShows(); }));
}

TEST_F(UploadScreensLive, ResumeAndPauseOnTheBarGoThroughTheStoredSwitch) {
  queueGone(2);
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(spinUntil([&] { return barShows(); }));
  ASSERT_TRUE(spinUntil([&] { return wiring_->bar()->action() == QStringLiteral("resume"); }));
  EXPECT_TRUE(wiring_->bar()->text().startsWith(QStringLiteral("Paused, 2 waiting")))
      << wiring_->bar()->text().toStdString();

  ASSERT_TRUE(click("barResume"));
  EXPECT_TRUE(spinUntil([&] { return !pausedSwitch(); }));
  EXPECT_TRUE(spinUntil([&] { return wiring_->bar()->action() != QStringLiteral("resume"); }));

  // What the bar's pause button calls.
  wiring_->bar()->pause();
  EXPECT_TRUE(spinUntil([&] { return pausedSwitch(); }));
}

TEST_F(UploadScreensLive, TheActivityViewOpensBesideTheLibraryListsTheImportAndRetriesFailedFiles) {
  // Two failed files and one waiting.
  queueGone(3);
  db()->call([](DbContext& c) {
    c.execute(
        "UPDATE upload_queue SET status = 'failed', attempts = 8, last_error = 'source_gone' WHERE source_id "
        "<> "
        "'/gone/IMG_2.jpg'",
        {});
  });
  start(1000);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(spinUntil([&] { return wiring_->bar()->failedLine() == QStringLiteral("2 failed"); }));

  // A wide window: the side sheet over the library.
  ASSERT_TRUE(click("uploadStatusBar"));
  ASSERT_TRUE(spinUntil([&] { return findItem(window_, QStringLiteral("uploadDetails")) != nullptr; }));
  EXPECT_EQ(location(), "/");
  UploadDetailsModel& details = *wiring_->details();
  EXPECT_EQ(details.failedValue(), QStringLiteral("2"));
  ASSERT_TRUE(spinUntil([&] { return details.shownOperations().size() == 1; }));
  EXPECT_EQ(details.shownOperations().front().failed, 2);

  // The Failed counter closes the sheet and opens the failed uploads.
  ASSERT_TRUE(click("statFailed"));
  ASSERT_TRUE(arrivesAt("/diagnostics/uploads"));
  EXPECT_TRUE(spinUntil([&] { return findItem(window_, QStringLiteral("uploadDetails")) == nullptr; }));
  AppRoot::instance().shell()->go(QStringLiteral("/"));
  ASSERT_TRUE(arrivesAt("/"));
  ASSERT_TRUE(click("uploadStatusBar"));
  ASSERT_TRUE(spinUntil([&] { return findItem(window_, QStringLiteral("uploadDetails")) != nullptr; }));

  // Still paused: the retried rows wait instead of failing again at once.
  ASSERT_TRUE(click("retryFailed"));
  EXPECT_TRUE(spinUntil([&] { return rows("pending") == 3 && rows("failed") == 0; }));
  EXPECT_TRUE(spinUntil([&] { return wiring_->bar()->failedLine().isEmpty(); }));

  QTest::keyClick(window_, Qt::Key_Escape);
  EXPECT_TRUE(spinUntil([&] { return findItem(window_, QStringLiteral("uploadDetails")) == nullptr; }));

  // A narrow window: the page.
  window_->resize(600, 700);
  ui_.settle();
  ASSERT_TRUE(click("uploadStatusBar"));
  EXPECT_TRUE(arrivesAt("/uploads"));
}

TEST_F(UploadScreensLive, TheReviewScreenSettlesUploadsAndLeavesOutThroughTheLiveActions) {
  queueGone(1);
  start(600);
  if (HasFatalFailure()) return;
  auto index = db();
  // Three photos the library never had; the library once had and deleted the third.
  index->call([](DbContext& c) {
    for (int64_t id : {101, 102, 103}) {
      c.execute(
          "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, created_ms, "
          "updated_ms, status) VALUES (?, 'files', ?, 10, 'c', 1, 1, 'review')",
          {DbValue(id), DbValue("s" + std::to_string(id))});
      c.execute("INSERT INTO kv (key, value) VALUES (?, ?)",
                {DbValue("uploadReview:" + std::to_string(id)), DbValue("h" + std::to_string(id))});
    }
  });
  const auto keys = device_.container().read(libraryKeysProvider);
  index->call([&](DbContext& c) {
    c.execute("INSERT INTO deleted_contents (fingerprint, deleted) VALUES (?, 1)",
              {DbValue(contentFingerprint(keys->masterKey(), "h103"))});
  });

  AppRoot::instance().shell()->push(QStringLiteral("/uploads"));
  ASSERT_TRUE(arrivesAt("/uploads"));
  ASSERT_TRUE(spinUntil([&] {
    return wiring_->details()->reviewTitle() == QStringLiteral("3 photos are not in the library yet");
  }));
  ui_.settle();
  // What a tap on the review row runs.
  wiring_->details()->openReview();
  ASSERT_TRUE(spinUntil([&] { return findItem(window_, QStringLiteral("notInLibraryScreen")) != nullptr; }));
  // Opening settles first: the deleted one goes on without a question.
  ASSERT_TRUE(spinUntil([&] { return wiring_->review() && wiring_->review()->rowCount() == 2; }));
  EXPECT_EQ(statusOf(103), "pending");
  EXPECT_EQ(sync::db::getKv(*index, "uploadReview:103"), "1");
  ui_.settle();

  // What the tile and the upload button run.
  wiring_->review()->toggle(101);
  wiring_->review()->upload();
  EXPECT_TRUE(spinUntil([&] { return statusOf(101) == "pending"; }));
  EXPECT_FALSE(sync::db::getKv(*index, "uploadReview:101").has_value());
  ASSERT_TRUE(spinUntil([&] { return wiring_->review()->rowCount() == 1; }));
  ui_.settle();

  wiring_->review()->toggle(102);
  wiring_->review()->leaveOut();
  EXPECT_TRUE(spinUntil([&] { return wiring_->review()->rowCount() == 0; }));
  const auto leftOut = index->call([](DbContext& c) {
    auto found =
        c.select("SELECT left_out FROM source_items WHERE source_kind = 'files' AND source_id = 's102'");
    return found.empty() ? std::string() : sync::db::convertText(found.front().at(0));
  });
  EXPECT_EQ(leftOut, "review");
}

TEST_F(UploadScreensLive, TheScreensGoWithTheLockAndComeBackWithTheUnlock) {
  queueGone(1);
  start();
  if (HasFatalFailure()) return;
  auto& screens = FeatureScreens::instance();
  EXPECT_EQ(screens.modelOf(QStringLiteral("UploadDetailsScreen")), wiring_->details());
  EXPECT_EQ(screens.modelOf(QStringLiteral("UploadStatusBar")), wiring_->bar());

  await(device_.session().lock());
  ASSERT_TRUE(arrivesAt("/unlock"));
  EXPECT_EQ(wiring_->bar(), nullptr);
  EXPECT_EQ(wiring_->details(), nullptr);
  EXPECT_EQ(screens.modelOf(QStringLiteral("UploadDetailsScreen")), nullptr);
  EXPECT_EQ(screens.modelOf(QStringLiteral("UploadStatusBar")), nullptr);

  await(device_.session().unlock(std::nullopt, kPassphrase));
  ASSERT_TRUE(arrivesAt("/"));
  ASSERT_TRUE(spinUntil([&] { return wiring_->bar() != nullptr; }));
  EXPECT_TRUE(spinUntil([&] { return barShows(); }));
}

}  // namespace
}  // namespace ombrel
