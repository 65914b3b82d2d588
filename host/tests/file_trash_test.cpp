#include "host/file_trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text = "bytes") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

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
  fs::path homeTrash = temp / "data" / "Trash";
  FileTrash files{homeTrash.string()};

  void SetUp() override { fs::create_directories(root); }
};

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
      // The same name composed and decomposed counts as one.
      {"/u/Caf\xC3\xA9/a.jpg", "/u/Cafe\xCC\x81", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTrash::textuallyInside(QString::fromUtf8(c.path), QString::fromUtf8(c.root)), c.inside)
        << c.path << " in " << c.root;
  }
}

TEST_F(FileTrashTest, TrashMovesAFileIntoTheHomeTrashWithItsInfo) {
  write(root / "2024" / "a b.jpg", "12345");
  auto outcome = files.trash((root / "2024" / "a b.jpg").string(), root.string() + "/");
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
  EXPECT_EQ(outcome.path, (homeTrash / "files" / "a b.jpg").string());
  EXPECT_EQ(outcome.confirmed, true);
  EXPECT_FALSE(fs::exists(root / "2024" / "a b.jpg"));
  EXPECT_EQ(read(homeTrash / "files" / "a b.jpg"), "12345");
  std::string info = read(homeTrash / "info" / "a b.jpg.trashinfo");
  std::string realRoot = fs::canonical(root).string();
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + realRoot + "/2024/a%20b.jpg\nDeletionDate=", 0), 0u) << info;

  // The same name again gets a place of its own.
  write(root / "a b.jpg", "second");
  auto again = files.trash((root / "a b.jpg").string(), root.string());
  ASSERT_TRUE(again.moved);
  EXPECT_EQ(again.path, (homeTrash / "files" / "a b.2.jpg").string());
  EXPECT_TRUE(fs::exists(homeTrash / "info" / "a b.2.jpg.trashinfo"));
  EXPECT_EQ(read(homeTrash / "files" / "a b.jpg"), "12345");
}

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
  auto putBack = files.putBack((root / "away" / "new" / "back.jpg").string(),
                               (homeTrash / "files" / "back.jpg").string(), root.string());
  EXPECT_EQ(putBack.code, "outside_folder");
  EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
  EXPECT_TRUE(fs::exists(outside / "empty"));
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_TRUE(fs::exists(homeTrash / "files" / "back.jpg"));

  // A root reached through a link of its own is fine: only links inside the root are refused.
  fs::create_directory_symlink(root, temp / "alias");
  write(root / "in.jpg");
  EXPECT_TRUE(files.trash((temp / "alias" / "in.jpg").string(), (temp / "alias").string()).moved);
}

TEST_F(FileTrashTest, PutBackReturnsATrashedFileAndDropsItsInfo) {
  write(root / "a.jpg", "photo");
  auto trashed = files.trash((root / "a.jpg").string(), root.string());
  ASSERT_TRUE(trashed.moved);
  fs::path target = root / "new" / "deeper" / "a.jpg";
  auto outcome = files.putBack(target.string(), *trashed.path, root.string());
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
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
  fs::create_symlink(temp / "nowhere", root / "dangling.jpg");
  EXPECT_EQ(files.putBack((root / "dangling.jpg").string(), from, root.string()).code, "taken");

  // Only this user's trash folders count, whatever the folders are named.
  write(temp / ".trash" / "files" / "x.jpg");
  write(temp / "elsewhere" / "Trash" / "files" / "x.jpg");
  write(temp / "vol" / ".Trash-99999" / "files" / "x.jpg");
  for (fs::path other :
       {temp / ".trash" / "files" / "x.jpg", temp / "elsewhere" / "Trash" / "files" / "x.jpg",
        temp / "vol" / ".Trash-99999" / "files" / "x.jpg"}) {
    EXPECT_EQ(files.putBack((root / "x.jpg").string(), other.string(), root.string()).code, "not_in_trash")
        << other;
  }
  EXPECT_EQ(files
                .putBack((root / "x.jpg").string(), (homeTrash / "files" / ".." / "files" / "t.jpg").string(),
                         root.string())
                .code,
            "outside_folder");
  EXPECT_EQ(files.putBack((root / ".." / "x.jpg").string(), from, root.string()).code, "outside_folder");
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
  for (const char* name : {".DS_Store", "THUMBS.DB", "._a.jpg", "Icon\r", "desktop.ini"})
    write(clutter / name);
  fs::create_directories(root / "empty");
  fs::create_directories(root / "withSub" / "sub");
  fs::create_directories(root / "withDirClutter" / ".DS_Store");
  write(root / "withPhoto" / "a.jpg");
  write(root / "plain.jpg");
  fs::create_directory_symlink(root / "empty", root / "linked");

  auto moved = files.trashEmptyFolder(clutter.string(), root.string());
  ASSERT_TRUE(moved.moved) << moved.code.value_or("");
  EXPECT_EQ(moved.path, (homeTrash / "files" / "clutter").string());
  EXPECT_TRUE(fs::exists(homeTrash / "files" / "clutter" / "THUMBS.DB"));
  EXPECT_FALSE(moved.confirmed);
  EXPECT_EQ(files.trashEmptyFolder((root / "linked").string(), root.string()).code, "not_a_folder");
  EXPECT_TRUE(files.trashEmptyFolder((root / "empty").string(), root.string()).moved);
  EXPECT_EQ(files.trashEmptyFolder((root / "withSub").string(), root.string()).code, "not_empty");
  EXPECT_EQ(files.trashEmptyFolder((root / "withDirClutter").string(), root.string()).code, "not_empty");
  EXPECT_EQ(files.trashEmptyFolder((root / "withPhoto").string(), root.string()).code, "not_empty");
  auto plain = files.trashEmptyFolder((root / "plain.jpg").string(), root.string());
  EXPECT_EQ(plain.code, "unreadable");
  EXPECT_EQ(plain.errorNumber, ENOTDIR);
}

