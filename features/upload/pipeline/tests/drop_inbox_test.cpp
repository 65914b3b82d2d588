/*
 * Checks how files dropped into the app are staged, each into a slot folder of its own, and when a
 * sweep may delete such slots. Staging tests use plain temporary folders and look at the resulting
 * files, times and problems. Sweep tests add a PipelineRig, whose queue rows name staged files,
 * and a FakeClock that makes slots look fresh or old. An fsync defined here stands in for the C
 * library's in this program and reports to the live FlushWatch, which lets a test order flushes
 * against the deletion of a source.
 */
#include "features/upload/pipeline/drop_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/tests/fault_store.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace {

// Calls to fsync while a FlushWatch lives are told to it with the path of their file or folder.
std::mutex flushMutex;
// Guarded by flushMutex. It is empty while no FlushWatch lives, and fsync then goes straight to
// the kernel.
std::function<void(const std::filesystem::path&)> flushWatcher;

// There is one watcher for the whole program, so only one FlushWatch may live at a time: a second
// would replace the first one's watcher, and whichever died first would clear it.
class FlushWatch {
 public:
  explicit FlushWatch(std::function<void(const std::filesystem::path&)> watcher) {
    std::lock_guard lock(flushMutex);
    flushWatcher = std::move(watcher);
  }
  // Taking the lock waits for a watcher call still running on another thread. After that no call
  // can reach the watcher, so it may hold references to locals that outlive the watch.
  ~FlushWatch() {
    std::lock_guard lock(flushMutex);
    flushWatcher = nullptr;
  }
  // A copy would clear the shared watcher when it was destroyed, while the first object still
  // counted on it.
  FlushWatch(const FlushWatch&) = delete;
  FlushWatch& operator=(const FlushWatch&) = delete;
};

}  // namespace

// Takes the place of the C library's fsync in this test program, so tests see what reaches the disk.
extern "C" int fsync(int fd) {
  {
    // The lock is held while the watcher runs, so a watcher must not call fsync itself: the mutex
    // is not recursive. The block ends before the system call, so slow flushes on several threads
    // do not wait for each other here.
    std::lock_guard lock(flushMutex);
    if (flushWatcher) {
      std::error_code error;
      // The kernel keeps a link for each open descriptor that gives its resolved path. Watchers
      // therefore see real paths without symbolic links, whatever path the file was opened by.
      auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
      if (!error) flushWatcher(path);
    }
  }
  // The raw system call does the real flush; calling fsync by name would come back into this
  // function. It runs after the watcher, which sees the state just before the flush.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using testing::PipelineRig;

constexpr int64_t kHourMs = 3'600'000;

// The kernel stamps new files and folders with the real time, so a fake clock that judges their
// age has to start from the real time too.
int64_t realNowMs() {
  return SystemClock::instance().nowMs();
}

// Leaves the access time alone and, for a link, changes the link itself rather than its target.
// Milliseconds are split into seconds and nanoseconds: 1'600'000'000'123 becomes 1'600'000'000 s
// and 123'000'000 ns. `ms` must not be negative, as the remainder would then give an invalid
// nanosecond part.
void setModifiedMs(const fs::path& path, int64_t ms) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Anything finer than a millisecond is cut off, so a time written by setModifiedMs reads back as
// the same number.
int64_t modifiedMsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// A folder that does not exist gives an empty set, because the error code keeps the iterator from
// throwing. Loose files and links are listed along with real slot folders.
std::set<std::string> slotsIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error))
    names.insert(item.path().filename().string());
  return names;
}

// A queue row of `kind` for `sourceId`, put into `status`.
int64_t queueAs(PipelineRig& rig, const std::string& sourceId, const std::string& kind,
                const std::string& status) {
  int64_t id = rig.queue(sourceId, kind).id();
  // The status is written straight into the table, so a test gets a row in any state without
  // running an upload that would lead there.
  rig.db->call([&](sync::db::DbContext& context) {
    context.execute("UPDATE upload_queue SET status = ? WHERE id = ?",
                    {sync::db::DbValue(status), sync::db::DbValue(id)});
  });
  return id;
}

