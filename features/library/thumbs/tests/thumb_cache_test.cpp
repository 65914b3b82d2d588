/*
 * Exercises the thumbnail cache on a temporary folder, with a clock the tests move by hand. A put
 * reaches memory at once and the disk later, so tests call settle before looking at the files it
 * wrote. Drop, forget, clear and setLimit are called without it where they must deal with queued
 * writes themselves. Clearing memory forces the next read to the disk, and a second cache on the
 * same folder plays the part of a restart.
 */
#include "features/library/thumbs/thumb_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Bytes filled(size_t length, uint8_t value = 7) {
  return Bytes(length, value);
}

// File times are converted to the system clock so that they can be compared with the fake clock's
// milliseconds.
int64_t mtimeMs(const fs::path& path) {
  return epochMsOf(std::chrono::file_clock::to_sys(fs::last_write_time(path)));
}

// Puts a file in place behind the cache's back. The unnamed stream closes at the end of its
// statement, so the bytes are written when this returns.
void writeRaw(const fs::path& path, size_t length) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(length, 'x');
}

class ThumbCacheTest : public ::testing::Test {
 protected:
  // Caches made in one test share the folder and the clock, so a later one finds the files of an
  // earlier one.
  std::unique_ptr<ThumbCache> make(int64_t limit = kDefaultCacheLimitBytes) {
    return std::make_unique<ThumbCache>(dir.path(), limit, clock);
  }

  testing::TempDir dir;
  testing::FakeClock clock;
};

TEST(ThumbCacheNames, KeysAndFilesUseTheKindFolderAndTheSafeId) {
  EXPECT_EQ(ThumbCache::keyOf("ab-1", ThumbKind::small),
            std::string(thumbFolder(ThumbKind::small)) + "/ab-1");
  EXPECT_NE(thumbFolder(ThumbKind::small), thumbFolder(ThumbKind::large));
  EXPECT_EQ(safeCacheId("0f2c-AZ_9"), "0f2c-AZ_9");
  // Each dot or slash becomes one underscore, so "../" gives three and the id holds no path steps.
  EXPECT_EQ(safeCacheId("../x/y.z"), "___x_y_z");
  ThumbCache cache("/c", 10);
  EXPECT_EQ(cache.fileFor("../../etc", ThumbKind::large),
            fs::path("/c/thumbs") / std::string(thumbFolder(ThumbKind::large)) / "______etc.jpg");
}

TEST_F(ThumbCacheTest, PutServesFromMemoryAndDiskAndSurvivesARestart) {
  auto cache = make();
  cache->put("f1", ThumbKind::small, filled(10, 1));
  cache->put("f1", ThumbKind::large, filled(20, 2));
  ASSERT_TRUE(cache->memoryHit("f1", ThumbKind::small));
  EXPECT_EQ(*cache->memoryHit("f1", ThumbKind::large), filled(20, 2));
  cache->settle();
  EXPECT_EQ(cache->usage(), 30);

  auto file = cache->fileFor("f1", ThumbKind::small);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(cache->thumbsFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Destroyed before the next cache is made, so the two never work on the folder together.
  cache.reset();
  auto again = make();
  EXPECT_FALSE(again->memoryHit("f1", ThumbKind::small));
  // Counted again from the files alone: 10 + 20.
  EXPECT_EQ(again->usage(), 30);
  auto bytes = again->read("f1", ThumbKind::small);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, filled(10, 1));
  // The read from disk has put the thumbnail back into memory.
  EXPECT_TRUE(again->memoryHit("f1", ThumbKind::small));
  EXPECT_FALSE(again->read("other", ThumbKind::small));
}

