/*
 * Runs zipFolder() from a folder to a queued archive, against a real library database and real
 * files in temporary folders. ZipRig supplies the callbacks and records what they receive, while
 * RecordingFiles takes the place of the upload queue. The tests cover a zip that succeeds, three
 * ways to fail and a stop from outside, with or without a locked library. After each they look at
 * what is left behind: inbox slots, operation rows, activity lines and reported problems.
 */
#include "features/folder_import/drops/zip_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <thread>

#include "features/folder_import/drops/tests/drop_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

// Keeps the candidates instead of importing them. The returned count matters: zipFolder() starts
// the uploads only when it is above zero.
struct RecordingFiles : PlainFileQueue {
  int64_t importCandidates(const std::vector<SourceCandidate>& candidates,
                           const std::optional<std::string>& into, int64_t operationId) override {
    for (const auto& each : candidates)
      queued.push_back(each);
    folder = into;
    operation = operationId;
    return int64_t(candidates.size());
  }
  std::vector<SourceCandidate> queued;
  std::optional<std::string> folder;
  int64_t operation = 0;
};

// The callbacks made by run() capture this, so a rig must stay in place and outlive the zips it
// started. The job is declared after the lines, so the rig lets go of it before the map that
// progress writes to is destroyed.
struct ZipRig {
  testing::PipelineRig lib;
  testing::TempDir tree;
  testing::FakeClock clock;
  TestDropServices services{lib};
  RecordingFiles files;
  std::map<std::string, std::string> lines;
  std::shared_ptr<ZipJob> job;
  bool locked = false;
  int uploads = 0;
  std::vector<ImportProblem> problems;

  // An empty work makes ZipJob::start() fall back to the real writer. The tests pass their own to
  // force an outcome.
  ZipFolderRun run(ZipJob::Work work = {}) {
    ZipFolderRun r;
    r.library = services.library_;
    r.supportDir = lib.dir / "support";
    r.files = &files;
    r.clock = &clock;
    r.libraryLocked = [this] { return locked; };
    r.startUploads = [this] { ++uploads; };
    // A line without a value means the activity is over, so its key is erased and an empty map
    // shows that nothing was left running.
    r.activity = [this](const std::string& key, std::optional<std::string> line) {
      if (line)
        lines[key] = *line;
      else
        lines.erase(key);
    };
    // Called twice per zip: with the job once it has started, and with null at the end, which
    // clears the pointer again.
    r.running = [this](const std::string&, std::shared_ptr<ZipJob> running) { job = std::move(running); };
    r.work = std::move(work);
    return r;
  }
  void zip(const DroppedFolder& folder, ZipFolderRun r, bool skip = false) {
    // waitFor() runs an event loop until the task is done, which also delivers the progress calls
    // queued by the worker.
    QCoro::waitFor(zipFolder(folder, std::move(r), std::string("folder-1"), &problems, skip));
  }
  // One text per row, the name and the bookmark id with a space between them, such as "Trip.zip
  // zip:<slot>".
  std::vector<std::string> operations() {
    return lib.db->call([](DbContext& c) {
      std::vector<std::string> rows;
      for (auto& row : c.select("SELECT name, bookmark_id FROM upload_operations"))
        rows.push_back(sync::db::convertText(row.at(0)) + " " + sync::db::convertText(row.at(1)));
      return rows;
    });
  }
  size_t slotCount() {
    auto inbox = lib.dir / "support" / "drop_inbox";
    // The inbox folder may not exist yet, and a directory_iterator on a missing path would throw.
    if (!fs::exists(inbox)) return 0;
    return size_t(std::distance(fs::directory_iterator(inbox), fs::directory_iterator()));
  }
};

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ZipFolder, AFolderBecomesOneQueuedArchive) {
  ZipRig z;
  // On this file system the backslash is an ordinary character of the name. It must come out as an
  // underscore in the archive's name.
  auto root = z.tree.path() / "Scans\\2024";
  put(root / "a.txt", "alpha");
  put(root / "sub" / "b.txt", std::string(5000, 'b'));
  put(root / "node_modules" / "x.js", "generated");
  auto folder = walkDroppedFolder(root.string(), true);
  // Added by hand, so the test does not depend on permissions, which would not stop a root user.
  folder.unreadable.push_back((root / "closed").string());

  z.zip(folder, z.run(), true);

  ASSERT_EQ(z.files.queued.size(), 1u);
  const auto& archive = z.files.queued[0];
  EXPECT_EQ(archive.displayName, "Scans_2024.zip");
  EXPECT_EQ(z.files.folder, "folder-1");
  EXPECT_EQ(z.uploads, 1);
  EXPECT_EQ(std::system(("unzip -tq '" + archive.sourceId + "' >/dev/null").c_str()), 0);
  // grep succeeds when it finds the name, so a skipped folder shows as a status other than 0.
  EXPECT_EQ(std::system(("unzip -l '" + archive.sourceId + "' | grep -q node_modules").c_str()) == 0, false);
  auto slot = fs::path(archive.sourceId).parent_path();
  EXPECT_FALSE(fs::exists(slot / "zip.part"));
  // The operation's bookmark id is "zip:" and the slot's folder name, which ties the row to the
  // folder that holds the archive.
  EXPECT_EQ(z.operations(), std::vector<std::string>{"Scans_2024.zip zip:" + slot.filename().string()});
  ASSERT_EQ(z.problems.size(), 1u);
  EXPECT_EQ(z.problems[0].name, "closed");
  EXPECT_EQ(z.problems[0].text, kZipUnreadableEntry);
  EXPECT_TRUE(z.lines.empty());
  EXPECT_EQ(z.job, nullptr);
}