TEST(DropInbox, StagingCopiesOrMovesEachFileIntoASlotOfItsOwn) {
  testing::TempDir support, outside;
  DropInbox inbox(AppDirs(support.path(), outside.path()));
  EXPECT_EQ(inbox.dropDir(), support / "drop_inbox");
  EXPECT_EQ(inbox.shareDir(), support / "share_inbox");
  // A slot for a file the app writes itself: made, left empty.
  fs::path merged = inbox.newFile("m.jpg");
  EXPECT_TRUE(fs::is_directory(merged.parent_path()));
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_EQ(merged.parent_path().parent_path(), inbox.dropDir());
  // newSlot only hands out a path, while newFile above also makes the slot folder.
  EXPECT_FALSE(fs::exists(inbox.newSlot()));
  fs::remove_all(merged.parent_path());
  fs::path a = outside / "a" / "p.jpg";
  fs::path b = outside / "b" / "p.jpg";
  testing::writeFile(a, toBytes("first"));
  testing::writeFile(b, toBytes("second!"));
  // The odd milliseconds show that the time survives staging in full; a copy that kept whole
  // seconds only would fail the checks below.
  setModifiedMs(a, 1'600'000'000'123);
  setModifiedMs(b, 1'600'000'000'456);

  auto copied = inbox.stage({a, b});
  ASSERT_TRUE(copied.problems.empty());
  ASSERT_EQ(copied.candidates.size(), 2u);
  fs::path first = copied.candidates[0].sourceId, second = copied.candidates[1].sourceId;
  // Both sources are called p.jpg. Separate slots let each keep its own name without one
  // overwriting the other.
  EXPECT_NE(first.parent_path(), second.parent_path());
  EXPECT_EQ(first.parent_path().parent_path(), inbox.dropDir());
  EXPECT_EQ(first.filename(), "p.jpg");
  EXPECT_EQ(copied.candidates[1].displayName, "p.jpg");
  EXPECT_EQ(copied.candidates[1].sizeBytes, 7);
  EXPECT_FALSE(copied.candidates[0].explicitUpload || copied.candidates[0].facts);
  EXPECT_EQ(testing::readFile(second), toBytes("second!"));
  EXPECT_EQ(modifiedMsOf(first), 1'600'000'000'123);
  EXPECT_TRUE(fs::exists(a));

  // A move takes the file away and keeps its time.
  auto moved = inbox.stage({a}, true);
  ASSERT_EQ(moved.candidates.size(), 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(testing::readFile(moved.candidates[0].sourceId), toBytes("first"));
  EXPECT_EQ(modifiedMsOf(moved.candidates[0].sourceId), 1'600'000'000'123);
}

// A fresh folder on another file system than `near`, or none.
std::optional<fs::path> folderOnAnotherVolume(const fs::path& near) {
  // mkdtemp replaces the X characters in this very string, so it must be a writable buffer and
  // holds the real path afterwards.
  std::string pattern = "/dev/shm/ombrel-drop-XXXXXX";
  struct stat shm {
  }, here{};
  if (::stat(near.c_str(), &here) != 0 || !::mkdtemp(pattern.data())) return std::nullopt;
  fs::path other(pattern);
  // Device numbers tell file systems apart. If both folders are on the same one, a move could be a
  // plain rename and the tests would prove nothing, so the folder is removed and none returned.
  // Otherwise the caller has to delete it.
  if (::stat(other.c_str(), &shm) != 0 || shm.st_dev == here.st_dev) {
    fs::remove_all(other);
    return std::nullopt;
  }
  return other;
}

// A move across file systems cannot rename: it copies, keeps the time and deletes the dropped file.
TEST(DropInbox, StagedCopiesKeepEveryByteAndNoSpecialModeBits) {
  testing::TempDir support, outside;
  DropInbox inbox(support.path());
  struct Case {
    const char* name;
    size_t size;
    fs::perms mode;
  };
  const Case cases[] = {
      {"empty.jpg", 0, fs::perms::owner_read | fs::perms::owner_write},
      {"large.mov", 5'000'000, fs::perms::owner_all | fs::perms::set_uid | fs::perms::set_gid},
      {"shared.jpg", 70'000, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
  };
  for (const auto& c : cases) {
    fs::path source = outside / c.name;
    testing::writeFile(source, testing::seededBytes(c.size, 3));
    // The mode is set after the content, since on Linux a write by an ordinary user clears the
    // set-user-ID bit.
    fs::permissions(source, c.mode);
    auto staged = inbox.stage({source});
    ASSERT_EQ(staged.candidates.size(), 1u) << c.name;
    const fs::path copy = staged.candidates[0].sourceId;
    EXPECT_EQ(staged.candidates[0].sizeBytes, int64_t(c.size));
    EXPECT_EQ(testing::readFile(copy), testing::readFile(source)) << c.name;
    const auto mode = fs::status(copy).permissions();
    // The large.mov source carries set-user-ID and set-group-ID; its copy must have neither, yet
    // stay readable by its owner so that it can be uploaded.
    EXPECT_EQ(mode & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit), fs::perms::none);
    EXPECT_NE(mode & fs::perms::owner_read, fs::perms::none);
  }
}

// Runs this test again in a mount namespace of its own with a small disk at `env`; false when the machine
// gives no such namespace.
bool rerunOnASmallDisk(const char* env, const std::string& test, int* exitCode) {
  testing::TempDir mount;
  // unshare makes the caller root in a user namespace of its own, which permits the mount, and the
  // mount is seen only inside that namespace and goes away with it. The variable both tells the
  // new process that it is the rerun and names the disk to use.
  const std::string command = "unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs \"" +
                              mount.path().string() + "\" && " + env + "=\"" + mount.path().string() +
                              "\" exec \"" + fs::read_symlink("/proc/self/exe").string() +
                              "\" --gtest_filter=" + test + " >/dev/null 2>&1'";
  // A harmless command is tried first, so that a machine without such namespaces is told apart
  // from a test that failed. `exitCode` is left untouched in that case.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) return false;
  int status = std::system(command.c_str());
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// The test runs twice: the first process finds no variable, starts the second and checks only its
// exit code, as the output is thrown away. The second finds the variable and runs the body below.
TEST(DropInbox, ADiskThatFillsWhileStagingLeavesNoSlotAndSaysWhy) {
  const char* small = std::getenv("OMBREL_SMALL_DISK");
  if (!small) {
    int exitCode = 0;
    if (!rerunOnASmallDisk("OMBREL_SMALL_DISK", "DropInbox.ADiskThatFillsWhileStagingLeavesNoSlotAndSaysWhy",
                           &exitCode))
      GTEST_SKIP() << "no mount namespace for a small disk";
    EXPECT_EQ(exitCode, 0);
    return;
  }
  testing::TempDir outside;
  fs::path big = outside / "big.mov";
  // One million bytes cannot fit on a disk of 256k, which is 262'144 bytes, while the second file
  // of 1000 bytes can. The big one comes first in the drop, so the small one also shows that a
  // failed copy gives its room back.
  testing::writeFile(big, testing::seededBytes(1'000'000, 4));
  fs::path small1 = outside / "small.jpg";
  testing::writeFile(small1, testing::seededBytes(1000, 5));
  DropInbox inbox(fs::path(small) / "support");
  // The copying pass has to come first, because the moving pass takes small1 away. The source lies
  // on another file system than the inbox, so a move has to copy as well and meets the full disk
  // in the same way.
  for (bool move : {false, true}) {
    auto staged = inbox.stage({big, small1}, move);
    ASSERT_EQ(staged.problems.size(), 1u);
    EXPECT_EQ(staged.problems[0].name, "big.mov");
    EXPECT_EQ(
        staged.problems[0].text,
        "The disk is full. A dropped file is copied into the app before it uploads, so it needs room for "
        "one more copy.");
    // Error 28 is ENOSPC on Linux, no space left on the device.
    EXPECT_NE(staged.problems[0].detail.find("errno 28"), std::string::npos) << staged.problems[0].detail;
    ASSERT_EQ(staged.candidates.size(), 1u);
    EXPECT_EQ(testing::readFile(staged.candidates[0].sourceId), testing::seededBytes(1000, 5));
    // Only the small file's slot is left, and the dropped file stays whole where it was.
    size_t slots = 0;
    // Counting also empties the inbox, so the second pass starts with the whole disk free and
    // counts from zero.
    for (const auto& each : fs::directory_iterator(inbox.dropDir())) {
      ++slots;
      fs::remove_all(each.path());
    }
    EXPECT_EQ(slots, 1u);
    EXPECT_EQ(testing::readFile(big), testing::seededBytes(1'000'000, 4));
    EXPECT_EQ(fs::exists(small1), !move);
  }
}

TEST(DropInbox, AMoveAcrossVolumesCopiesAndDeletes) {
  testing::TempDir support;
  auto far = folderOnAnotherVolume(support.path());
  if (!far) GTEST_SKIP() << "no second volume";
  fs::path other = *far;
  fs::path dropped = other / "far.jpg";
  testing::writeFile(dropped, toBytes("far away"));
  setModifiedMs(dropped, 1'500'000'000'789);
  auto moved = DropInbox(support.path()).stage({dropped}, true);
  // The result is noted and the folder deleted before the first check that can end the test, so a
  // failure leaves nothing behind in /dev/shm.
  bool left = fs::exists(dropped);
  fs::remove_all(other);
  EXPECT_FALSE(left);
  ASSERT_EQ(moved.candidates.size(), 1u);
  EXPECT_EQ(testing::readFile(moved.candidates[0].sourceId), toBytes("far away"));
  EXPECT_EQ(modifiedMsOf(moved.candidates[0].sourceId), 1'500'000'000'789);
}

// A copy that replaces the dropped file must be on the disk before the dropped file is deleted: its data,
// its name in the slot and the slot's name in the inbox.
TEST(DropInbox, AMoveAcrossVolumesFlushesTheCopyBeforeDeletingTheDroppedFile) {
  testing::TempDir support;
  auto far = folderOnAnotherVolume(support.path());
  if (!far) GTEST_SKIP() << "no second volume";
  fs::path dropped = *far / "only.jpg";
  testing::writeFile(dropped, toBytes("the only copy"));

  std::map<fs::path, bool> flushed;  // flushed path: whether the dropped file was still there
  DropInbox inbox(support.path());
  StageResult moved;
  {
    // A path flushed more than once keeps the answer of its last flush, so that one too must come
    // before the deletion.
    FlushWatch watch([&](const fs::path& path) { flushed[path] = fs::exists(dropped); });
    moved = inbox.stage({dropped}, true);
  }
  bool left = fs::exists(dropped);
  fs::remove_all(*far);
  EXPECT_FALSE(left);
  ASSERT_EQ(moved.candidates.size(), 1u);
  // The watcher recorded resolved paths, so the staged path is resolved as well; otherwise a link
  // somewhere in the temporary folder's path would make the lookups miss.
  fs::path copy = fs::canonical(moved.candidates[0].sourceId);
  EXPECT_EQ(testing::readFile(copy), toBytes("the only copy"));
  // These are the file, its slot and the inbox. On Linux, flushing a file does not promise that
  // its entry in the folder is on the disk, so each folder needs a flush of its own.
  for (const fs::path& path : {copy, copy.parent_path(), copy.parent_path().parent_path()}) {
    SCOPED_TRACE(path.string());
    // The count is checked first because operator[] would add a missing path with the value false
    // and hide that it was never flushed.
    ASSERT_TRUE(flushed.count(path));
    EXPECT_TRUE(flushed[path]);
  }
}

TEST(DropInbox, WhatCannotBeStagedBecomesAProblemAndLeavesNoSlot) {
  testing::TempDir support, outside;
  DropInbox inbox(support.path());
  fs::path file = outside / "ok.jpg";
  testing::writeFile(file, toBytes("x"));
  fs::create_directory(outside / "folder");
  fs::create_symlink(file, outside / "link.jpg");
  // A plain open of a pipe for reading blocks until a writer comes, so staging has to refuse it
  // without waiting on it.
  ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);

  // The one good file comes last, which shows that four refusals before it do not stop the drop.
  auto result =
      inbox.stage({outside / "folder", outside / "link.jpg", outside / "pipe", outside / "gone.jpg", file});
  ASSERT_EQ(result.candidates.size(), 1u);
  ASSERT_EQ(result.problems.size(), 4u);
  const std::string notAFile =
      "This is a link, a folder or a special file, and only a file itself is copied in. For a link, add the "
      "file it points to.";
  EXPECT_EQ(result.problems[0], (ImportProblem{"folder", notAFile, (outside / "folder").string()}));
  EXPECT_EQ(result.problems[1].text, notAFile);
  EXPECT_EQ(result.problems[2].text, notAFile);
  EXPECT_EQ(result.problems[3].name, "gone.jpg");
  EXPECT_EQ(result.problems[3].text, "The file is gone. It may have been moved or renamed after the drop.");
  // Error 2 is ENOENT. The detail gives the full path on a line of its own after the error.
  EXPECT_NE(result.problems[3].detail.find(", errno 2)\n" + (outside / "gone.jpg").string()),
            std::string::npos)
      << result.problems[3].detail;
  // Only the staged file's slot is left.
  EXPECT_EQ(slotsIn(inbox.dropDir()).size(), 1u);
}

// A drop of many files is staged side by side: every file still has a slot of its own, and the candidates
// and problems come in the order of the paths, whether copied or moved, into an inbox not made yet.
TEST(DropInbox, AManyFileDropKeepsTheOrderOfItsPathsAndTellsItsProgress) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    testing::TempDir outside;
    PipelineRig rig;
    DropInbox inbox(rig.dir);
    // Two hours ahead of the real time, every slot made below already looks older than the hour of
    // grace. Only the hold can then keep the sweep from taking it.
    testing::FakeClock clock(realNowMs() + 2 * kHourMs);
    std::vector<fs::path> paths;
    std::vector<std::string> staged, refused;
    for (int i = 0; i < 60; ++i) {
      const std::string name = "f" + std::to_string(i) + ".jpg";
      paths.push_back(outside / name);
      // Of 60 paths, nine are folders (3, 10, 17 up to 59) and four are never created (5, 16, 27,
      // 49); 38 fits both rules and becomes a folder. That leaves 47 files to stage and 13
      // refusals spread among them.
      if (i % 7 == 3) {
        fs::create_directory(paths.back());
        refused.push_back(name);
      } else if (i % 11 == 5) {
        refused.push_back(name);
      } else {
        testing::writeFile(paths.back(), toBytes(name));
        staged.push_back(name);
      }
    }

    StageResult result;
    std::vector<size_t> told;
    inbox.hold([&] {
      result = inbox.stage(paths, move, [&](size_t done) { told.push_back(done); });
      EXPECT_EQ(inbox.sweep(*rig.db, clock), 0);
    });
    // Every 16 paths handled, refused ones too, in order.
    EXPECT_EQ(told, (std::vector<size_t>{16, 32, 48}));
    std::vector<std::string> names, problems;
    std::set<fs::path> slots;
    for (const auto& candidate : result.candidates) {
      names.push_back(candidate.displayName);
      const fs::path file = candidate.sourceId;
      EXPECT_EQ(file.filename(), candidate.displayName);
      EXPECT_EQ(file.parent_path().parent_path(), inbox.dropDir());
      EXPECT_EQ(testing::readFile(file), toBytes(candidate.displayName));
      EXPECT_EQ(fs::exists(outside / candidate.displayName), !move);
      slots.insert(file.parent_path());
    }
    for (const auto& problem : result.problems)
      problems.push_back(problem.name);
    EXPECT_EQ(names, staged);
    EXPECT_EQ(problems, refused);
    // 47 different slots mean no two files shared one, and the same number in the inbox itself
    // means no refused path left a slot behind.
    EXPECT_EQ(slots.size(), staged.size());
    EXPECT_EQ(slotsIn(inbox.dropDir()).size(), staged.size());
    // The hold ended: nothing names the slots.
    EXPECT_EQ(inbox.sweep(*rig.db, clock), static_cast<int>(staged.size()));
  }
}

