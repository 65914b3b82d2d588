// A process killed with SIGKILL while a drop is being staged. At the next start the drop is reported once,
// what it had queued is whole and stays queued, the slots it left unqueued go once the inbox's grace has
// passed, the dropped files are untouched, and the drop made again brings each photo into the library once.
// The child is this test program again, running only the child test below.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/drops/tests/drop_rig.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"
#include "testing/src/test_child.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;

constexpr const char* kRootVar = "OMBREL_DROP_CRASH_ROOT";
constexpr const char* kFolderVar = "OMBREL_DROP_CRASH_FOLDER";

// The first day's photos are small, the second day's large, so that the kill finds files being copied; the
// folders are read in the order the disk lists them.
constexpr int kFirstDay = 20;
constexpr int kSecondDay = 48;
constexpr size_t kLargeBytes = 2 << 20;

QCoro::Task<bool> agree(int64_t, int64_t) {
  co_return true;
}

// Runs in the child only: drops the folder into the library until its parent kills it.
TEST(DropCrashChild, DropsUntilKilled) {
  const char* root = std::getenv(kRootVar);
  if (!root) GTEST_SKIP() << "runs as the child of the DropCrash test";
  testing::PipelineRig rig(nullptr, root);
  TestDropServices services(rig);
  testing::FakeClock clock;
  DropImportController controller(services, clock);
  QCoro::waitFor(controller.readDropped({std::getenv(kFolderVar)}, agree));
  // The parent kills the drop before it ends; one that ended anyway tells it so by its exit.
  std::_Exit(3);
}

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::set<fs::path> slotsIn(const fs::path& inbox) {
  std::set<fs::path> found;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(inbox, error))
    found.insert(item.path());
  return found;
}

// Starts the drop of `folder` in a child process of the rig's library and kills it once it has made more
// slots than the first day needs.
void dropInAChildUntilKilled(testing::PipelineRig& rig, const fs::path& folder, const fs::path& inbox) {
  rig.saveKeys();
  pid_t child = testing::startTestChild(
      "DropCrashChild.DropsUntilKilled",
      {std::string(kRootVar) + "=" + rig.dir.string(), std::string(kFolderVar) + "=" + folder.string()});
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (slotsIn(inbox).size() > kFirstDay + 4) {
      ::kill(child, SIGKILL);
      break;
    }
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the drop was not killed: " << status;
}

struct StagedRow {
  std::string name;
  std::string path;
  std::string status;
};

std::vector<StagedRow> stagedRows(sync::db::LibraryDb& db) {
  return db.call([](DbContext& c) {
    std::vector<StagedRow> rows;
    for (auto& row : c.select("SELECT display_name, source_id, status FROM upload_queue "
                              "WHERE source_kind = 'staged_file' ORDER BY id"))
      rows.push_back({sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)),
                      sync::db::convertText(row.at(2))});
    return rows;
  });
}