TEST(ZipFolder, FailuresLeaveNoSlotNoOperationAndTheirSentence) {
  struct Case {
    const char* what;
    ZipJob::Work work;
    std::string reason;
  };
  // The first row uses the real writer on a file that was never created, so it ends with zero
  // entries and no error. The second returns error number 28, which selects the disk-full
  // sentence. The third throws, which the job turns into a missing result, and that is reported as
  // not written.
  const std::vector<Case> cases{
      {"nothing readable", {}, kZipNothingRead},
      {"disk full",
       [](auto&&...) {
         return ZipResult{0, {}, std::string("No space left on device"), 28};
       },
       kZipDiskFull},
      {"worker gone", [](auto&&...) -> ZipResult { throw std::logic_error("worker crashed"); },
       kZipNotWritten},
  };
  for (const auto& c : cases) {
    ZipRig z;
    DroppedFolder folder;
    folder.path = (z.tree.path() / "Trip").string();
    folder.files.push_back({(z.tree.path() / "Trip" / "gone.txt").string(), ".", 3});
    z.zip(folder, z.run(c.work));
    ASSERT_FALSE(z.problems.empty()) << c.what;
    // The archive's own problem comes last. In the first case the unreadable file is reported
    // before it.
    EXPECT_EQ(z.problems.back().name, "Trip.zip") << c.what;
    EXPECT_EQ(z.problems.back().text, c.reason) << c.what;
    EXPECT_TRUE(z.operations().empty()) << c.what;
    EXPECT_EQ(z.slotCount(), 0u) << c.what;
    EXPECT_TRUE(z.files.queued.empty()) << c.what;
  }
}

// A writer that works until it is told to stop.
ZipResult untilStopped(const std::string&, const std::function<void(int64_t, int64_t)>& progress,
                       const std::vector<ZipSource>&, const std::string& tempPath,
                       const std::function<bool()>& stop) {
  // Leaves a file in the slot, so the test can tell that stopping removes the folder with its
  // contents.
  std::ofstream(tempPath) << "partial";
  progress(1, 1);
  while (!stop())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ZipResult{0, {}, std::string("The zip was stopped."), std::nullopt};
}

// Whether the zip ended with the lock error (waitFor cannot carry an exception out).
QCoro::Task<bool> lockedOut(QCoro::Task<> zipping) {
  // Moved because a task can only be awaited as an rvalue. Other exceptions than ZipLocked are not
  // caught here.
  try {
    co_await std::move(zipping);
  } catch (const ZipLocked&) {
    co_return true;
  }
  co_return false;
}

TEST(ZipFolder, ACancelStopsTheWriterAndALockReportsIt) {
  for (bool locked : {false, true}) {
    ZipRig z;
    DroppedFolder folder;
    folder.path = (z.tree.path() / "Trip").string();
    folder.files.push_back({(z.tree.path() / "Trip" / "a.txt").string(), ".", 3});
    // The task runs at once up to its first suspension and continues whenever the event loop
    // turns, so the test can act while the zip is under way.
    auto running = zipFolder(folder, z.run(untilStopped), std::nullopt, &z.problems, false);
    // Waits for the progress line and not just for the job: it proves that the writer has started
    // and written its partial file.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return z.job && !z.lines.empty() && z.lines.begin()->second == "Zipping 1 of 1 files"; }));
    // Set before the cancel, since zipFolder() asks for the lock once, after the writer has ended.
    // Both rounds are cancelled, and the lock alone decides whether ZipLocked is thrown.
    z.locked = locked;
    z.job->cancel();
    EXPECT_EQ(QCoro::waitFor(lockedOut(std::move(running))), locked);
    // The stopped writer returns an error text, but a cancel is handled before that text is looked
    // at, so it does not become a problem.
    EXPECT_TRUE(z.problems.empty());
    EXPECT_EQ(z.slotCount(), 0u);
    EXPECT_TRUE(z.files.queued.empty());
    EXPECT_TRUE(z.lines.empty());
  }
}

}  // namespace
}  // namespace ombrel::folder_import
