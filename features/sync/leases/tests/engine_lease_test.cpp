/*
 * Checks the leases against real files in a temporary folder, mostly under a fake clock, so that
 * ages and settling waits are set rather than waited for. Tests write a lease file, or let a lease
 * write it, then move the clock or the file's modification time and ask again. Several lease
 * objects on one folder stand for several engines. One test uses real processes and the system
 * clock instead, because the lock around test and write has to hold between processes.
 */
#include "features/sync/leases/engine_lease.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using std::chrono::milliseconds;

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Sets the file's modification time to `ms` epoch milliseconds.
void setModified(const std::filesystem::path& file, int64_t ms) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  // The remainder becomes nanoseconds: 1,500 ms is 1 s and 500,000,000 ns.
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The fake clock starts at the real time because files written by a lease get their modification
// time from the file system; a clock starting elsewhere would see them as stale or in the future.
// The options point into the rig, so it must outlive the leases made from it.
struct LeaseRig {
  testing::TempDir dir;
  std::filesystem::path folder = dir / "support";
  testing::FakeClock clock{SystemClock::instance().nowMs()};
  // 35 * 36 + 35, written "zz" in the holder texts below.
  uint32_t nextRandom = 1295;
  LeaseOptions options() {
    LeaseOptions o;
    o.clock = &clock;
    o.random = [this] { return nextRandom; };
    return o;
  }
};

TEST(EngineLease, IsFreshForNinetySecondsAfterItsLastWrite) {
  LeaseRig rig;
  EngineLease lease(rig.folder, kWorkerRunLease, rig.options());
  EXPECT_FALSE(lease.isHeld());
  // Offsets of the file's time from the clock in ms. At exactly 90,000 the lease is already free,
  // since the age must be below the limit; a time in the future is fresh.
  const std::vector<std::pair<int64_t, bool>> cases{
      {-89'900, true}, {-90'000, false}, {-300'000, false}, {0, true}, {60'000, true}};
  for (auto [offset, held] : cases) {
    writeFile(lease.file(), "x");
    setModified(lease.file(), rig.clock.nowMs() + offset);
    // A new object for each case, as the first one would repeat its kept answer while the clock
    // stands still.
    EngineLease fresh(rig.folder, kWorkerRunLease, rig.options());
    EXPECT_EQ(fresh.isHeld(), held) << offset;
  }
}

