/*
 * Tests listing, reading and copying out the files of an export folder, on real files in a
 * temporary directory. A test builds a small tree with writeFile, opens it with
 * FolderArchive::open and hands the archive to readText or extractTo. Failures come in two types:
 * ChatFileError for an entry that is not there, ChatFormatError for content over a size limit.
 */
#include "core_chats/src/archive/export_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::chats::folder_test {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A ".." refuses the path even where it would stay inside, as in a/../b.jpg, and so does a path
// that cleans to nothing, such as "./". The NUL case passes its length 3, since a plain literal
// would end at "a" and test no NUL.
TEST(CleanEntryPath, KeepsOnlyPathsInsideTheirFolder) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a/b.jpg", "a/b.jpg"},      {"a\\b.jpg", "a/b.jpg"},
      {"./a//./b.jpg", "a/b.jpg"}, {"/etc/passwd", std::nullopt},
      {"\\x.jpg", std::nullopt},   {"a/../b.jpg", std::nullopt},
      {"..", std::nullopt},        {"./", std::nullopt},
      {"", std::nullopt},          {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& [raw, clean] : cases)
    EXPECT_EQ(cleanEntryPath(raw), clean) << raw;
}

TEST(FolderArchive, ListsPlainFilesWithoutClutterOrLinks) {
  testing::TempDir dir;
  auto root = dir / "Trip";
  writeFile(root / "_chat.txt", "chat");
  writeFile(root / "media" / "a.jpg", "jpeg");
  writeFile(root / "__MACOSX" / "x.jpg", "fork");
  writeFile(root / ".DS_Store", "ds");
  writeFile(root / "._a.jpg", "fork");
  writeFile(dir / "outside.jpg", "secret");
  fs::create_symlink(dir / "outside.jpg", root / "link.jpg");
  // This link leads to the folder that holds root, so a walk that followed it would list
  // outside.jpg and come back to root again.
  fs::create_directory_symlink(dir.path(), root / "loop");
  auto archive = FolderArchive::open(root.string());
  auto paths = archive->paths();
  // Sorted because directory iteration gives no fixed order.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"_chat.txt", "media/a.jpg"}));
  EXPECT_EQ(archive->name(), "Trip");
  EXPECT_EQ(archive->sizeOf("media/a.jpg"), 4);
  EXPECT_EQ(archive->sizeOf("link.jpg"), 0);
  EXPECT_EQ(archive->localPath("media/a.jpg"), (root / "media" / "a.jpg").string());
  EXPECT_EQ(readText(*archive, "_chat.txt"), "chat");
  try {
    readText(*archive, "gone.txt");
    FAIL();
  } catch (const ChatFileError& e) {
    EXPECT_EQ(e.message(), "not in the export");
    EXPECT_EQ(e.path(), "gone.txt");
  }
}

// The byte E9 opens a three-byte UTF-8 sequence that never follows, so it reads as U+FFFD, the
// bytes EF BF BD. With a limit of 99, 100 bytes are one too many.
TEST(ReadText, RefusesTooLargeTextsAndMendsMalformedBytes) {
  testing::TempDir dir;
  writeFile(dir / "e" / "big.txt", std::string(100, 'x'));
  writeFile(dir / "e" / "bad.txt", "caf\xe9");
  auto archive = FolderArchive::open((dir / "e").string());
  EXPECT_EQ(readText(*archive, "bad.txt"), "caf\xef\xbf\xbd");
  try {
    readText(*archive, "big.txt", 99);
    FAIL();
  } catch (const ChatFormatError& e) {
    EXPECT_EQ(e.message(), "the text of the export is too large");
  }
}

TEST(ExtractTo, WritesANewFileAndLeavesNothingOnFailure) {
  testing::TempDir dir;
  writeFile(dir / "e" / "a.jpg", std::string(5000, 'a'));
  auto archive = FolderArchive::open((dir / "e").string());
  // A link planted at the target is replaced, not written through.
  writeFile(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "out.jpg");
  extractTo(*archive, "a.jpg", (dir / "out.jpg").string());
  EXPECT_EQ(fs::file_size(dir / "out.jpg"), 5000u);
  // file_size follows links and would give 5000 for a write through the link as well; this check
  // and the unchanged victim tell the two apart.
  EXPECT_FALSE(fs::is_symlink(dir / "out.jpg"));
  std::ifstream victim(dir / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  try {
    extractTo(*archive, "a.jpg", (dir / "cut.jpg").string(), 4999);
    FAIL();
  } catch (const ChatFormatError& e) {
    EXPECT_EQ(e.message(), "an entry is larger than allowed");
  }
  EXPECT_FALSE(fs::exists(dir / "cut.jpg"));
  EXPECT_THROW(extractTo(*archive, "none.jpg", (dir / "none.jpg").string()), ChatFileError);
  EXPECT_FALSE(fs::exists(dir / "none.jpg"));
}

}  // namespace
}  // namespace ombrel::chats::folder_test
