/*
 * Writes a whole byte buffer over one file with plain system calls and turns the first error met
 * into an exception.
 */
#include "features/library/actions/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ombrel::library {

namespace fs = std::filesystem;

void writeFileBytes(const fs::path& path, const Bytes& bytes, bool create, bool sync) {
  const int flags = O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0)
    throw fs::filesystem_error(create ? "could not create" : "could not write", path,
                               std::error_code(errno, std::generic_category()));
  size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from `written`.
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += size_t(step);
  }
  if (sync && !error && ::fsync(fd) != 0) error = errno;
  // close is called even after an error, but its own errno counts only when none came before.
  if (::close(fd) != 0 && !error) error = errno;
  if (error)
    throw fs::filesystem_error("could not write", path, std::error_code(error, std::generic_category()));
}

}  // namespace ombrel::library
