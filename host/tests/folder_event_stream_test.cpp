/*
 * Runs a folder stream on real inotify against a temporary tree and checks what it reports. Each
 * test starts a stream, changes files, then waits in Reports, where callbacks from the stream's
 * thread meet the test thread under a mutex. A wait merges what has arrived and clears it, so the
 * next wait judges just the changes made since. Silence is tested through a later change: once
 * that one is reported, an earlier unwanted report would show in the same merged answer.
 */
#include "host/folder_event_stream.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <cerrno>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "core_base/src/log.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Paths = std::set<std::string>;

// The temporary stream is destroyed at the end of its statement, so the file is written and closed
// on return. Missing parent folders are created too, which inside a watched root is a change of
// its own.
void makeFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "bytes";
}

// Collects the reports of one stream from its thread.
class Reports {
 public:
  FolderEventStream::Callback callback() {
    // The callback keeps a pointer to this object, so Reports must outlive the stream that calls
    // it.
    return [this](FolderChanges changes) {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(changes));
    };
  }

  // Waits until the reports gathered so far satisfy `done`; then answers them all merged, and forgets them.
  FolderChanges until(const std::function<bool(const FolderChanges&)>& done) {
    FolderChanges merged;
    // qWaitFor keeps the Qt event loop running while it polls. After 10 seconds the wait is
    // recorded as a failure, but the test goes on with whatever had been merged.
    bool arrived = QTest::qWaitFor(
        [&] {
          merged = this->merged();
          return done(merged);
        },
        10'000);
    EXPECT_TRUE(arrived) << "no such report";
    std::lock_guard lock(mutex_);
    // Taken before the clear, so a test can tell one report from several that merged into the same
    // answer.
    count_ = reports_.size();
    reports_.clear();
    return merged;
  }

  FolderChanges untilDir(const std::string& dir) {
    return until([&](const FolderChanges& c) { return c.dirs.count(dir) > 0; });
  }

  size_t countAtLastWait() const { return count_; }

 private:
  // Folder names are joined as sets and flags are ORed: "." in two reports comes out once, and one
  // report with `whole` set marks the merged answer.
  FolderChanges merged() {
    std::lock_guard lock(mutex_);
    FolderChanges all;
    for (const auto& r : reports_) {
      all.dirs.insert(r.dirs.begin(), r.dirs.end());
      all.trees.insert(r.trees.begin(), r.trees.end());
      all.whole |= r.whole;
      all.rootChanged |= r.rootChanged;
    }
    return all;
  }

  std::mutex mutex_;
  std::vector<FolderChanges> reports_;
  size_t count_ = 0;
};

class FolderEventStreamTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  fs::path root = temp / "Photos";
  testing::FakeClock clock;
  // Needs the clock declared above it, as members are built in order. Tests move that clock by
  // hand to age a note.
  OwnWrites ownWrites{clock};
  Reports reports;

  // Starts the stream before returning it, so changes a test makes afterwards fall under a running
  // watch.
  std::unique_ptr<FolderEventStream> watch(const fs::path& path, std::chrono::milliseconds latency = 100ms) {
    auto stream = std::make_unique<FolderEventStream>(path.string(), latency, reports.callback(), ownWrites);
    EXPECT_TRUE(stream->start());
    return stream;
  }

  // These folders exist before a stream starts, so they are not reported as new trees.
  void SetUp() override { fs::create_directories(root / "2024" / "May"); }
};

TEST_F(FolderEventStreamTest, FilesReportTheFolderThatHoldsThem) {
  auto stream = watch(root);
  makeFile(root / "a.jpg");
  auto first = reports.untilDir(".");
  EXPECT_EQ(first.dirs, Paths{"."});
  EXPECT_TRUE(first.trees.empty());
  // May already exists, so only the file is new: its folder is named relative to the root and the
  // parent 2024 is not listed.
  makeFile(root / "2024" / "May" / "b.jpg");
  EXPECT_EQ(reports.untilDir("2024/May").dirs, Paths{"2024/May"});
}