// Another volume: the home trash lives on /dev/shm, the files on the temporary folder's volume.
TEST(FileTrashVolume, ItemsOfAnotherVolumeGoToThatVolumesTrash) {
  struct stat shm, tmp;
  testing::TempDir temp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "no second volume here";
  }
  char pattern[] = "/dev/shm/ombrel-trash-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  fs::path home = pattern;
  fs::path volume = temp / "volume";
  FileTrash files((home / "Trash").string(), [&](const std::string&) { return volume.string(); });
  std::string uid = std::to_string(::getuid());

  write(volume / "photos" / "a.jpg");
  auto outcome = files.trash((volume / "photos" / "a.jpg").string(), (volume / "photos").string());
  ASSERT_TRUE(outcome.moved) << outcome.code.value_or("");
  fs::path own = volume / (".Trash-" + uid);
  EXPECT_EQ(outcome.path, (own / "files" / "a.jpg").string());
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read(own / "info" / "a.jpg.trashinfo").rfind("[Trash Info]\nPath=photos/a.jpg\n", 0), 0u);
  EXPECT_TRUE(
      files.putBack((volume / "photos" / "a.jpg").string(), *outcome.path, (volume / "photos").string())
          .moved);

  // A shared, sticky .Trash on the volume is preferred.
  fs::create_directories(volume / ".Trash");
  fs::permissions(volume / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  auto shared = files.trash((volume / "photos" / "a.jpg").string(), (volume / "photos").string());
  ASSERT_TRUE(shared.moved);
  EXPECT_EQ(shared.path, (volume / ".Trash" / uid / "files" / "a.jpg").string());
  EXPECT_TRUE(
      files.putBack((volume / "photos" / "b.jpg").string(), *shared.path, (volume / "photos").string())
          .moved);
  EXPECT_FALSE(fs::exists(home / "Trash"));
  fs::remove_all(home);

  EXPECT_EQ(FileTrash::volumeTopFolder("/dev/shm"), "/dev/shm");
}

TEST_F(FileTrashTest, CanWriteNeedsAnExistingWritablePlace) {
  write(root / "a.jpg");
  EXPECT_TRUE(FileTrash::canWrite((root / "a.jpg").string()));
  EXPECT_TRUE(FileTrash::canWrite(root.string()));
  EXPECT_FALSE(FileTrash::canWrite((root / "missing").string()));
  EXPECT_FALSE(FileTrash::canWrite(""));
}

TEST(FileTrashHome, FollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(FileTrash::homeTrashFromEnvironment(), "/x/data/Trash");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  EXPECT_EQ(FileTrash::homeTrashFromEnvironment(), std::string(std::getenv("HOME")) + "/.local/share/Trash");
  if (saved) {
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace ombrel
