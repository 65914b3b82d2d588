/*
 * Exercises FileTrash on real folders: moving files and empty folders to a trash, putting them
 * back, and refusing what lies outside the given root. Most tests share a fixture with a root and
 * a home trash in one temporary folder, and check the returned code as well as what is left on
 * disk. Three tests race a second thread against the calls to show that checks and moves cannot be
 * separated by a swap or a new file. The volume tests pass their own top-folder lookup to choose
 * where a volume begins.
 */
#include "host/file_trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file's content.
void write(const fs::path& path, const std::string& text = "bytes") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty text, so comparing with known content also proves
// that it exists.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileTrashTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  fs::path root = temp / "Pictures";
  // Not created in advance, so a test can tell whether a call made it.
  fs::path homeTrash = temp / "data" / "Trash";
  FileTrash files{homeTrash.string()};

  void SetUp() override { fs::create_directories(root); }
};

// The check works on the text alone; none of these paths needs to exist. "." parts and a trailing
// slash on the root are ignored, while ".." is refused even where it would stay inside, as in
// "x/../a.jpg". Comparing whole parts keeps "PicturesOld" from matching "Pictures".
TEST(FileTrashGuard, AcceptsOnlyPathsStrictlyBelowTheRoot) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/u/Pictures/a.jpg", "/u/Pictures", true},
      {"/u/Pictures/a.jpg", "/u/Pictures/", true},
      {"/u/Pictures/./x/./a.jpg", "/u/Pictures", true},
      {"/u/Pictures", "/u/Pictures", false},
      {"/u/Pictures/", "/u/Pictures", false},
      {"/u/Pictures/", "/u/Pictures/", false},
      {"/u/Pictures/.", "/u/Pictures", false},
      {"/u/Pictures//", "/u/Pictures", false},
      {"/u/PicturesOld/a.jpg", "/u/Pictures", false},
      {"/u/Pictures/../etc/passwd", "/u/Pictures", false},
      {"/u/Pictures/x/../a.jpg", "/u/Pictures", false},
      {"u/Pictures/a.jpg", "/u/Pictures", false},
      // Composed and decomposed spellings of one name are two folders on disk.
      {"/u/Caf\xC3\xA9/a.jpg", "/u/Cafe\xCC\x81", false},
      {"/u/Cafe\xCC\x81/a.jpg", "/u/Caf\xC3\xA9", false},
      {"/u/Caf\xC3\xA9/a.jpg", "/u/Caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTrash::textuallyInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
  }
}

TEST_F(FileTrashTest, TrashMovesAFileIntoTheHomeTrashWithItsInfo) {
  write(root / "2024" / "a b.jpg", "12345");
  // The root is given with a trailing slash here and without one below; both must work.
  auto outcome = files.trash((root / "2024" / "a b.jpg").string(), root.string() + "/");
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
  EXPECT_EQ(outcome.path, (homeTrash / "files" / "a b.jpg").string());
  EXPECT_EQ(outcome.confirmed, true);
  EXPECT_FALSE(fs::exists(root / "2024" / "a b.jpg"));
  EXPECT_EQ(read(homeTrash / "files" / "a b.jpg"), "12345");
  std::string info = read(homeTrash / "info" / "a b.jpg.trashinfo");
  // The info file records the resolved path, which differs from `root` if the temporary folder is
  // reached through a link.
  std::string realRoot = fs::canonical(root).string();
  // rfind with position 0 is a prefix test; it stops before the date, which varies. The space in
  // the name is stored as %20.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + realRoot + "/2024/a%20b.jpg\nDeletionDate=", 0), 0u) << info;

  // The same name again gets a place of its own.
  write(root / "a b.jpg", "second");
  // The two originals lay in different folders, but the trash keeps names in one flat folder. The
  // number goes before the extension, and the info file takes the same new name.
  auto again = files.trash((root / "a b.jpg").string(), root.string());
  ASSERT_TRUE(again.moved);
  EXPECT_EQ(again.path, (homeTrash / "files" / "a b.2.jpg").string());
  EXPECT_TRUE(fs::exists(homeTrash / "info" / "a b.2.jpg.trashinfo"));
  EXPECT_EQ(read(homeTrash / "files" / "a b.jpg"), "12345");
}

