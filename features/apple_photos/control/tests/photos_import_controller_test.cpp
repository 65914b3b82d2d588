/*
 * Exercises PhotosImportController with a fixture photo library, a real scanner and a real
 * database, replacing threads with one queue run by hand. Both the background and the ui hook
 * append to jobs, so no scan reads and no outcome lands until a test runs the queue, and jobs run
 * in the order they were posted. That lets a test send requests while a scan is pending, or stop
 * between progress and outcome. Toasts, scan flags and drain calls are recorded for comparison,
 * and fake replaces the scanner where only its result matters.
 */
#include "features/apple_photos/control/photos_import_controller.h"

#include <gtest/gtest.h>

#include <deque>

#include "core_sync/src/db/queries.h"
#include "features/apple_photos/library/fixture_photo_library.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"

namespace ombrel::apple_photos::control_test {

using sync::db::DbContext;

FixtureItem photo(const std::string& id, int64_t createdMs) {
  FixtureItem item;
  item.asset.id = id;
  item.asset.createdMs = item.asset.modifiedMs = createdMs;
  return item;
}

// The scan's thread and the UI's, as queues a test runs by hand.
struct ControlRig {
  ombrel::testing::PipelineRig lib;
  ombrel::testing::FakeClock clock;
  folder_import::ScanIndexStore index{lib.dir / "support"};
  folder_import::ScanContext context{*lib.db, *lib.writer, lib.keys, "dev-1", clock, nullptr};
  FixturePhotoLibrary photos{Json::object(), lib.dir, lib.dir / "tmp", clock};
  std::deque<PhotosImportController::Job> jobs;
  std::vector<std::pair<ToastKind, std::string>> toasts;
  std::vector<bool> scans;  // the retry flag of each scan run
  int drains = 0;
  // Answers the unlocked hook, asked when a scan fails and before a remembered scan; locked
  // instead makes prepare throw. They are independent, so a test can lock before a scan or midway
  // through it.
  bool unlocked = true;
  bool locked = false;
  std::function<PhotoScanResult(bool)> fake;  // in place of the real scan when set
  // Declared last so that it is destroyed first, while the clock, photos and members its hooks use
  // still exist.
  std::unique_ptr<PhotosImportController> controller;

  ControlRig() {
    PhotosImportController::Hooks hooks;
    hooks.database = [this]() -> sync::db::LibraryDb& { return *lib.db; };
    hooks.prepare = [this]() -> PhotosImportController::Scan {
      if (locked) throw PhotosLibraryLocked();
      return
          [this](const PhotoSelection& selection, bool retry, const std::function<void(int64_t)>& progress) {
            // Recorded before the scan runs, so one that throws is counted too.
            scans.push_back(retry);
            if (fake) return fake(retry);
            return ApplePhotosScanner(photos, photos.bursts(), nullptr, index)
                .scan(selection, context, retry, progress);
          };
    };
    hooks.unlocked = [this] { return unlocked; };
    hooks.toast = [this](ToastKind kind, const std::string& text) { toasts.emplace_back(kind, text); };
    hooks.drain = [this] { ++drains; };
    hooks.background = [this](PhotosImportController::Job job) { jobs.push_back(std::move(job)); };
    hooks.ui = [this](PhotosImportController::Job job) { jobs.push_back(std::move(job)); };
    controller = std::make_unique<PhotosImportController>(photos, clock, std::move(hooks));
  }

  void runJobs() {
    while (!jobs.empty()) {
      // Moved out and popped before it runs, because a job may append further jobs to the queue.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  void choose(std::vector<std::string> albums) {
    PhotoSelection picked;
    picked.albumIds = std::move(albums);
    controller->choose(picked);
  }
  int64_t queued() {
    return lib.db->call([](DbContext& c) {
      return std::get<int64_t>(c.select("SELECT COUNT(*) FROM upload_queue", {}).at(0).at(0));
    });
  }
};

TEST(PhotosImportController, NothingChosenScansNothing) {
  ControlRig rig;
  rig.controller->rescan(false);
  rig.controller->rescan(true);
  rig.runJobs();
  EXPECT_TRUE(rig.scans.empty());
  EXPECT_TRUE(rig.toasts.empty());
}

TEST(PhotosImportController, ThreeRequestsDuringAScanFoldIntoOneReimport) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.addItem(photo("p", 1), {"a"});
  // choose itself starts a scan with retry set; reading() is true at once, though the job has not
  // run.
  rig.choose({"a"});
  EXPECT_TRUE(rig.controller->reading());
  rig.controller->rescan(false);
  rig.controller->rescan(true);
  rig.controller->rescan(false);
  rig.runJobs();
  // Four requests, two scans: the first flag is from choose, the second from folding false, true
  // and false.
  EXPECT_EQ(rig.scans, (std::vector<bool>{true, true}));
  EXPECT_FALSE(rig.controller->reading());
  ASSERT_EQ(rig.toasts.size(), 2u);
  EXPECT_EQ(rig.toasts[0], (std::pair<ToastKind, std::string>{ToastKind::info, "Photos: 1 queued"}));
  EXPECT_EQ(rig.toasts[1].second, "Photos: nothing to import, 0 already in the library");
  // Only the scan that queued something started the upload queue.
  EXPECT_EQ(rig.drains, 1);
}

TEST(PhotosImportController, AReimportKeepsTheRemovedCountOfTheLastNormalScan) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  rig.choose({"a"});
  // The re-import finds 5, with 0 removed and 2 restored; the normal scan finds 7, with 4 removed.
  rig.fake = [](bool retry) {
    return retry ? PhotoScanResult{5, 0, 0, 2, 3} : PhotoScanResult{7, 0, 4, 0, 0};
  };
  // This runs the re-import started by choose; the normal scan follows.
  rig.runJobs();
  rig.controller->rescan(false);
  rig.runJobs();
  EXPECT_EQ(rig.controller->selection().found, 7);
  EXPECT_EQ(rig.controller->selection().removed, 4);
  EXPECT_EQ(rig.toasts.back().second,
            "Photos: nothing new, 4 you removed from the library stayed out (Re-import brings them back)");
  rig.clock.advance(std::chrono::minutes(5));
  rig.controller->rescan(true);
  rig.runJobs();
  const PhotoSelection after = rig.controller->selection();
  EXPECT_EQ(after.found, 5);
  // The re-import reported 0 removed, yet the 4 from the normal scan before it stays.
  EXPECT_EQ(after.removed, 4);
  EXPECT_EQ(after.lastScanMs, rig.clock.nowMs());
  EXPECT_EQ(rig.toasts.back().second, "Photos: 2 restored from the trash");
  // What a scan leaves is stored with the choice.
  auto stored = readPhotoSelection(sync::db::getKv(*rig.lib.db, std::string(kPhotoSelectionKey)));
  EXPECT_EQ(stored.albumIds, std::vector<std::string>{"a"});
  EXPECT_EQ(stored.found, 5);
  // None of the three scans queued anything, so drain was not called.
  EXPECT_EQ(rig.drains, 0);
}

