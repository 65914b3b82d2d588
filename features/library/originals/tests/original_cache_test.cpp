/*
 * Exercises the on-disk cache of decrypted originals: how names are built, when files are trimmed
 * or aged out, and what a lock deletes. The later tests add the sweeper that cleans the opened
 * folder in stages after a lock. Files are real ones in a temporary folder, while time comes from
 * a fake clock shared with the cache and the sweeper, so days and delays pass without waiting.
 * Expectations look both at the disk and at what the cache reports.
 */
#include "features/library/originals/original_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "features/library/originals/opened_folder.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

namespace fs = std::filesystem;
using fixtures::writeFile;

constexpr int64_t kDayMs = 86'400'000;

class OriginalCacheTest : public ::testing::Test {
 protected:
  // Writes the file before adding it, in the order a download uses. The returned path may already
  // be gone, as the addition itself can trim or, under a lock, delete the file.
  fs::path put(OriginalCache& cache, const std::string& id, size_t size) {
    auto path = cache.pathFor(id, "jpg");
    writeFile(path, std::string(size, 'x'));
    cache.add(id, path);
    return path;
  }

  testing::TempDir dir;
  testing::FakeClock clock;
};

TEST_F(OriginalCacheTest, PathsAndExtensions) {
  OriginalCache cache(dir.path(), kOriginalCacheLimit, clock);
  auto table = [](const std::string& mime) -> std::optional<std::string> {
    if (mime == "image/jpeg") return "jpg";
    return std::nullopt;
  };
  // The extension keeps its case here; pathFor lowers it.
  EXPECT_EQ(OriginalCache::extensionFor("CLIP.MOV", std::nullopt, table), "MOV");
  EXPECT_EQ(cache.pathFor("a1", "MOV"), dir / "originals" / "a1.mov");
  // The table knows just the lower-case type, so this passes because the type is lowered before
  // the lookup.
  EXPECT_EQ(OriginalCache::extensionFor("photo", "IMAGE/JPEG", table), "jpg");
  EXPECT_EQ(OriginalCache::extensionFor("x.ab", "text/odd", table), "bin");
  EXPECT_EQ(OriginalCache::extensionFor(std::nullopt, std::nullopt, table), "bin");
  // In the id, each dot and slash turns into an underscore, which keeps the path inside the
  // folder. In the extension such characters are dropped, and "bin" stands in when nothing is
  // left.
  EXPECT_EQ(cache.pathFor("../a/b.c", "j.p-g"), dir / "originals" / "___a_b_c.jpg");
  EXPECT_EQ(cache.pathFor("a1", "..."), dir / "originals" / "a1.bin");
}

TEST_F(OriginalCacheTest, AnAdditionOverTheLimitTrimsTheOldestUnheldToNinetyPercent) {
  OriginalCache cache(dir.path(), 1000, clock);
  auto oldest = put(cache, "old", 300);
  // The steps of a second give the files distinct ages, so which one is oldest is not left to
  // chance.
  clock.advance(std::chrono::seconds(1));
  auto heldOne = put(cache, "held", 300);
  cache.hold("held");
  clock.advance(std::chrono::seconds(1));
  auto middle = put(cache, "mid", 300);
  clock.advance(std::chrono::seconds(1));
  // Dropping "old" alone brings 1200 to exactly 900, which is enough, so "mid" stays.
  auto newest = put(cache, "new", 300);  // 1200 > 1000: down to 900
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(heldOne));
  EXPECT_TRUE(fs::exists(middle));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_EQ(cache.usedBytes(), 900);
  EXPECT_EQ(cache.fileFor("old"), std::nullopt);
  EXPECT_EQ(cache.fileFor("new"), newest);
}

TEST_F(OriginalCacheTest, TheAgeCheckDeletesWhatWentUnusedForAWeek) {
  OriginalCache cache(dir.path(), kOriginalCacheLimit, clock);
  auto stale = put(cache, "stale", 10);
  clock.advance(std::chrono::milliseconds(kDayMs));
  auto recent = put(cache, "recent", 10);
  // "stale" is now exactly 7 days old and "recent" 6, so the limit itself already counts as too
  // old.
  clock.advance(std::chrono::milliseconds(6 * kDayMs));
  cache.ageCheck();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(recent));
}

