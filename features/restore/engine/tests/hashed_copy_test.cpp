/*
 * Checks the two ways of copying an open file into another: copyHashed, which also gives the
 * content hash, and copyInKernel, which may decline and leave the work to its caller. Two helpers
 * write the source into a fresh temporary folder, run one copy and read the result back by path,
 * so the tests compare what reached the file and not only what the call returned.
 */
#include "features/restore/engine/hashed_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "features/restore/engine/restore_folder.h"
#include "features/restore/engine/tests/restore_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel::restore {
namespace {

namespace fs = std::filesystem;
using fixtures::seeded;

constexpr int64_t kMiB = 1 << 20;

struct Copy {
  std::optional<std::string> digest;
  Bytes written;
};

// Copies `size` bytes of a file holding `source` into a new file and reads back what that file holds.
Copy copyOf(const Bytes& source, int64_t size, const CancelToken& stop = {}) {
  testing::TempDir dir;
  fixtures::writeAll(dir / "from", source);
  FolderFd from(::open((dir / "from").c_str(), O_RDONLY | O_CLOEXEC));
  FolderFd to(::open((dir / "to").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  Copy copy;
  copy.digest = copyHashed(from.get(), to.get(), size, stop);
  // Read back whatever the outcome, so a copy without a digest still shows what it left.
  copy.written = fixtures::readAll(dir / "to");
  return copy;
}

// Sizes on both sides of the buffer, of the point where the hash moves to its own thread, of its ring and of
// the writeback steps.
TEST(CopyHashed, WritesTheBytesAndGivesTheirContentHash) {
  // Size 0 must give the hash of empty content, not nullopt. The size is also the seed for the
  // bytes.
  for (int64_t size : {int64_t(0), int64_t(1), kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3,
                       9 * kMiB + 17}) {
    SCOPED_TRACE(size);
    const Bytes source = seeded(static_cast<size_t>(size), static_cast<uint32_t>(size));
    const Copy copy = copyOf(source, size);
    EXPECT_EQ(copy.digest, fixtures::contentHashOf(source));
    EXPECT_TRUE(copy.written == source);
  }
}

TEST(CopyHashed, TakesOnlyTheSizeAskedAndGivesNoneForASourceThatEndsShort) {
  for (int64_t size : {int64_t(1000), 3 * kMiB + 5}) {
    SCOPED_TRACE(size);
    const Bytes source = seeded(static_cast<size_t>(size), 7);
    // One byte more than is asked for: it must be neither written nor hashed.
    const Bytes longer = [&] {
      Bytes b = source;
      b.push_back(0x42);
      return b;
    }();
    const Copy prefix = copyOf(longer, size);
    EXPECT_EQ(prefix.digest, fixtures::contentHashOf(source));
    EXPECT_TRUE(prefix.written == source);
    // For size 1000 the source holds 999 bytes. Only the missing digest is checked, not what was
    // written before the end was noticed.
    const Bytes shorter(source.begin(), source.end() - 1);
    EXPECT_EQ(copyOf(shorter, size).digest, std::nullopt);
  }
}

TEST(CopyHashed, AStoppedCopyGivesNone) {
  for (int64_t size : {int64_t(1000), 3 * kMiB}) {
    SCOPED_TRACE(size);
    CancelToken stop;
    // Cancelled before the copy begins, so the result does not depend on timing.
    stop.cancel();
    EXPECT_EQ(copyOf(seeded(static_cast<size_t>(size), 1), size, stop).digest, std::nullopt);
  }
}

TEST(CopyHashed, AFailedWriteThrowsAfterTheHashHasStopped) {
  testing::TempDir dir;
  const Bytes source = seeded(static_cast<size_t>(3 * kMiB), 3);
  fixtures::writeAll(dir / "from", source);
  FolderFd from(::open((dir / "from").c_str(), O_RDONLY | O_CLOEXEC));
  // Opened for reading only: every write fails.
  fixtures::writeAll(dir / "to", {});
  // Writing to a read-only descriptor fails with EBADF, which gives a write error without filling
  // a disk.
  FolderFd to(::open((dir / "to").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_THROW(copyHashed(from.get(), to.get(), 3 * kMiB, {}), std::system_error);
}

struct KernelCopy {
  bool whole = false;
  Bytes written;
};

KernelCopy kernelCopyOf(const Bytes& source, int64_t size, const CancelToken& stop = {}) {
  testing::TempDir dir;
  fixtures::writeAll(dir / "from", source);
  FolderFd from(::open((dir / "from").c_str(), O_RDONLY | O_CLOEXEC));
  FolderFd to(::open((dir / "to").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  KernelCopy copy;
  // False covers a copy that was declined, cut short or stopped; the caller is not told which.
  copy.whole = copyInKernel(from.get(), to.get(), size, stop);
  copy.written = fixtures::readAll(dir / "to");
  return copy;
}

// Sizes on both sides of a copy step; what the file system cannot copy itself is left empty for the caller.
TEST(CopyInKernel, WritesTheBytesOrLeavesTheFileEmpty) {
  for (int64_t size : {int64_t(0), int64_t(1), 8 * kMiB - 1, 8 * kMiB, 9 * kMiB + 17}) {
    SCOPED_TRACE(size);
    const Bytes source = seeded(static_cast<size_t>(size), static_cast<uint32_t>(size));
    const KernelCopy copy = kernelCopyOf(source, size);
    // Which branch runs depends on the file system under the temporary folder, so both pass. What
    // must not happen is a partial file reported as not whole.
    if (copy.whole)
      EXPECT_TRUE(copy.written == source);
    else
      EXPECT_TRUE(copy.written.empty());
  }
}

TEST(CopyInKernel, ASourceThatEndsShortOrAStoppedCopyIsNotWhole) {
  const Bytes source = seeded(static_cast<size_t>(3 * kMiB), 5);
  // One byte less than asked. The file must be empty again, so that another way of copying can
  // start from the beginning.
  const KernelCopy shorter = kernelCopyOf(Bytes(source.begin(), source.end() - 1), 3 * kMiB);
  EXPECT_FALSE(shorter.whole);
  EXPECT_TRUE(shorter.written.empty());
  CancelToken stop;
  stop.cancel();
  // Only the flag is checked for a stopped copy, not what the file holds.
  EXPECT_FALSE(kernelCopyOf(source, 3 * kMiB, stop).whole);
}

}  // namespace
}  // namespace ombrel::restore