TEST_F(ThumbCacheTest, MemoryKeepsAThumbnailOfExactlyTheBudgetAndNothingLonger) {
  auto cache = make();
  cache->put("edge", ThumbKind::large, filled(static_cast<size_t>(kThumbMemoryBytes)));
  EXPECT_TRUE(cache->memoryHit("edge", ThumbKind::large));
  EXPECT_EQ(cache->memoryBytes(), kThumbMemoryBytes);

  // One byte over the whole budget: memory must refuse it without first pushing out the entry it
  // already holds.
  cache->put("huge", ThumbKind::large, filled(static_cast<size_t>(kThumbMemoryBytes) + 1));
  EXPECT_FALSE(cache->memoryHit("huge", ThumbKind::large));
  EXPECT_TRUE(cache->memoryHit("edge", ThumbKind::large));
  // Still written to disk.
  cache->settle();
  EXPECT_EQ(fs::file_size(cache->fileFor("huge", ThumbKind::large)),
            static_cast<uintmax_t>(kThumbMemoryBytes) + 1);
}

TEST_F(ThumbCacheTest, MemoryDropsTheLeastRecentlyUsedAndAHitSavesAnEntry) {
  auto cache = make();
  // Four of these fill the budget exactly, so a fifth has to push one out.
  const size_t quarter = static_cast<size_t>(kThumbMemoryBytes / 4);
  for (const char* id : {"a", "b", "c", "d"})
    cache->put(id, ThumbKind::small, filled(quarter));
  EXPECT_EQ(cache->memoryBytes(), kThumbMemoryBytes);
  // The hit makes "a" newer than "b"; without it "a" would be the one that "e" pushes out.
  ASSERT_TRUE(cache->memoryHit("a", ThumbKind::small));
  cache->put("e", ThumbKind::small, filled(quarter));
  EXPECT_TRUE(cache->memoryHit("a", ThumbKind::small));
  EXPECT_FALSE(cache->memoryHit("b", ThumbKind::small));
  EXPECT_TRUE(cache->memoryHit("e", ThumbKind::small));
  EXPECT_EQ(cache->memoryBytes(), kThumbMemoryBytes);
  // What memory lost, the disk still has.
  cache->settle();
  EXPECT_TRUE(cache->read("b", ThumbKind::small));
}

TEST_F(ThumbCacheTest, ReadBeforeTheIndexGoesToTheFileAndAfterItTrustsTheIndex) {
  auto cache = make();
  writeRaw(cache->fileFor("early", ThumbKind::small), 5);
  EXPECT_TRUE(cache->read("early", ThumbKind::small));

  // From here the index decides alone: a file added from outside is a miss although it exists.
  cache->ensureLoaded();
  writeRaw(cache->fileFor("late", ThumbKind::small), 5);
  EXPECT_FALSE(cache->read("late", ThumbKind::small));
}

TEST_F(ThumbCacheTest, AFileDeletedBehindTheCacheIsAMissAndLeavesTheIndex) {
  auto cache = make();
  cache->put("gone", ThumbKind::small, filled(40));
  cache->put("kept", ThumbKind::small, filled(60));
  cache->settle();
  // Memory would otherwise answer the read and hide the missing file.
  cache->clearMemory();
  fs::remove(cache->fileFor("gone", ThumbKind::small));
  // The failed read is what corrects the index: the 40 bytes of "gone" leave it and the 60 of
  // "kept" stay.
  EXPECT_FALSE(cache->read("gone", ThumbKind::small));
  EXPECT_FALSE(cache->holds("gone", ThumbKind::small));
  EXPECT_EQ(cache->usage(), 60);
}