// A link is judged as itself, not by its target, so even one to a regular file is refused.
TEST_F(FileTrashTest, TrashRefusesWhatIsNoRegularFile) {
  fs::create_directories(root / "folder");
  write(temp / "target.jpg");
  fs::create_symlink(temp / "target.jpg", root / "link.jpg");
  EXPECT_EQ(files.trash((root / "folder").string(), root.string()).code, "not_a_file");
  EXPECT_EQ(files.trash((root / "link.jpg").string(), root.string()).code, "not_a_file");
  auto missing = files.trash((root / "missing.jpg").string(), root.string());
  EXPECT_EQ(missing.code, "unreadable");
  EXPECT_EQ(missing.errorNumber, ENOENT);
  EXPECT_EQ(files.trash((root / "folder").string(), root.string() + "/").code, "not_a_file");
  EXPECT_EQ(files.trash(root.string(), root.string()).code, "outside_folder");
  EXPECT_TRUE(fs::exists(root / "link.jpg"));
  // The refusals must come before a trash folder is created.
  EXPECT_FALSE(fs::exists(homeTrash / "files"));
}

TEST_F(FileTrashTest, SymbolicLinksInsideTheRootCannotLeadOutOfIt) {
  fs::path outside = temp / "outside";
  write(outside / "keep.jpg");
  fs::create_directories(outside / "empty");
  fs::create_directory_symlink(outside, root / "away");

  EXPECT_EQ(files.trash((root / "away" / "keep.jpg").string(), root.string()).code, "outside_folder");
  EXPECT_EQ(files.trashEmptyFolder((root / "away" / "empty").string(), root.string()).code, "outside_folder");

  write(homeTrash / "files" / "back.jpg");
  // The target's parent "new" does not exist. Creating it through the link would already write
  // outside the root, so the link must be noticed before that, as the check on outside/new shows.
  auto putBack = files.putBack((root / "away" / "new" / "back.jpg").string(),
                               (homeTrash / "files" / "back.jpg").string(), root.string());
  EXPECT_EQ(putBack.code, "outside_folder");
  EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
  EXPECT_TRUE(fs::exists(outside / "empty"));
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_TRUE(fs::exists(homeTrash / "files" / "back.jpg"));

  // A link below the root is not followed even when it leads back inside.
  write(root / "real" / "kept.jpg");
  fs::create_directory_symlink(root / "real", root / "again");
  EXPECT_EQ(files.trash((root / "again" / "kept.jpg").string(), root.string()).code, "outside_folder");
  EXPECT_TRUE(fs::exists(root / "real" / "kept.jpg"));

  // A root reached through a link of its own is fine: only links inside the root are refused.
  fs::create_directory_symlink(root, temp / "alias");
  write(root / "in.jpg");
  EXPECT_TRUE(files.trash((temp / "alias" / "in.jpg").string(), (temp / "alias").string()).moved);
}

