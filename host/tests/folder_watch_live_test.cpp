// Watched folders in a live container over the host's own folder-watch channel (inotify): a real library
// session, the import controller's quiet scans and real files written into a temporary tree.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/watch/folder_watch_controller.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/query_rows.h"
#include "host/folder_watch_channel.h"
#include "testing/src/spin_until.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::spinUntil;

class FolderWatchLive : public ::testing::Test {
 protected:
  // The order matters: the session must exist before its database can be written, and the
  // overrides must be in place before the restart so that the new container is built with them.
  // The watch controller is read last, from that container.
  FolderWatchLive() {
    await(device_.session().create(testing::memoryHome(), testing::kPassphrase));
    // Nothing uploads: the queue rows are what the tests look at.
    device_.container().read(databaseProvider)->putKv("uploadsPaused", "1");
    // Short timings let a scan follow a change within a test's patience. `settle` is the longest
    // pause here apart from `maxWait`, and the slow-writer test leans on it.
    WatchTimings timings;
    timings.quiet = 300ms;
    timings.maxWait = 10s;
    timings.minGap = 300ms;
    timings.settle = 1s;
    timings.retry = 200ms;
    timings.recheck = 200ms;
    device_.extraOverrides = folderImportRootOverrides();
    // Routes the watch providers to this fixture's own registry, where `host_` answers.
    for (auto& each : folderWatchRootOverrides(&channels_))
      device_.extraOverrides.push_back(each);
    device_.extraOverrides.push_back(watchTimingsProvider.overrideWithValue(timings));
    device_.restart();
    device_.start();
    watch_ = device_.container().read(folderWatchProvider);
  }

  // Looked up on each call, so a test does not hold on to a controller across a lock and unlock.
  ImportController& import() { return *device_.container().read(importControllerProvider); }
  // Queue rows of a file and the size the newest one recorded.
  std::pair<int64_t, int64_t> rows(const fs::path& path) {
    return device_.container().read(databaseProvider)->call([&](DbContext& context) {
      auto found = context.select("SELECT COUNT(*), MAX(size_bytes) FROM upload_queue WHERE source_id = ?",
                                  {DbValue(path.string())});
      // An aggregate query without GROUP BY gives exactly one row, even for an unknown path, so
      // `front()` is there to read.
      auto count = sync::db::convertInteger(found.front().at(0), "count");
      // MAX over no rows is NULL, so the size is converted only when the count is above zero; an
      // unknown file answers {0, 0}.
      return std::pair<int64_t, int64_t>(count,
                                         count ? sync::db::convertInteger(found.front().at(1), "size") : 0);
    });
  }
  // A finished file moved in, as a copy tool does: written elsewhere with an old time, then renamed.
  void copyIn(const fs::path& path) {
    // Staging lies beside the watched roots, not in them, so writing there goes unseen. It shares
    // their temporary tree, which lets the rename move the finished file in one step.
    auto staging = tree_ / ".staging";
    fs::create_directories(staging);
    std::ofstream(staging / path.filename(), std::ios::binary) << "photo " << path.filename().string();
    // One hour old is far beyond the 1 second `settle`, so the file does not look as if it were
    // still being written.
    fs::last_write_time(staging / path.filename(), fs::file_time_type::clock::now() - 1h);
    fs::rename(staging / path.filename(), path);
  }
  // Returns once the folder's state is `watching`; a file written earlier could be missed by the
  // watch.
  std::string addFolder(const fs::path& root) {
    auto id = await(import().addFolder(root.string(), FolderContent::photos));
    EXPECT_TRUE(id);
    EXPECT_TRUE(spinUntil([&] {
      // `count` goes first because `at` throws for an id that has no state yet.
      return watch_->states().count(*id) && watch_->states().at(*id) == FolderWatchState::watching;
    }));
    return id.value_or("");
  }