TEST_F(ThumbCacheTest, DiskHitsMoveTheAccessTimeAtMostHourly) {
  auto cache = make();
  cache->put("f", ThumbKind::small, filled(8));
  cache->settle();
  auto file = cache->fileFor("f", ThumbKind::small);
  // Moves only the file's own time. The hour is counted from the put the cache recorded, so the
  // read 30 minutes later must leave this time alone.
  fs::last_write_time(file, fs::last_write_time(file) - 5h);
  auto written = mtimeMs(file);

  // A memory hit would not reach the file, so memory is emptied before each read.
  auto readFromDisk = [&] {
    cache->clearMemory();
    return cache->read("f", ThumbKind::small);
  };
  clock.advance(30min);
  ASSERT_TRUE(readFromDisk());
  EXPECT_EQ(mtimeMs(file), written);

  // 30 + 31 makes 61 minutes since the put, just past the hour.
  clock.advance(31min);
  ASSERT_TRUE(readFromDisk());
  auto touched = mtimeMs(file);
  EXPECT_EQ(touched, clock.nowMs());
  // The touch starts a new hour: 10 minutes after it is too soon, and 71, after the next step, is
  // enough.
  clock.advance(10min);
  ASSERT_TRUE(readFromDisk());
  EXPECT_EQ(mtimeMs(file), touched);

  clock.advance(61min);
  ASSERT_TRUE(readFromDisk());
  EXPECT_EQ(mtimeMs(file), clock.nowMs());
}

TEST_F(ThumbCacheTest, OverTheLimitTheOldestFilesGoDownToNinetyPercent) {
  auto cache = make(1000);
  // The second between puts gives each file its own age, which fixes the order of eviction. Five
  // files of 200 meet the limit of 1000 without passing it, so all are still there for the read of
  // "1".
  for (const char* id : {"1", "2", "3", "4", "5"}) {
    cache->put(id, ThumbKind::small, filled(200));
    clock.advance(1s);
  }
  // A disk hit long after makes "1" the most recent.
  cache->settle();
  clock.advance(2h);
  cache->clearMemory();
  ASSERT_TRUE(cache->read("1", ThumbKind::small));
  cache->put("6", ThumbKind::small, filled(200));

  // The eviction is queued behind the write that passed the limit.
  cache->settle();
  // Six files make 1200 and the target is 900: removing "2" leaves 1000, still too much, and
  // removing "3" leaves 800.
  EXPECT_EQ(cache->usage(), 800);
  for (const char* id : {"2", "3"})
    EXPECT_FALSE(fs::exists(cache->fileFor(id, ThumbKind::small))) << id;
  for (const char* id : {"1", "4", "5", "6"})
    EXPECT_TRUE(fs::exists(cache->fileFor(id, ThumbKind::small))) << id;
}

TEST_F(ThumbCacheTest, LoweringTheLimitEvictsAtOnce) {
  auto cache = make();
  for (const char* id : {"a", "b", "c", "d"}) {
    cache->put(id, ThumbKind::large, filled(100));
    clock.advance(1s);
  }
  // There is no settle before or after: the call itself must take in the queued writes and finish
  // evicting before it returns.
  cache->setLimit(250);
  EXPECT_EQ(cache->limit(), 250);
  // The target is 90 percent of 250, which is 225, so 400 goes down to 300 and then to 200.
  EXPECT_EQ(cache->usage(), 200);
  for (const char* id : {"a", "b"})
    EXPECT_FALSE(fs::exists(cache->fileFor(id, ThumbKind::large))) << id;
  for (const char* id : {"c", "d"})
    EXPECT_TRUE(fs::exists(cache->fileFor(id, ThumbKind::large))) << id;
}