TEST(EngineLease, KeepsItsAnswerFiveSecondsUntilATake) {
  LeaseRig rig;
  EngineLease lease(rig.folder, kWorkerRunLease, rig.options());
  EXPECT_FALSE(lease.isHeld());
  writeFile(lease.file(), "someone");
  rig.clock.advance(milliseconds(4'999));
  EXPECT_FALSE(lease.isHeld());  // the kept answer, though the file changed
  rig.clock.advance(milliseconds(1));
  // At exactly 5,000 ms the kept answer has run out, so the file is read and found fresh.
  EXPECT_TRUE(lease.isHeld());
  lease.release();
  // The file is gone, but the answer from just before is still kept.
  EXPECT_TRUE(lease.isHeld());
  // Succeeds although isHeld has just said held, because take looks at the missing file itself.
  EXPECT_TRUE(lease.take());
  // A take forgets the kept answer.
  EXPECT_TRUE(lease.isHeld());
}

TEST(EngineLease, TakeWritesItsHolderTextWaitsAndReadsItBack) {
  LeaseRig rig;
  // Neither folder exists yet: the take has to create both before it can open its lock file.
  EngineLease lease(rig.folder / "made" / "here", kWorkerRunLease, rig.options());
  const int64_t at = rig.clock.nowMs();
  EXPECT_TRUE(lease.take());
  EXPECT_EQ(contentOf(lease.file()), std::to_string(at) + "-zz");
  EXPECT_EQ(rig.clock.sleeps(), std::vector<milliseconds>{milliseconds(300)});
  lease.touch();
  // A touch leaves the bare time, without the random part that the take wrote.
  EXPECT_EQ(contentOf(lease.file()), std::to_string(rig.clock.nowMs()));
  lease.release();
  EXPECT_FALSE(std::filesystem::exists(lease.file()));
  lease.release();  // gone already: fine
}

TEST(EngineLease, TakeOnAFreshLeaseFailsWithoutWriting) {
  LeaseRig rig;
  EngineLease mine(rig.folder, kWorkerRunLease, rig.options());
  ASSERT_TRUE(mine.take());
  const std::string held = contentOf(mine.file());
  // Past the 5 s of a kept answer but well within the 90 s of freshness, so the refusal comes from
  // the file.
  rig.clock.advance(milliseconds(10'000));
  // Also the caller's own lease.
  EXPECT_FALSE(mine.take());
  EngineLease other(rig.folder, kWorkerRunLease, rig.options());
  EXPECT_FALSE(other.take());
  EXPECT_EQ(contentOf(mine.file()), held);
}

TEST(EngineLease, TakeTestsTheFileNotTheKeptAnswer) {
  LeaseRig rig;
  EngineLease late(rig.folder, kWorkerRunLease, rig.options());
  // Leaves this object with a kept "free" that becomes wrong as soon as the other one takes the
  // lease.
  EXPECT_FALSE(late.isHeld());  // kept as free for 5 s
  EngineLease first(rig.folder, kWorkerRunLease, rig.options());
  ASSERT_TRUE(first.take());
  const std::string held = contentOf(first.file());
  EXPECT_FALSE(late.take());
  EXPECT_EQ(contentOf(first.file()), held);
}

TEST(EngineLease, AStaleLeaseIsTakenOver) {
  LeaseRig rig;
  EngineLease lease(rig.folder, kWorkerRunLease, rig.options());
  writeFile(lease.file(), "crashed-holder");
  setModified(lease.file(), rig.clock.nowMs() - 90'000);
  EXPECT_TRUE(lease.take());
}

// Two processes race `take` on one free folder, again and again: never two holders, and one always wins.
TEST(EngineLease, TwoProcessesRacingTakeNeverBothHoldIt) {
  testing::TempDir dir;
  const auto folder = dir / "support";
  constexpr int kRounds = 200;
  struct Child {
    pid_t pid = -1;
    int start = -1;
    int result = -1;
  };
  // Each child has two pipes: a byte on the first starts a round, a byte on the second reports
  // whether it won. The end of the first pipe tells the child to stop.
  std::vector<Child> children(2);
  for (auto& child : children) {
    int go[2], back[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(back), 0);
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
      ::close(go[1]);
      ::close(back[0]);
      // The ends kept for earlier children: held open here, they would keep those children waiting.
      for (auto& earlier : children)
        if (earlier.start >= 0) {
          ::close(earlier.start);
          ::close(earlier.result);
        }
      // No fake clock here: each process must really wait, and the two share nothing but the
      // folder. A 20 ms wait adds about 4 s over 200 rounds, where the default 300 ms would add a
      // minute.
      LeaseOptions options;
      options.settle = milliseconds(20);
      char round = 0;
      while (::read(go[0], &round, 1) == 1) {
        EngineLease lease(folder, kWorkerRunLease, options);
        const char won = lease.take() ? 1 : 0;
        if (::write(back[1], &won, 1) != 1) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(back[1]);
    child.start = go[1];
    child.result = back[0];
  }
  int doubleHolders = 0, noHolder = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Both children are idle at this point, since their results of the round before have been
    // read. Without the removal the last winner's file would still be fresh and nobody could win.
    std::filesystem::remove(folder / kWorkerRunLease);
    const char go = 1;
    // Both are started before either result is read; otherwise they would run one after the other
    // and never race.
    for (auto& child : children)
      ASSERT_EQ(::write(child.start, &go, 1), 1);
    int holders = 0;
    for (auto& child : children) {
      char won = 0;
      ASSERT_EQ(::read(child.result, &won, 1), 1);
      holders += won;
    }
    // The two failures are counted apart: two winners mean the lock did not hold, none means that
    // the takers blocked each other.
    if (holders > 1) ++doubleHolders;
    if (holders == 0) ++noHolder;
  }
  for (auto& child : children) {
    ::close(child.start);
    // Closing the start pipe ends the child's read loop, so this wait returns; a status other than
    // 0 means that a child could not report a result.
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(child.result);
  }
  EXPECT_EQ(doubleHolders, 0);
  EXPECT_EQ(noHolder, 0);
}

TEST(EngineLease, TheRandomPartIsBaseThirtySix) {
  // Covers the digit boundaries: 9 to "a", 35 to a second digit, 1295 as the largest of two
  // digits, and the largest value of 30 bits.
  const std::vector<std::pair<uint32_t, std::string>> cases{
      {0, "0"}, {9, "9"}, {10, "a"}, {35, "z"}, {36, "10"}, {1295, "zz"}, {(1u << 30) - 1, "hra0hr"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(leaseRandomPart(value), text);
}

// ---- Move leases.

TEST(MoveLease, TakesRefreshesAndReleasesItsOwnLease) {
  LeaseRig rig;
  MoveLease app(rig.folder, "app", rig.options());
  EXPECT_EQ(app.holderId(), "app-zz");
  EXPECT_FALSE(app.readHolder());
  EXPECT_TRUE(app.take());
  EXPECT_FALSE(app.lost());
  EXPECT_EQ(app.readHolder(), "app-zz");
  // Taking again by the same holder rewrites it.
  setModified(rig.folder / kMoveRunLease, rig.clock.nowMs() - 60'000);
  // The file was set 60 s old, so it is still fresh and names this holder, which a move lease
  // accepts where an engine lease would refuse.
  EXPECT_TRUE(app.take());
  MoveLease look(rig.folder, "look", rig.options());
  EXPECT_EQ(look.readHolder(), "app-zz");
  app.refresh();
  EXPECT_FALSE(app.lost());
  app.release();
  EXPECT_FALSE(std::filesystem::exists(rig.folder / kMoveRunLease));
}

TEST(MoveLease, AnotherHoldersFreshLeaseIsLeftAlone) {
  LeaseRig rig;
  MoveLease app(rig.folder, "app", rig.options());
  ASSERT_TRUE(app.take());
  // Must be set before the next lease is made, because the holder id is built once, in the
  // constructor.
  rig.nextRandom = 7;
  MoveLease service(rig.folder, "service", rig.options());
  EXPECT_FALSE(service.take());
  // The lease went over to the service: the app notices and leaves the file to it.
  writeFile(rig.folder / kMoveRunLease, "service-7\n");
  // Finding another name in a fresh file, the refresh notes the loss and writes nothing.
  app.refresh();
  EXPECT_TRUE(app.lost());
  EXPECT_EQ(contentOf(rig.folder / kMoveRunLease), "service-7\n");
  app.release();
  EXPECT_EQ(service.readHolder(), "service-7");
  // The trailing newline is trimmed before the comparison, so the service recognises the lease as
  // its own.
  EXPECT_TRUE(service.take());
}

TEST(MoveLease, BlankStaleOrMissingFilesHaveNoHolder) {
  LeaseRig rig;
  MoveLease look(rig.folder, "look", rig.options());
  const auto file = rig.folder / kMoveRunLease;
  // Text, offset of the file's time in ms, expected holder. A fresh file with only white space
  // names nobody, and one millisecond decides between 89,999 and 90,000.
  const std::vector<std::tuple<std::string, int64_t, std::optional<std::string>>> cases{
      {"", 0, std::nullopt},
      {" \n\t", 0, std::nullopt},
      {"worker-abc", -89'999, std::string("worker-abc")},
      {"worker-abc", -90'000, std::nullopt},
      {"  app-1 \n", 0, std::string("app-1")},
  };
  for (const auto& [text, offset, holder] : cases) {
    writeFile(file, text);
    setModified(file, rig.clock.nowMs() + offset);
    EXPECT_EQ(look.readHolder(), holder) << "'" << text << "' " << offset;
  }
  std::filesystem::remove(file);
  EXPECT_FALSE(look.readHolder());
  MoveLease app(rig.folder, "app", rig.options());
  writeFile(file, "   ");
  // The blank file is fresh, yet it does not block the take: a move lease needs a name in the
  // file, not just a recent time.
  EXPECT_TRUE(app.take());
}

}  // namespace
}  // namespace ombrel