TEST_F(FolderEventStreamTest, NewFoldersAreReportedAsTreesAndWatchedFromThenOn) {
  auto stream = watch(root);
  fs::create_directories(root / "Trip");
  makeFile(root / "Trip" / "x.jpg");
  // The new folder and the file in it may come in separate reports, so the wait asks for both.
  auto trip =
      reports.until([](const FolderChanges& c) { return c.trees.count("Trip") && c.dirs.count("Trip"); });
  EXPECT_EQ(trip.trees, Paths{"Trip"});
  EXPECT_EQ(trip.dirs, Paths{"Trip"});

  // Built beside the root, out of the stream's sight. The rename then brings in a finished tree,
  // which is reported once by its top folder, without a separate entry for Deep.
  fs::create_directories(temp / "Outside" / "Deep");
  makeFile(temp / "Outside" / "Deep" / "y.jpg");
  fs::rename(temp / "Outside", root / "2024" / "Moved");
  EXPECT_EQ(reports.until([](const FolderChanges& c) { return !c.trees.empty(); }).trees,
            Paths{"2024/Moved"});
  // Deep arrived inside the moved folder, so this report shows that subfolders of a new tree are
  // watched as well.
  makeFile(root / "2024" / "Moved" / "Deep" / "z.jpg");
  EXPECT_EQ(reports.untilDir("2024/Moved/Deep").dirs, Paths{"2024/Moved/Deep"});

  // A folder renamed inside the tree is watched under its new name only.
  fs::rename(root / "2024" / "Moved", root / "Renamed");
  // Waiting here also clears the reports of the rename, so the next wait sees just the write under
  // the new name.
  reports.until([](const FolderChanges& c) { return c.trees.count("Renamed"); });
  makeFile(root / "Renamed" / "Deep" / "w.jpg");
  EXPECT_EQ(reports.untilDir("Renamed/Deep").dirs, Paths{"Renamed/Deep"});
}

// Each of these changes must give no report; a file written afterwards shows what was reported before it.
TEST_F(FolderEventStreamTest, QuietChangesGiveNoReport) {
  makeFile(root / "album" / "old.jpg");
  makeFile(root / "album" / "keep.jpg");
  // Made before the stream starts; otherwise z itself would be reported as a new tree and spoil
  // the check on `trees`.
  fs::create_directories(root / "z");
  auto stream = watch(root);

  fs::remove(root / "album" / "old.jpg");
  makeFile(root / ".DS_Store");
  makeFile(root / "album" / ".hidden.jpg");
  fs::create_directories(root / ".cache");
  makeFile(root / ".cache" / "thumb.jpg");
  fs::last_write_time(root / "album", fs::file_time_type::clock::now());
  // The note comes before the write. Without it, mine.jpg would add "." to the reported folders.
  ownWrites.note((root / "mine.jpg").string());
  makeFile(root / "mine.jpg");
  makeFile(root / "z" / "sentinel.jpg");
  auto quiet = reports.untilDir("z");
  EXPECT_EQ(quiet.dirs, Paths{"z"});
  EXPECT_TRUE(quiet.trees.empty());
  EXPECT_FALSE(quiet.whole || quiet.rootChanged);

  // Renaming and touching a file report its folder.
  fs::rename(root / "album" / "keep.jpg", root / "album" / "renamed.jpg");
  EXPECT_EQ(reports.untilDir("album").dirs, Paths{"album"});
  fs::last_write_time(root / "album" / "renamed.jpg", fs::file_time_type::clock::now());
  EXPECT_EQ(reports.untilDir("album").dirs, Paths{"album"});

  // Our own note expires.
  clock.advance(11s);
  // The clock has moved 11 seconds past the note, so writing the same path now counts as a foreign
  // change.
  makeFile(root / "mine.jpg");
  EXPECT_EQ(reports.untilDir(".").dirs, Paths{"."});
}

TEST_F(FolderEventStreamTest, ABurstAboveTheCapAsksForAWholeRescan) {
  // A long coalescing time keeps the whole burst in one report even on a busy machine.
  auto stream = watch(root, 3000ms);
  for (int i = 0; i < 300; ++i)
    fs::create_directories(root / ("folder" + std::to_string(i)));
  auto burst = reports.until([](const FolderChanges& c) { return c.whole; });
  EXPECT_TRUE(burst.dirs.empty());
  EXPECT_TRUE(burst.trees.empty());
  // One callback carried the whole burst; a list of folders sent ahead of the `whole` report would
  // make this 2.
  EXPECT_EQ(reports.countAtLastWait(), 1u);
}

