/*
 * Puts a rendered kit where another program can read it: in a sealed memory file, or as a picture
 * in a folder made for it. Both ways write through writeAll, hold their descriptor in an FdGuard
 * and report a failed system call through fail.
 */
#include "features/settings/screens/kit_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "features/library/originals/opened_folder.h"

namespace ombrel::settings {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, ByteView bytes, const char* what) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(what);
    // A write may take only part of the bytes; the loop goes on from there.
    done += size_t(n);
  }
}

// Closes on every path out.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to the
  // caller.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

int kitMemoryFile(ByteView pdf) {
  FdGuard fd{::memfd_create("Ombrel emergency kit.pdf", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  if (fd.fd < 0) fail("kit memory file");
  writeAll(fd.fd, pdf, "kit memory file");
  // Sealing comes after the writing, which F_SEAL_WRITE would refuse. It works only on a file
  // created with MFD_ALLOW_SEALING.
  if (::fcntl(fd.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
    fail("kit memory file seal");
  // Writing left the offset at the end, where a reader of this descriptor would find nothing.
  if (::lseek(fd.fd, 0, SEEK_SET) != 0) fail("kit memory file");
  return fd.release();
}

std::filesystem::path writeKitFile(const std::filesystem::path& cacheDir, ByteView page,
                                   std::chrono::microseconds stamp) {
  const std::filesystem::path opened = library::openedFolder(cacheDir);
  std::error_code error;
  std::filesystem::create_directories(opened, error);
  if (error) throw std::system_error(error, "opened folder");
  const std::filesystem::path folder = opened / ("kit-" + std::to_string(stamp.count()));
  // A fresh folder of our own: an entry already there (a link included) is refused, not reused.
  if (::mkdir(folder.c_str(), 0700) != 0) fail("kit folder");
  // The umask can take bits from the mode given to mkdir; chmod sets exactly 0700.
  if (::chmod(folder.c_str(), 0700) != 0) fail("kit folder");
  const std::filesystem::path file = folder / "Ombrel emergency kit.png";
  FdGuard fd{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (fd.fd < 0) fail("kit file");
  try {
    writeAll(fd.fd, page, "kit file");
    if (::fsync(fd.fd) != 0) fail("kit file");
  } catch (...) {
    library::removeQuietly(folder);
    throw;
  }
  return file;
}

}  // namespace ombrel::settings