TEST(PhotosImportController, ALockDuringTheScanKeepsWhatWasQueuedAndRunsNoFurtherScanWhileLocked) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  for (int i = 0; i < 250; ++i)
    rig.photos.addItem(photo("p" + std::to_string(i), i), {"a"});
  // Page indexes start at 0, so the first page's 200 items are queued before the throw on the
  // second. unlocked is turned off before throwing because finish reads it to pick the toast.
  rig.photos.onPage = [&](const std::optional<std::string>&, int page) {
    if (page == 1) {
      rig.unlocked = false;
      throw std::runtime_error("the library keys are gone");
    }
  };
  rig.choose({"a"});
  // Remembered behind the pending scan, then dropped because the library is locked when that one
  // ends.
  rig.controller->rescan(false);
  rig.runJobs();
  EXPECT_EQ(rig.scans.size(), 1u);
  EXPECT_EQ(rig.toasts,
            (std::vector<std::pair<ToastKind, std::string>>{{ToastKind::error, kLockedDuringScan}}));
  EXPECT_EQ(rig.queued(), 200);
  EXPECT_FALSE(rig.controller->reading());
  EXPECT_FALSE(rig.controller->selection().lastScanMs);
}

TEST(PhotosImportController, LockedBeforeTheScanOrOtherFailuresSayWhatHappened) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  rig.locked = true;
  // prepare throws only after choose has stored the selection, so the rescan below has albums to
  // scan.
  rig.choose({"a"});
  rig.runJobs();
  EXPECT_FALSE(rig.controller->reading());
  EXPECT_TRUE(rig.scans.empty());
  EXPECT_EQ(rig.toasts.back(), (std::pair<ToastKind, std::string>{ToastKind::error, kUnlockFirst}));

  rig.locked = false;
  rig.fake = [](bool) -> PhotoScanResult { throw std::runtime_error("disk gone"); };
  rig.controller->rescan(false);
  rig.runJobs();
  EXPECT_EQ(rig.toasts.back(), (std::pair<ToastKind, std::string>{ToastKind::error, kScanFailed}));
  EXPECT_FALSE(rig.controller->selection().lastScanMs);
}

TEST(PhotosImportController, RefusedAccessShowsTheNoticeAndNeitherListsNorScans) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  rig.photos.accessGranted = false;
  EXPECT_FALSE(rig.controller->choices());
  EXPECT_TRUE(rig.controller->accessDenied());
  // The selection is stored before scan asks for access, so the refusal stops only the reading.
  rig.choose({"a"});
  rig.runJobs();
  EXPECT_TRUE(rig.scans.empty());

  rig.photos.accessGranted = true;
  auto choices = rig.controller->choices();
  ASSERT_TRUE(choices);
  EXPECT_FALSE(rig.controller->accessDenied());
  EXPECT_EQ(choices->albums.size(), 1u);
  // The choice was stored even though it could not be read then.
  EXPECT_EQ(rig.controller->selection().albumIds, std::vector<std::string>{"a"});
}

// 120 items give two reports, at 50 and 100; the last 20 show up only in the found count.
TEST(PhotosImportController, TheSeenCountMovesInStepsOf50) {
  ControlRig rig;
  rig.photos.addAlbum("a", "A");
  for (int i = 0; i < 120; ++i)
    rig.photos.addItem(photo("p" + std::to_string(i), i), {"a"});
  rig.choose({"a"});
  EXPECT_EQ(rig.controller->seen(), 0);
  // The scan job alone first; then the seen count as each progress job lands, before the outcome.
  auto scanJob = std::move(rig.jobs.front());
  rig.jobs.pop_front();
  scanJob();
  std::vector<int64_t> shown;
  // The scan job appended its progress jobs and then the outcome, so stopping with one job left
  // keeps finish from running yet.
  while (rig.jobs.size() > 1) {
    auto job = std::move(rig.jobs.front());
    rig.jobs.pop_front();
    job();
    shown.push_back(rig.controller->seen());
  }
  EXPECT_EQ(shown, (std::vector<int64_t>{50, 100}));
  rig.runJobs();
  EXPECT_FALSE(rig.controller->reading());
  EXPECT_EQ(rig.controller->selection().found, 120);
}

}  // namespace ombrel::apple_photos::control_test
