#include "features/settings/screens/kit_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "features/library/originals/opened_folder.h"
#include "testing/src/temp_dir.h"

namespace ombrel::settings::kit_output_test {

const Bytes kPdf{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'w', 'o', 'r', 'd', 's'};

TEST(KitOutput, TheMemoryFileHoldsTheKitAndCannotChange) {
  const int fd = kitMemoryFile(kPdf);
  ASSERT_GE(fd, 0);
  Bytes read(kPdf.size() + 4);
  const ssize_t n = ::read(fd, read.data(), read.size());
  ASSERT_EQ(n, ssize_t(kPdf.size()));
  read.resize(size_t(n));
  EXPECT_EQ(read, kPdf);
  EXPECT_LT(::write(fd, "x", 1), 0) << "sealed against writes";
  EXPECT_NE(::ftruncate(fd, 0), 0) << "sealed against shrinking";
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST(KitOutput, TheFileRouteIsPrivateAndSweptWithTheKits) {
  testing::TempDir cache;
  const auto file = writeKitFile(cache.path(), kPdf, std::chrono::microseconds(42));
  EXPECT_EQ(file, library::openedFolder(cache.path()) / "kit-42" / "Ombrel emergency kit.png");
  struct stat folderStat {
  }, fileStat{};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folderStat), 0);
  ASSERT_EQ(::stat(file.c_str(), &fileStat), 0);
  EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
  EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), kPdf);

  // The same stamp again, or a link planted under its name, is refused rather than written through.
  EXPECT_THROW(writeKitFile(cache.path(), kPdf, std::chrono::microseconds(42)), std::system_error);
  testing::TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), library::openedFolder(cache.path()) / "kit-7");
  EXPECT_THROW(writeKitFile(cache.path(), kPdf, std::chrono::microseconds(7)), std::system_error);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  library::removeEmergencyKits(cache.path());
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path())) << "a link goes as a link";
}

}  // namespace ombrel::settings::kit_output_test