// Swaps a folder and a link to another folder, both below the root, over and over.
class FolderSwapper {
 public:
  // The thread starts while the object is being built, with both names already on disk. Each
  // exchange is atomic, so neither name is ever absent; only what it refers to changes.
  FolderSwapper(const fs::path& folder, const fs::path& link)
      : thread_([this, folder, link] {
          while (!stop_) {
            ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
          }
        }) {}
  ~FolderSwapper() {
    // The thread reads `stop_`, so it must be joined before the members go.
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before the thread, so it is initialized before the loop first reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether this file system swaps two names at once (and swaps them back).
bool swapsAtOnce(const fs::path& a, const fs::path& b) {
  // If the first exchange fails nothing has changed; if both work, the names are back where they
  // began.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 &&
         ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Looks in an open folder instead of a path, so a swap of names cannot change which folder is
// examined. A link counts as existing even if its target is gone.
bool existsIn(int folder, const char* name) {
  struct stat info;
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

constexpr int kRaceRounds = 1000;

// At any moment root/sub is either the real folder or a link to the outside one, and both can hold
// an a.jpg. A check of the path followed by a separate move by path could pass on the first and
// act on the second.
TEST_F(FileTrashTest, ARacingSwapNeverMovesAFileOutsideTheRoot) {
  write(temp / "outside" / "a.jpg", "not yours");
  fs::create_directories(root / "sub");
  fs::create_directory_symlink(temp / "outside", root / "swap");
  if (!swapsAtOnce(root / "sub", root / "swap")) GTEST_SKIP() << "no atomic swap on this file system";
  // Opened before the swapping starts: the descriptors stay with these two folders whatever their
  // names become.
  int sub = ::open((root / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int outside = ::open((temp / "outside").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  ASSERT_GE(outside, 0);
  int moved = 0;
  {
    FolderSwapper swapper(root / "sub", root / "swap");
    // Stops as soon as the outside file is gone, since that alone settles the test.
    for (int round = 0; round < kRaceRounds && existsIn(outside, "a.jpg"); ++round) {
      ::close(::openat(sub, "a.jpg", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      auto outcome = files.trash((root / "sub" / "a.jpg").string(), root.string());
      if (outcome.moved) {
        ++moved;
        // Clears the trash after each success, so the next round does not have to find a numbered
        // name.
        fs::remove(*outcome.path);
        fs::remove(homeTrash / "info" / (fs::path(*outcome.path).filename().string() + ".trashinfo"));
      }
    }
  }
  // The swapper has been joined by the end of the block, but the names may have ended up
  // exchanged, so the check goes through the descriptor.
  EXPECT_TRUE(existsIn(outside, "a.jpg"));
  EXPECT_EQ(read(temp / "outside" / "a.jpg"), "not yours");
  // Without this the test would also pass if each attempt were refused and nothing was tried.
  EXPECT_GT(moved, 0);
  ::close(sub);
  ::close(outside);
}

// The same race for the way back. The target's folder "new" has to be made as well, so creating
// that folder must be bound to the checked parent just like the move.
TEST_F(FileTrashTest, ARacingSwapNeverPutsAFileBackOutsideTheRoot) {
  fs::create_directories(temp / "outside");
  fs::create_directories(root / "sub");
  fs::create_directory_symlink(temp / "outside", root / "swap");
  if (!swapsAtOnce(root / "sub", root / "swap")) GTEST_SKIP() << "no atomic swap on this file system";
  int sub = ::open((root / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int outside = ::open((temp / "outside").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  ASSERT_GE(outside, 0);
  std::string from = (homeTrash / "files" / "back.jpg").string();
  int moved = 0;
  {
    FolderSwapper swapper(root / "sub", root / "swap");
    for (int round = 0; round < kRaceRounds && !existsIn(outside, "new"); ++round) {
      // A successful round took the file out of the trash, so each round puts one there again.
      write(from);
      auto outcome = files.putBack((root / "sub" / "new" / "back.jpg").string(), from, root.string());
      if (outcome.moved) ++moved;
      // Left through the folder's own descriptor, never through the swapped name.
      int made = ::openat(sub, "new", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (made >= 0) {
        ::unlinkat(made, "back.jpg", 0);
        ::close(made);
        ::unlinkat(sub, "new", AT_REMOVEDIR);
      }
    }
  }
  // Even an empty folder made outside would count as a failure.
  EXPECT_FALSE(existsIn(outside, "new"));
  EXPECT_GT(moved, 0);
  ::close(sub);
  ::close(outside);
}

// Either side may create the target first, but just one may win. If the other program wins, its
// content stays and ours remains in the trash; if the put-back wins, the other's exclusive create
// fails.
TEST_F(FileTrashTest, PutBackNeverReplacesAFileThatAppearsMeanwhile) {
  std::string from = (homeTrash / "files" / "mine.jpg").string();
  fs::path target = root / "x.jpg";
  int theirsKept = 0;
  for (int round = 0; round < kRaceRounds; ++round) {
    write(from, "ours");
    std::atomic<bool> go{false};
    bool created = false;
    // Another program makes the file at a moment that sweeps across the put-back.
    std::thread other([&] {
      // Both threads are running before the delay starts, so thread start-up does not blur the
      // timing.
      while (!go) {
      }
      // Volatile keeps the compiler from removing the otherwise useless loop.
      [[maybe_unused]] volatile int spun = 0;
      // The delay jumps about within 0 to 3999 steps: round 100 waits 3700 and round 109 waits 33,
      // as 4033 wraps round.
      for (int spin = 0; spin < (round * 37) % 4000; ++spin)
        spun = spin;
      // O_EXCL makes this fail when the put-back has already placed its file, leaving `created`
      // false.
      int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) {
        created = ::write(fd, "theirs", 6) == 6;
        ::close(fd);
      }
    });
    go = true;
    auto outcome = files.putBack(target.string(), from, root.string());
    // Joining first makes it safe to read `created`, a plain bool that the other thread writes.
    other.join();
    if (created) {
      ASSERT_EQ(read(target), "theirs") << "round " << round;
      ASSERT_FALSE(outcome.moved) << "round " << round;
      EXPECT_EQ(outcome.code, "taken");
      EXPECT_EQ(read(from), "ours");
      ++theirsKept;
    } else {
      ASSERT_TRUE(outcome.moved) << "round " << round;
      ASSERT_EQ(read(target), "ours");
    }
    // Both outcomes leave a file here, which would make the next round's target taken from the
    // start.
    fs::remove(target);
  }
  // Shows that the conflict really occurred in some round.
  EXPECT_GT(theirsKept, 0);
}

// The two names look alike but are different bytes, hence different folders on a file system that
// compares names bytewise. A refused put-back must not create the second one.
TEST_F(FileTrashTest, PutBackIntoALookAlikeOfTheRootIsRefused) {
  fs::path composed = temp / "Caf\xC3\xA9";
  fs::path decomposed = temp / "Cafe\xCC\x81";
  fs::create_directories(composed);
  write(homeTrash / "files" / "a.jpg");
  std::string from = (homeTrash / "files" / "a.jpg").string();
  EXPECT_EQ(files.putBack((decomposed / "a.jpg").string(), from, composed.string()).code, "outside_folder");
  EXPECT_EQ(files.putBack((decomposed / "sub" / "a.jpg").string(), from, composed.string()).code,
            "outside_folder");
  EXPECT_FALSE(fs::exists(decomposed));
  EXPECT_TRUE(fs::exists(from));
  // The same trashed file goes back under the real root, so the refusals above were due to the
  // spelling alone.
  EXPECT_TRUE(files.putBack((composed / "a.jpg").string(), from, composed.string()).moved);
}

TEST_F(FileTrashTest, PutBackTakesOnlyTheHomeTrashAndTrashesAtTheTopOfAVolume) {
  std::string uid = std::to_string(::getuid());
  // Folders named like a volume's trash, but deep inside one.
  fs::path ownStyle = temp / "deep" / (".Trash-" + uid) / "files" / "x.jpg";
  fs::path sharedStyle = temp / "deeper" / ".Trash" / uid / "files" / "x.jpg";
  write(ownStyle);
  write(sharedStyle);
  // A shared .Trash needs the sticky bit to be accepted; setting it leaves the folder's position
  // as the reason for the refusal.
  fs::permissions(temp / "deeper" / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  for (const fs::path& from : {ownStyle, sharedStyle}) {
    EXPECT_EQ(files.putBack((root / "x.jpg").string(), from.string(), root.string()).code, "not_in_trash")
        << from;
    EXPECT_TRUE(fs::exists(from));
  }
  EXPECT_FALSE(fs::exists(root / "x.jpg"));

  // The same folders count where the volume's top is.
  FileTrash atTop(homeTrash.string(), [&](const std::string& folder) {
    return folder == (temp / "deep").string() || folder == (temp / "deeper").string() ? folder : "/";
  });
  EXPECT_TRUE(atTop.putBack((root / "x.jpg").string(), ownStyle.string(), root.string()).moved);
  EXPECT_TRUE(atTop.putBack((root / "y.jpg").string(), sharedStyle.string(), root.string()).moved);
}

TEST_F(FileTrashTest, PutBackReturnsATrashedFileAndDropsItsInfo) {
  write(root / "a.jpg", "photo");
  auto trashed = files.trash((root / "a.jpg").string(), root.string());
  ASSERT_TRUE(trashed.moved);
  // Neither parent folder exists; the put-back has to create both.
  fs::path target = root / "new" / "deeper" / "a.jpg";
  auto outcome = files.putBack(target.string(), *trashed.path, root.string());
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
  // A successful put-back sets none of the optional fields, unlike trash, which reports a path.
  EXPECT_FALSE(outcome.code || outcome.path || outcome.confirmed);
  EXPECT_EQ(read(target), "photo");
  EXPECT_FALSE(fs::exists(homeTrash / "info" / "a.jpg.trashinfo"));
}

TEST_F(FileTrashTest, PutBackRefusals) {
  write(homeTrash / "files" / "t.jpg");
  std::string from = (homeTrash / "files" / "t.jpg").string();
  write(root / "taken.jpg", "mine");
  EXPECT_EQ(files.putBack((root / "taken.jpg").string(), from, root.string()).code, "taken");
  EXPECT_EQ(read(root / "taken.jpg"), "mine");
  // The link points nowhere, so a test that follows links would call the name free. It is still
  // occupied and must not be replaced.
  fs::create_symlink(temp / "nowhere", root / "dangling.jpg");
  EXPECT_EQ(files.putBack((root / "dangling.jpg").string(), from, root.string()).code, "taken");

  // Only this user's trash folders count, whatever the folders are named.
  write(temp / ".trash" / "files" / "x.jpg");
  write(temp / "elsewhere" / "Trash" / "files" / "x.jpg");
  // Named in the style of a volume's trash, but for another user id.
  write(temp / "vol" / ".Trash-99999" / "files" / "x.jpg");
  for (fs::path other :
       {temp / ".trash" / "files" / "x.jpg", temp / "elsewhere" / "Trash" / "files" / "x.jpg",
        temp / "vol" / ".Trash-99999" / "files" / "x.jpg"}) {
    EXPECT_EQ(files.putBack((root / "x.jpg").string(), other.string(), root.string()).code, "not_in_trash")
        << other;
  }
  // With ".." resolved this is the very file in the trash, but the part itself is enough for a
  // refusal.
  EXPECT_EQ(files
                .putBack((root / "x.jpg").string(), (homeTrash / "files" / ".." / "files" / "t.jpg").string(),
                         root.string())
                .code,
            "outside_folder");
  EXPECT_EQ(files.putBack((root / ".." / "x.jpg").string(), from, root.string()).code, "outside_folder");
  // Only regular files are put back, so a folder in the trash is refused even though
  // trashEmptyFolder can place one there.
  fs::create_directories(homeTrash / "files" / "dir");
  EXPECT_EQ(
      files.putBack((root / "x.jpg").string(), (homeTrash / "files" / "dir").string(), root.string()).code,
      "not_a_file");
  auto missing =
      files.putBack((root / "x.jpg").string(), (homeTrash / "files" / "gone.jpg").string(), root.string());
  EXPECT_EQ(missing.code, "unreadable");
  EXPECT_EQ(missing.errorNumber, ENOENT);
  EXPECT_FALSE(fs::exists(root / "x.jpg"));
}

TEST_F(FileTrashTest, TrashEmptyFolderMovesOnlyFoldersOfClutter) {
  fs::path clutter = root / "clutter";
  // These names do not stop a folder from counting as empty. They include an upper-case spelling,
  // a "._" companion file and a name that ends in a carriage return.
  for (const char* name : {".DS_Store", "THUMBS.DB", "._a.jpg", "Icon\r", "desktop.ini"})
    write(clutter / name);
  fs::create_directories(root / "empty");
  fs::create_directories(root / "withSub" / "sub");
  // A folder with a clutter name is still a folder, so it makes its parent not empty.
  fs::create_directories(root / "withDirClutter" / ".DS_Store");
  write(root / "withPhoto" / "a.jpg");
  write(root / "plain.jpg");
  fs::create_directory_symlink(root / "empty", root / "linked");

  auto moved = files.trashEmptyFolder(clutter.string(), root.string());
  ASSERT_TRUE(moved.moved) << moved.code.value_or("");
  EXPECT_EQ(moved.path, (homeTrash / "files" / "clutter").string());
  // The clutter files travel with the folder instead of being deleted.
  EXPECT_TRUE(fs::exists(homeTrash / "files" / "clutter" / "THUMBS.DB"));
  EXPECT_FALSE(moved.confirmed);
  // Asked while the link's target still exists and is empty, so the link itself is the reason.
  EXPECT_EQ(files.trashEmptyFolder((root / "linked").string(), root.string()).code, "not_a_folder");
  EXPECT_TRUE(files.trashEmptyFolder((root / "empty").string(), root.string()).moved);
  EXPECT_EQ(files.trashEmptyFolder((root / "withSub").string(), root.string()).code, "not_empty");
  EXPECT_EQ(files.trashEmptyFolder((root / "withDirClutter").string(), root.string()).code, "not_empty");
  EXPECT_EQ(files.trashEmptyFolder((root / "withPhoto").string(), root.string()).code, "not_empty");
  auto plain = files.trashEmptyFolder((root / "plain.jpg").string(), root.string());
  // A plain file fails when it is opened as a folder, which gives ENOTDIR, while the link above
  // has a code of its own.
  EXPECT_EQ(plain.code, "unreadable");
  EXPECT_EQ(plain.errorNumber, ENOTDIR);
}

// Another volume: the home trash lives on /dev/shm, the files on the temporary folder's volume.
TEST(FileTrashVolume, ItemsOfAnotherVolumeGoToThatVolumesTrash) {
  struct stat shm, tmp;
  testing::TempDir temp;
  // A rename cannot cross file systems, so the test needs two with different device numbers and is
  // skipped otherwise.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second volume here";
  }
  // mkdtemp writes the chosen name into this array, so it cannot be a string constant.
  char pattern[] = "/dev/shm/ombrel-trash-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  fs::path home = pattern;
  fs::path volume = temp / "volume";
  // Each path is said to belong to `volume`, making that temporary folder the top although nothing
  // is mounted there.
  FileTrash files((home / "Trash").string(), [&](const std::string&) { return volume.string(); });
  std::string uid = std::to_string(::getuid());

  write(volume / "photos" / "a.jpg");
  auto outcome = files.trash((volume / "photos" / "a.jpg").string(), (volume / "photos").string());
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
  // With no .Trash at the top, a folder carrying the user's id is created there.
  fs::path own = volume / (".Trash-" + uid);
  EXPECT_EQ(outcome.path, (own / "files" / "a.jpg").string());
  // The folder is open to its owner alone.
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  // In a volume's trash the path is relative to the volume's top; the home trash stores it in
  // full.
  EXPECT_EQ(read(own / "info" / "a.jpg.trashinfo").rfind("[Trash Info]\nPath=photos/a.jpg\n", 0), 0u);
  // Also puts the photo back for the second half of the test, which trashes it again.
  EXPECT_TRUE(
      files.putBack((volume / "photos" / "a.jpg").string(), *outcome.path, (volume / "photos").string())
          .moved);

  // A shared, sticky .Trash on the volume is preferred.
  fs::create_directories(volume / ".Trash");
  fs::permissions(volume / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  auto shared = files.trash((volume / "photos" / "a.jpg").string(), (volume / "photos").string());
  ASSERT_TRUE(shared.moved);
  // Within the shared folder the user gets a subfolder named by id. It wins although the
  // .Trash-<id> folder from the first half is still there.
  EXPECT_EQ(shared.path, (volume / ".Trash" / uid / "files" / "a.jpg").string());
  EXPECT_TRUE(
      files.putBack((volume / "photos" / "b.jpg").string(), *shared.path, (volume / "photos").string())
          .moved);
  // Nothing fell back to copying into the home trash on the other volume.
  EXPECT_FALSE(fs::exists(home / "Trash"));
  // Lies outside the temporary folder, so it is removed by hand.
  fs::remove_all(home);

  // Uses the real lookup instead of the lambda: a mount point is its own top.
  EXPECT_EQ(FileTrash::volumeTopFolder("/dev/shm"), "/dev/shm");
}

// A place that does not exist is not writable, even when its parent is; an empty path also gives
// false.
TEST_F(FileTrashTest, CanWriteNeedsAnExistingWritablePlace) {
  write(root / "a.jpg");
  EXPECT_TRUE(FileTrash::canWrite((root / "a.jpg").string()));
  EXPECT_TRUE(FileTrash::canWrite(root.string()));
  EXPECT_FALSE(FileTrash::canWrite((root / "missing").string()));
  EXPECT_FALSE(FileTrash::canWrite(""));
}

TEST(FileTrashHome, FollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(FileTrash::homeTrashFromEnvironment(), "/x/data/Trash");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  // A relative XDG_DATA_HOME is ignored in favour of the default below HOME, so HOME has to be set
  // for this part.
  EXPECT_EQ(FileTrash::homeTrashFromEnvironment(), std::string(std::getenv("HOME")) + "/.local/share/Trash");
  // The environment is shared by the whole test process. An unset variable is unset again, not
  // left as an empty one.
  if (saved) {
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace ombrel