TEST(DropInbox, TheSweepKeepsWhatRowsStillNeed) {
  PipelineRig rig;
  DropInbox inbox(rig.dir);
  testing::FakeClock clock(realNowMs());
  // The folder's time is set last, because creating a file inside it would bring that time back to
  // the present.
  auto slot = [&](const std::string& name, int64_t ageMs = 0) {
    fs::path folder = inbox.dropDir() / name;
    testing::writeFile(folder / "f.jpg", toBytes("x"));
    setModifiedMs(folder, clock.nowMs() - ageMs);
    return (folder / "f.jpg").string();
  };
  struct Case {
    const char* name;
    const char* kind;
    const char* status;
    bool kept;
  };
  // A row keeps its slot until it is done: a failed row can still be retried, whatever its kind.
  std::vector<Case> cases{
      {"pending", "staged_file", "pending", true},      {"uploading", "staged_file", "uploading", true},
      {"failed-staged", "staged_file", "failed", true}, {"failed-plain", "plain_file", "failed", true},
      {"done", "staged_file", "done", false},           {"duplicate", "plain_file", "duplicate", false},
      {"other-kind", "macos_file", "done", true},
  };
  for (const auto& c : cases)
    queueAs(rig, slot(c.name), c.kind, c.status);
  // One minute on either side of the hour: no row names these two slots, so age alone decides, and
  // 59 minutes stays while 61 goes.
  slot("young", kHourMs - 60'000);
  slot("old", kHourMs + 60'000);
  slot("zip");
  // Adding this file sets the folder's time to the present, so the slot is swept for its zip.part
  // and not for its age.
  testing::writeFile(inbox.dropDir() / "zip" / "zip.part", toBytes("z"));
  slot("live-zip", 2 * kHourMs);
  testing::writeFile(inbox.dropDir() / "live-zip" / "zip.part", toBytes("z"));
  // The name is registered without an inbox object and would outlast this test, so it is removed
  // again right after the sweep. It is what separates this slot from "zip", which holds the same
  // files.
  DropInbox::addLiveZipSlot("live-zip");
  testing::writeFile(inbox.dropDir() / "loose-file", toBytes("a file is no slot"));

  // Share inbox: only queued slots that no unfinished row needs go.
  auto share = [&](const std::string& name, bool queued) {
    fs::path folder = inbox.shareDir() / name;
    testing::writeFile(folder / "s.jpg", toBytes("x"));
    // The empty .queued file marks a share as taken into the queue. Without it the slot stays, as
    // "share-unqueued" shows, though no row names it.
    if (queued) testing::writeFile(folder / ".queued", {});
    return (folder / "s.jpg").string();
  };
  queueAs(rig, share("share-pending", true), "staged_file", "pending");
  queueAs(rig, share("share-done", true), "staged_file", "done");
  share("share-unqueued", false);
  share("share-loose", true);
  share("share.part", true);

  // The six are done, duplicate, old and zip from the drop inbox, and share-done and share-loose
  // from the share inbox. The slots of finished rows go at once, without waiting for the hour.
  EXPECT_EQ(inbox.sweep(*rig.db, clock), 6);
  DropInbox::removeLiveZipSlot("live-zip");
  auto left = slotsIn(inbox.dropDir());
  for (const auto& c : cases)
    EXPECT_EQ(left.count(c.name), c.kept ? 1u : 0u) << c.name;
  EXPECT_TRUE(left.count("young"));
  EXPECT_FALSE(left.count("old"));
  EXPECT_FALSE(left.count("zip"));
  EXPECT_TRUE(left.count("live-zip"));
  EXPECT_TRUE(left.count("loose-file"));
  // "share.part" stays although it is marked as queued and no row needs it; its name alone sets it
  // apart from "share-loose".
  EXPECT_EQ(slotsIn(inbox.shareDir()),
            (std::set<std::string>{"share-pending", "share-unqueued", "share.part"}));
}

TEST(DropInbox, SlotsStagedInsideAHoldOutliveTheGraceUntilItEnds) {
  testing::TempDir outside;
  PipelineRig rig;
  DropInbox inbox(rig.dir);
  testing::FakeClock clock(realNowMs() + 2 * kHourMs);
  fs::path file = outside / "p.jpg";
  testing::writeFile(file, toBytes("x"));

  inbox.hold([&] {
    inbox.stage({file});
    // Both calls stage the same file by copying, so there are two slots for the final sweep to
    // take.
    inbox.hold([&] { inbox.stage({file}); });
    // The inner hold ended, yet its slot belongs to the outer one.
    EXPECT_EQ(inbox.sweep(*rig.db, clock), 0);
  });
  EXPECT_EQ(inbox.sweep(*rig.db, clock), 2);
  EXPECT_TRUE(slotsIn(inbox.dropDir()).empty());
}

// Source ids are compared as real paths: ".." or a link in a row's path never reaches outside the inbox,
// nor lets a finished row take away a slot that another row still needs.
TEST(DropInbox, TheSweepNeverFollowsARowOutOfTheInbox) {
  testing::TempDir outside;
  PipelineRig rig;
  DropInbox inbox(rig.dir);
  testing::FakeClock clock(realNowMs());
  testing::writeFile(outside / "victim" / "keep.jpg", toBytes("mine"));
  testing::writeFile(inbox.dropDir() / "needed" / "f.jpg", toBytes("x"));
  // The link looks like a slot by its place in the inbox, but its files live outside, so neither
  // the link nor its target may be removed.
  fs::create_directory_symlink(outside / "victim", inbox.dropDir() / "linked");
  const std::string drop = inbox.dropDir().string();

  // The three ".." steps undo "x", the drop inbox and the rig's folder, so with both temporary
  // folders side by side the path ends in the victim folder.
  queueAs(rig, drop + "/x/../../../" + outside.path().filename().string() + "/victim/keep.jpg", "staged_file",
          "done");
  queueAs(rig, drop + "/linked/keep.jpg", "staged_file", "done");
  // Textually in slot "other", really in slot "needed", which its pending row keeps.
  queueAs(rig, drop + "/other/../needed/f.jpg", "staged_file", "pending");
  // This finished row names the same real slot as the pending one above. The pending row must win,
  // or its file would vanish before it uploads.
  queueAs(rig, drop + "/needed/../needed/f.jpg", "plain_file", "done");
  // The slot is made older than the hour so that its youth cannot explain why it stays; only the
  // pending row can.
  setModifiedMs(inbox.dropDir() / "needed", clock.nowMs() - 2 * kHourMs);

  EXPECT_EQ(inbox.sweep(*rig.db, clock), 0);
  EXPECT_TRUE(fs::exists(outside / "victim" / "keep.jpg"));
  EXPECT_TRUE(fs::exists(inbox.dropDir() / "needed" / "f.jpg"));
  EXPECT_TRUE(fs::is_symlink(inbox.dropDir() / "linked"));
}

TEST(DropInbox, AFileMovedInAndFailedStaysUntilItsRetryUploads) {
  storage::MemoryObjectStore memory;
  testing::FaultStore faults(memory);
  PipelineRig rig(&faults);
  testing::TempDir outside;
  DropInbox inbox(rig.dir);
  testing::FakeClock clock(realNowMs());
  fs::path dropped = outside / "only.jpg";
  Bytes photo = testing::testJpeg(160, 120, 11);
  testing::writeFile(dropped, photo);

  // After the move the slot holds the only copy of the photo, so sweeping it too early would lose
  // the file for good.
  auto staged = inbox.stage({dropped}, true);
  ASSERT_EQ(staged.candidates.size(), 1u);
  ASSERT_FALSE(fs::exists(dropped));
  enqueueUploads(*rig.db, staged.candidates, rig.collectionId, std::nullopt, "staged_file",
                 std::set<std::string>{}, rig.nowMs);
  auto row = *sync::db::queueRowForSource(*rig.db, "staged_file", staged.candidates[0].sourceId);

  // The store refuses the upload with an authorization error, which leaves the row failed while
  // its source still lies in the slot.
  faults.failOn("put", 1, [] { throw storage::StoreAuthFailure("denied", 403); });
  EXPECT_EQ(rig.pipeline()->uploadRow(row).outcome, UploadOutcome::failed);
  ASSERT_EQ(rig.row(row.id()).status(), "failed");

  // The slot is now past its hour, so the failed row alone keeps it from the sweep.
  clock.advance(std::chrono::milliseconds(2 * kHourMs));
  EXPECT_EQ(inbox.sweep(*rig.db, clock), 0);

  // The retry puts the failed row back in the queue, and the row is then read again because the
  // copy held here still has its old state.
  sync::db::retryQueueItems(*rig.db, {row.id()}, rig.nowMs);
  auto result = rig.pipeline()->uploadRow(rig.row(row.id()));
  ASSERT_EQ(result.outcome, UploadOutcome::done);
  // The stored original equals the photo byte for byte, which shows that the retry read the file
  // kept in the slot.
  EXPECT_EQ(rig.storedOriginal(rig.row(row.id()).fileId().value()), photo);

  // Now that it is done, its slot goes.
  EXPECT_EQ(inbox.sweep(*rig.db, clock), 1);
  EXPECT_TRUE(slotsIn(inbox.dropDir()).empty());
}

}  // namespace
}  // namespace ombrel