TEST_F(OriginalCacheTest, ALockDeletesUnheldFilesAndHeldOnesTwoSecondsAfterTheirLastRelease) {
  OriginalCache cache(dir.path(), kOriginalCacheLimit, clock);
  auto loose = put(cache, "loose", 10);
  auto heldOne = put(cache, "held", 10);
  // Held twice, so the first release below must not delete it.
  cache.hold("held");
  cache.hold("held");
  cache.emptyOnLock();
  EXPECT_FALSE(fs::exists(loose));
  EXPECT_TRUE(fs::exists(heldOne));
  cache.release("held");
  cache.settle();
  EXPECT_TRUE(fs::exists(heldOne));
  const int64_t before = clock.nowMs();
  cache.release("held");
  // Settling moves the fake clock through the pending delay, which is why the time passed can be
  // compared exactly.
  cache.settle();
  EXPECT_FALSE(fs::exists(heldOne));
  EXPECT_EQ(clock.nowMs() - before, kLockedReleaseSweepMs);
  // Added while locked and unheld: not kept.
  auto late = put(cache, "late", 10);
  EXPECT_FALSE(fs::exists(late));
  // After the unlock a release deletes nothing.
  cache.unlocked();
  auto kept = put(cache, "kept", 10);
  cache.hold("kept");
  cache.release("kept");
  cache.settle();
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(OriginalCacheTest, TheScanKeepsPartsBeingWrittenAndTheNewerOfTwoFiles) {
  const auto folder = dir / "originals";
  writeFile(folder / "a.jpg", "1234");
  writeFile(folder / "b.jpg", "old");
  writeFile(folder / "b.png", "newer");
  writeFile(folder / "left.jpg.part", "x");
  writeFile(folder / "writing.jpg.part", "x");
  // Set by hand, as two files written in a row may get the same time.
  const auto past = fs::last_write_time(folder / "b.png") - std::chrono::hours(2);
  fs::last_write_time(folder / "b.jpg", past);
  // Claimed before the cache is built, because its constructor does the scan; an unclaimed part
  // counts as left over and is deleted.
  auto claim = PartWriters::claim(folder / "writing.jpg.part");
  OriginalCache cache(dir.path(), kOriginalCacheLimit, clock);
  EXPECT_EQ(cache.usedBytes(), 4 + 5);
  EXPECT_EQ(cache.fileFor("b"), folder / "b.png");
  EXPECT_FALSE(fs::exists(folder / "b.jpg"));
  EXPECT_FALSE(fs::exists(folder / "left.jpg.part"));
  EXPECT_TRUE(fs::exists(folder / "writing.jpg.part"));
  // A file deleted behind the cache's back is forgotten.
  fs::remove(folder / "a.jpg");
  EXPECT_EQ(cache.fileFor("a"), std::nullopt);
  EXPECT_EQ(cache.usedBytes(), 5);
  cache.clear();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OriginalCacheTest, SweeperRunsWhatIsDueAfterALock) {
  OriginalCache cache(dir.path(), kOriginalCacheLimit, clock);
  CacheSweeper sweeper(cache, dir.path(), clock);
  const auto opened = openedFolder(dir.path());
  for (auto name : {"handoff-1", "handoff-2", "handoff-3", "kit-7"})
    writeFile(opened / name / "f.jpg", "x");
  writeFile(opened / "report.pdf", "x");
  writeFile(dir / "elsewhere" / "keep.txt", "x");
  // A link that matches the handoff names but leads outside: sweeping may remove the link, never
  // what it points to.
  fs::create_directory_symlink(dir / "elsewhere", opened / "handoff-9");
  auto original = put(cache, "o", 10);
  sweeper.setKeptCopyFolder(opened / "handoff-3");
  // Starting acts at once on the cached original and the kit folder; the handoff folders wait for
  // runDue.
  sweeper.start();
  EXPECT_FALSE(fs::exists(original));
  EXPECT_FALSE(fs::exists(opened / "kit-7"));
  clock.advance(std::chrono::minutes(4));
  sweeper.runDue();
  EXPECT_TRUE(fs::exists(opened / "handoff-1"));
  clock.advance(std::chrono::minutes(1));
  // Were the lock time reset here, the folders would not be due in the next call, five minutes
  // after the first start.
  sweeper.start();  // a second start keeps the first lock time
  sweeper.runDue();
  EXPECT_FALSE(fs::exists(opened / "handoff-1"));
  EXPECT_FALSE(fs::exists(opened / "handoff-2"));
  EXPECT_TRUE(fs::exists(opened / "handoff-3"));
  EXPECT_TRUE(fs::exists(opened / "report.pdf"));
  EXPECT_TRUE(fs::is_symlink(opened / "handoff-9"));
  // 4 + 1 + 55 makes an hour since the lock. Now everything in the opened folder goes, the kept
  // copy included, and the sweeper forgets that folder.
  clock.advance(std::chrono::minutes(55));
  sweeper.runDue();
  EXPECT_TRUE(fs::is_empty(opened));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep.txt"));
  EXPECT_EQ(sweeper.keptCopyFolder(), std::nullopt);
  sweeper.stop();
  EXPECT_FALSE(sweeper.locked());
}

TEST(OpenedFolderTest, AMissingFolderIsNoWork) {
  testing::TempDir dir;
  // The sweep neither throws nor creates the folder it was asked to clean.
  sweepOpenedFolder(dir.path(), std::nullopt, true);
  EXPECT_FALSE(fs::exists(openedFolder(dir.path())));
}

}  // namespace
}  // namespace ombrel::library