TEST_F(ThumbCacheTest, TheIndexLoadDeletesLeftoversAndLeavesFoldersAndLinks) {
  auto small = dir.path() / "thumbs" / std::string(thumbFolder(ThumbKind::small));
  writeRaw(small / "a.jpg", 11);
  writeRaw(small / "b.jpg.part", 3);
  writeRaw(small / "notes.txt", 3);
  fs::create_directories(small / "sub");
  writeRaw(dir.path() / "outside.jpg", 50);
  // The link has the name of a thumbnail but leads outside the thumbs folder. Following it would
  // add 50 bytes to the usage, which is why exactly 11 is expected.
  fs::create_symlink(dir.path() / "outside.jpg", small / "link.jpg");

  auto cache = make();
  EXPECT_EQ(cache->usage(), 11);
  EXPECT_FALSE(fs::exists(small / "b.jpg.part"));
  EXPECT_FALSE(fs::exists(small / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(small / "sub"));
  EXPECT_TRUE(fs::is_symlink(small / "link.jpg"));
  EXPECT_TRUE(cache->holds("a", ThumbKind::small));
}

TEST_F(ThumbCacheTest, AFailedWriteKeepsTheThumbnailInMemoryOnly) {
  auto cache = make();
  cache->put("first", ThumbKind::small, filled(4));
  // Neither a folder without write access nor a folder in the file's place takes the file (the second
  // case holds also for root).
  auto blocked = cache->fileFor("second", ThumbKind::small);
  fs::create_directories(blocked);
  cache->put("second", ThumbKind::small, filled(6));
  std::vector<std::pair<const char*, ThumbKind>> failed{{"second", ThumbKind::small}};
  if (::geteuid() != 0) {
    auto locked = cache->fileFor("third", ThumbKind::large);
    fs::create_directories(locked.parent_path());
    fs::permissions(locked.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    cache->put("third", ThumbKind::large, filled(8));
    // The write must be tried while the folder is still locked; unlocking before this wait could
    // let it succeed. Access is then given back so that the folder can be looked into and removed.
    cache->settle();
    fs::permissions(locked.parent_path(), fs::perms::owner_all);
    failed.emplace_back("third", ThumbKind::large);
  }
  cache->settle();

  for (auto [id, kind] : failed) {
    EXPECT_TRUE(cache->memoryHit(id, kind)) << id;
    EXPECT_FALSE(fs::is_regular_file(cache->fileFor(id, kind))) << id;
    // A failed write must not leave its partial file behind either.
    auto part = cache->fileFor(id, kind);
    part += ".part";
    EXPECT_FALSE(fs::exists(part)) << id;
  }
  // Only "first" counts, with 4 bytes; the failed writes add nothing, although memory holds them.
  EXPECT_EQ(cache->usage(), 4);
}

TEST_F(ThumbCacheTest, DropForgetClearAndTheLock) {
  auto cache = make();
  for (const char* id : {"x", "y"}) {
    cache->put(id, ThumbKind::small, filled(10));
    cache->put(id, ThumbKind::large, filled(30));
  }
  cache->drop("x", ThumbKind::large);
  EXPECT_FALSE(cache->memoryHit("x", ThumbKind::large));
  EXPECT_FALSE(fs::exists(cache->fileFor("x", ThumbKind::large)));
  EXPECT_TRUE(cache->memoryHit("x", ThumbKind::small));
  // Of the 80 bytes put, the large "x" took 30 with it.
  EXPECT_EQ(cache->usage(), 50);

  // Unlike drop, which takes one kind, this removes both kinds of the id: 50 - 40 leaves 10.
  cache->forget("y");
  for (ThumbKind kind : kThumbKinds) {
    EXPECT_FALSE(cache->holds("y", kind));
    EXPECT_FALSE(fs::exists(cache->fileFor("y", kind)));
  }
  EXPECT_EQ(cache->usage(), 10);

  cache->clearMemory();
  EXPECT_FALSE(cache->memoryHit("x", ThumbKind::small));
  EXPECT_EQ(cache->memoryBytes(), 0);
  EXPECT_TRUE(cache->read("x", ThumbKind::small));

  cache->clear();
  EXPECT_EQ(cache->usage(), 0);
  EXPECT_FALSE(fs::exists(cache->thumbsFolder()));
  EXPECT_FALSE(cache->memoryHit("x", ThumbKind::small));
  // The folder itself is gone after the clear, so this put has to create it again.
  cache->put("z", ThumbKind::small, filled(3));
  cache->settle();
  EXPECT_TRUE(fs::exists(cache->fileFor("z", ThumbKind::small)));
  EXPECT_EQ(cache->usage(), 3);
}

TEST_F(ThumbCacheTest, ARewriteReplacesTheEntryAndItsSize) {
  auto cache = make();
  cache->put("f", ThumbKind::small, filled(100, 1));
  cache->put("f", ThumbKind::small, filled(30, 2));
  cache->settle();
  // The second put replaces the first in both counts: 30, not 130.
  EXPECT_EQ(cache->usage(), 30);
  EXPECT_EQ(cache->memoryBytes(), 30);
  cache->clearMemory();
  EXPECT_EQ(*cache->read("f", ThumbKind::small), filled(30, 2));
}

TEST_F(ThumbCacheTest, APutIsAnsweredWhileItsDiskWriteStillWaits) {
  auto cache = make();
  // Loaded now, so that the calls below need not load the index while the writer is held.
  cache->ensureLoaded();
  // A pipe in the ".part" place holds the writer until something reads from it.
  auto held = cache->fileFor("held", ThumbKind::small);
  auto part = held;
  part += ".part";
  fs::create_directories(held.parent_path());
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer stalls
  // without the test relying on timing.
  ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);

  // Run on another thread with a time limit, so a put that waited for the disk shows up as a
  // failed check; the drain below then frees it.
  auto putting = std::async(std::launch::async, [&] { cache->put("held", ThumbKind::small, filled(9)); });
  const bool answered = putting.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(answered);
  EXPECT_TRUE(cache->memoryHit("held", ThumbKind::small));
  // A question to the index must also return while the write is stuck.
  EXPECT_FALSE(cache->holds("other", ThumbKind::small));

  // Let the writer go: a pipe is no file, so the write fails and the thumbnail stays in memory only.
  {
    std::ifstream drain(part, std::ios::binary);
    // Reads until the writer closes its end, so the writer is not cut off in the middle of its
    // bytes.
    std::string ignored((std::istreambuf_iterator<char>(drain)), std::istreambuf_iterator<char>());
  }
  putting.wait();
  cache->settle();
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(cache->usage(), 0);
  EXPECT_TRUE(cache->memoryHit("held", ThumbKind::small));
}

TEST_F(ThumbCacheTest, ChangesAfterAPutWaitForItsWriteAndUndoIt) {
  auto cache = make();
  // No settle follows on purpose: a drop that ran ahead of the queued write would find no file to
  // delete, and the file would appear afterwards. The forget and the clear below face the same
  // order.
  cache->put("d", ThumbKind::small, filled(10));
  cache->drop("d", ThumbKind::small);
  EXPECT_FALSE(fs::exists(cache->fileFor("d", ThumbKind::small)));
  EXPECT_FALSE(cache->holds("d", ThumbKind::small));

  cache->put("f", ThumbKind::small, filled(10));
  cache->put("f", ThumbKind::large, filled(20));
  cache->forget("f");
  for (ThumbKind kind : kThumbKinds)
    EXPECT_FALSE(fs::exists(cache->fileFor("f", kind)));

  cache->put("c", ThumbKind::small, filled(10));
  cache->clear();
  EXPECT_FALSE(fs::exists(cache->thumbsFolder()));
  EXPECT_EQ(cache->usage(), 0);
}

TEST_F(ThumbCacheTest, QueuedWritesPastTheBacklogAllReachTheDiskAndSurviveTheCache) {
  // Each write is a sixth of the backlog, so twenty of them add up to more than three times what
  // it holds.
  const size_t length = static_cast<size_t>(kThumbWriteBacklogBytes / 6);
  constexpr int kCount = 20;
  {
    auto cache = make();
    for (int i = 0; i < kCount; ++i)
      cache->put("w" + std::to_string(i), ThumbKind::large, filled(length, static_cast<uint8_t>(i)));
    // Gone with writes still queued: they are finished first.
  }
  auto again = make();
  EXPECT_EQ(again->usage(), static_cast<int64_t>(length) * kCount);
  for (int i = 0; i < kCount; ++i) {
    auto bytes = again->read("w" + std::to_string(i), ThumbKind::large);
    ASSERT_TRUE(bytes) << i;
    // Each file was filled with its own number, so bytes that ended up under another id would
    // show.
    EXPECT_EQ(*bytes, filled(length, static_cast<uint8_t>(i))) << i;
  }
}

}  // namespace
}  // namespace ombrel::library