// Counts what the folder watch logs.
class CountingSink : public LogSink {
 public:
  void write(LogLevel, std::string_view scope, std::string_view, std::string_view) override {
    if (scope == "folder_watch") ++count;
  }
  // Atomic because log lines can come from the stream's thread while the test owns the counter.
  std::atomic<int> count{0};
};

TEST_F(FolderEventStreamTest, AtTheWatchLimitEveryChangeAsksForAWholeRescanAndIsLoggedOnce) {
  CountingSink sink;
  setLogSink(&sink);
  fs::create_directories(root / "other");
  // The system takes the root's watch and the first folder's, then no more.
  int watches = 0;
  FolderEventStream stream(root.string(), 100ms, reports.callback(), ownWrites,
                           [&](int fd, const char* path, uint32_t mask) {
                             // The tree has four folders: the root, 2024, May and other. Calls 1
                             // and 2 reach inotify, and call 3 fails with ENOSPC, the error
                             // inotify gives when the user's watch limit is reached.
                             if (++watches > 2) {
                               errno = ENOSPC;
                               return -1;
                             }
                             return inotify_add_watch(fd, path, mask);
                           });
  ASSERT_TRUE(stream.start());
  auto atStart = reports.until([](const FolderChanges& c) { return c.whole; });
  EXPECT_TRUE(atStart.dirs.empty() && atStart.trees.empty());
  makeFile(root / "a.jpg");
  fs::create_directories(root / "New");
  // The first wait cleared the report from the start, so this `whole` comes from the new changes.
  auto later = reports.until([](const FolderChanges& c) { return c.whole; });
  EXPECT_TRUE(later.dirs.empty() && later.trees.empty());
  // The stream is stopped before its sink is taken away and the count is read.
  stream.stop();
  setLogSink(nullptr);
  EXPECT_EQ(sink.count, 1);
}

TEST_F(FolderEventStreamTest, TheRootMovedOrDeletedIsReported) {
  auto stream = watch(root);
  fs::rename(root, temp / "Elsewhere");
  EXPECT_TRUE(reports.until([](const FolderChanges& c) { return c.rootChanged; }).rootChanged);
  stream->stop();

  fs::create_directories(root);
  stream = watch(root);
  fs::remove_all(root);
  EXPECT_TRUE(reports.until([](const FolderChanges& c) { return c.rootChanged; }).rootChanged);
}

TEST_F(FolderEventStreamTest, ARootBehindASymbolicLinkReportsRelativeToIt) {
  fs::create_directory_symlink(root, temp / "link");
  auto stream = watch(temp / "link");
  // The root is resolved through the link, while the write below uses the real path. Both lead to
  // the same relative name, "2024".
  EXPECT_EQ(stream->realRoot(), fs::canonical(root).string());
  makeFile(root / "2024" / "c.jpg");
  EXPECT_EQ(reports.untilDir("2024").dirs, Paths{"2024"});
}

TEST_F(FolderEventStreamTest, StartAndStop) {
  FolderEventStream missing((temp / "missing").string(), 100ms, reports.callback(), ownWrites);
  EXPECT_FALSE(missing.start());
  EXPECT_FALSE(missing.running());
  makeFile(temp / "file.jpg");
  // A root that exists but is a regular file is refused like a missing one.
  FolderEventStream file((temp / "file.jpg").string(), 100ms, reports.callback(), ownWrites);
  EXPECT_FALSE(file.start());

  auto stream = watch(root);
  // Starting a running stream answers true again, and stopping twice does no harm.
  EXPECT_TRUE(stream->start());
  stream->stop();
  stream->stop();
  EXPECT_FALSE(stream->running());
  // Changes while stopped are not reported after a restart.
  makeFile(root / "while-stopped.jpg");
  EXPECT_TRUE(stream->start());
  makeFile(root / "2024" / "after.jpg");
  // A late report of while-stopped.jpg would add "." to this set.
  EXPECT_EQ(reports.untilDir("2024").dirs, Paths{"2024"});
}

}  // namespace
}  // namespace ombrel