  // Members are destroyed in reverse order: the controller and the device go before the host
  // channel, and the registry goes last.
  ChannelRegistry channels_;
  FolderWatchChannel host_{channels_, 100ms};
  testing::Device device_;
  testing::TempDir tree_;
  std::shared_ptr<FolderWatchController> watch_;
};

TEST_F(FolderWatchLive, AFileCopiedInIsQueuedByItself) {
  auto root = tree_ / "Camera";
  fs::create_directories(root / "DCIM");
  addFolder(root);
  copyIn(root / "DCIM" / "b.jpg");
  // Nothing here asks for a scan; the row can only come from the watch noticing the renamed file.
  EXPECT_TRUE(spinUntil([&] { return rows(root / "DCIM" / "b.jpg").first == 1; }));
  EXPECT_TRUE(import().state().quiet.empty() || spinUntil([&] { return import().state().quiet.empty(); }));
}

TEST_F(FolderWatchLive, ASlowWriterIsScannedOnceAfterItSettles) {
  auto root = tree_ / "Phone";
  fs::create_directories(root);
  addFolder(root);
  auto file = root / "clip.jpg";
  int64_t written = 0;
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 6; ++i) {
      // The flush puts each 1000 bytes on disk at once, so the file grows and its time is renewed
      // every round.
      out << std::string(1000, 'x') << std::flush;
      written += 1000;
      // 300 ms between writes stays well under the 1 second `settle`, so the file never rests long
      // enough to be queued during the six rounds.
      QTest::qWait(300);
      // Still being written: held back, never queued half.
      EXPECT_EQ(rows(file).first, 0) << i;
    }
  }
  EXPECT_TRUE(spinUntil([&] { return rows(file).first > 0; }));
  // One row with 6 × 1000 = 6000 bytes: the file was queued once, at its full size.
  EXPECT_EQ(rows(file), std::make_pair(int64_t(1), written));
}

TEST_F(FolderWatchLive, TheLockStopsTheWatchAndTheUnlockResumesIt) {
  auto root = tree_ / "Scans";
  fs::create_directories(root);
  auto id = addFolder(root);
  await(device_.session().lock());
  // The lock must clear the states as well as end the watch; the later wait for `watching` would
  // otherwise pass on a stale entry.
  EXPECT_TRUE(spinUntil([&] { return !watch_->watching() && watch_->states().empty(); }));
  await(device_.session().unlock(std::nullopt, testing::kPassphrase));
  EXPECT_TRUE(spinUntil(
      [&] { return watch_->states().count(id) && watch_->states().at(id) == FolderWatchState::watching; }));
  copyIn(root / "e.jpg");
  EXPECT_TRUE(spinUntil([&] { return rows(root / "e.jpg").first == 1; }));
}

TEST_F(FolderWatchLive, AVanishedFolderIsReportedWithoutTouchingItsQueuedFiles) {
  auto root = tree_ / "Card";
  fs::create_directories(root);
  std::ofstream(root / "a.jpg") << "a";
  auto id = addFolder(root);
  // The file was there before the folder was added, so its row must exist by the time `addFolder`
  // returns. The rest of the test depends on it.
  ASSERT_EQ(rows(root / "a.jpg").first, 1);
  fs::remove_all(root);
  EXPECT_TRUE(spinUntil([&] { return watch_->states().at(id) == FolderWatchState::unreachable; }));
  // The folder stays registered although it is gone from disk.
  EXPECT_TRUE(import().folders().byId(id));
  auto cancelled = device_.container().read(databaseProvider)->call([&](DbContext& context) {
    return sync::db::countOf(
        context,
        "SELECT COUNT(*) FROM upload_queue q JOIN upload_operations o ON o.id = q.operation_id "
        "WHERE o.cancelled_ms IS NOT NULL");
  });
  // Checked through the operations because a cancelled one could keep its queue row, which the row
  // count alone would not show.
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(rows(root / "a.jpg").first, 1);
}

}  // namespace
}  // namespace ombrel::folder_import