TEST(DropCrash, ADropKilledWhileStagingLosesNothingAndDoublesNothing) {
  testing::PipelineRig rig;
  testing::TempDir tree;
  const fs::path trip = tree.path() / "Trip";
  std::map<std::string, fs::path> sources;
  std::map<std::string, Bytes> contents;
  auto photo = [&](const std::string& day, const std::string& name, Bytes bytes) {
    auto path = trip / day / name;
    fs::create_directories(path.parent_path());
    testing::writeFile(path, bytes);
    sources[name] = path;
    contents[name] = std::move(bytes);
  };
  for (int i = 0; i < kFirstDay; ++i)
    photo("Day 1", "a" + std::to_string(i) + ".jpg", testing::testJpeg(64, 48, 100 + i));
  for (int i = 0; i < kSecondDay; ++i) {
    // A photo with room after its end, as cameras leave.
    Bytes bytes = testing::testJpeg(64, 48, 200 + i);
    bytes.resize(kLargeBytes, 0);
    photo("Day 2", "b" + std::to_string(i) + ".jpg", std::move(bytes));
  }
  const fs::path support = rig.dir / "support";
  const fs::path inbox = support / "drop_inbox";

  ASSERT_NO_FATAL_FAILURE(dropInAChildUntilKilled(rig, trip, inbox));

  // The next start: the drop is reported once and its marker goes.
  TestDropServices services(rig);
  testing::FakeClock clock(wallMs());
  DropImportController controller(services, clock);
  std::vector<std::string> toasts;
  auto notice = [&](const std::string& text) { toasts.push_back(text); };
  QCoro::waitFor(controller.noticeStoppedDrops(notice));
  QCoro::waitFor(controller.noticeStoppedDrops(notice));
  EXPECT_EQ(toasts,
            std::vector<std::string>{"The app stopped during a drop of Trip. Whatever got queued goes "
                                     "on. Drop it again for the rest."});

  // Each day is queued whole or not at all, each file once, and what is queued is the dropped file whole.
  auto killed = stagedRows(*rig.db);
  std::set<std::string> names;
  std::set<fs::path> queuedSlots;
  std::map<char, int> perDay;
  for (const auto& row : killed) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    ++perDay[row.name[0]];
    EXPECT_EQ(row.status, "pending");
    ASSERT_TRUE(contents.count(row.name)) << row.name;
    EXPECT_EQ(testing::readFile(row.path), contents[row.name]) << row.name;
    queuedSlots.insert(fs::path(row.path).parent_path());
  }
  EXPECT_TRUE(perDay['a'] == 0 || perDay['a'] == kFirstDay) << perDay['a'];
  EXPECT_TRUE(perDay['b'] == 0 || perDay['b'] == kSecondDay) << perDay['b'];
  for (const auto& [name, path] : sources)
    EXPECT_EQ(testing::readFile(path), contents[name]) << name;

  // Slots no row names stay for the inbox's grace, in case a drop still fills them, and go after it; the
  // queued ones stay.
  DropInbox dropInbox(support);
  const size_t left = slotsIn(inbox).size() - queuedSlots.size();
  EXPECT_EQ(dropInbox.sweep(*rig.db, clock), 0);
  clock.advance(std::chrono::milliseconds(DropInbox::kGraceMs + 60'000));
  EXPECT_EQ(dropInbox.sweep(*rig.db, clock), int(left));
  EXPECT_EQ(slotsIn(inbox), queuedSlots);

  // Dropped again, every photo reaches the library once: what the killed drop queued goes up, and its
  // second copy is a duplicate.
  EXPECT_EQ(QCoro::waitFor(controller.readDropped({trip.string()}, agree)), (DropResult{false, ""}));
  QueueUploadWorker worker(*rig.db,
                           [&](UploadPipeline::OnProgress onProgress) {
                             UploadPipeline::Options o;
                             o.onProgress = std::move(onProgress);
                             return std::shared_ptr<UploadPipeline>(rig.pipeline(std::move(o)));
                           },
                           {});
  auto drain = worker.drain();
  ASSERT_EQ(drain.wait_for(std::chrono::seconds(300)), std::future_status::ready);
  drain.get();
  EXPECT_EQ(sync::db::queueCountByStatus(*rig.db, "done"), int64_t(contents.size()));
  EXPECT_EQ(sync::db::queueCountByStatus(*rig.db, "duplicate"), int64_t(killed.size()));
  auto stored = rig.db->call([](DbContext& c) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto& row : c.select("SELECT display_name, file_id FROM upload_queue WHERE status = 'done'"))
      rows.emplace_back(sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)));
    return rows;
  });
  std::set<std::string> files;
  for (const auto& [name, fileId] : stored) {
    EXPECT_TRUE(files.insert(fileId).second) << name;
    EXPECT_EQ(rig.storedOriginal(fileId), contents[name]) << name;
  }
  EXPECT_EQ(files.size(), contents.size());
}

}  // namespace
}  // namespace ombrel::folder_import
