/*
 * Tells whether a local file is still the surveyed one before its space is freed. The calls build
 * on each other: check compares path, kind and size, hash reads the bytes and takes a stamp, and
 * confirmUnchanged holds a later look at the path against that stamp. A changed or misplaced file
 * ends in a FreeRefusal, other file errors in std::system_error.
 */
#include "features/library/cleanup/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "features/upload/pipeline/content_hash.h"

namespace ombrel::library {
namespace {

// Widened before the multiplication, so a 32-bit time_t cannot overflow it; 2 s and 5 ns give
// 2000000005.
int64_t nanosOf(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), nanosOf(st.st_mtim), nanosOf(st.st_ctim)};
}

[[noreturn]] void failWith(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), path);
}

// Closes the descriptor when hash ends, by a throw too; a copy would close it twice.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string hashDescriptor(int fd, const std::string& path) {
  ContentHasher hasher;
  std::vector<uint8_t> buffer(readBufferSize(fd));
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal came before any byte was read, so reading again loses nothing.
      if (errno == EINTR) continue;
      failWith(errno, path);
    }
    if (got == 0) break;
    hasher.update(ByteView(buffer.data(), static_cast<size_t>(got)));
  }
  return hasher.finish();
}

// Compares whole segments: "a/../b" and "a/.." are hits, "a/..b" is not.
bool hasDotDot(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::string withoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

}  // namespace

bool liesInside(const std::string& path, const std::string& root) {
  if (root.empty() || hasDotDot(path) || hasDotDot(root)) return false;
  const std::string base = withoutTrailingSlashes(root);
  // The slash keeps /photos2/a.jpg from counting as inside /photos; the root "/" already ends in
  // one.
  const std::string prefix = base == "/" ? base : base + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

FolderFiles::FolderFiles() : hasher_(hashDescriptor) {}

void FolderFiles::check(const FreeItem& item, std::optional<int64_t> size, const std::string& root) const {
  const std::string& path = item.path;
  const std::string base = withoutTrailingSlashes(root);
  if (root.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size() + 1, base + "/") != 0)
    throw FreeRefusal(FreeReason::outsideFolder);
  struct stat st {};
  // Looks at the path itself and not through a link, so a link to a regular file is refused below
  // as notRegularFile.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FreeRefusal(FreeReason::goneLocally);
    failWith(errno, path);
  }
  if (!S_ISREG(st.st_mode)) throw FreeRefusal(FreeReason::notRegularFile);
  if (hasDotDot(path)) throw FreeRefusal(FreeReason::outsideFolder);
  // A folder on the way swapped for a link would put the file somewhere else entirely.
  for (std::string folder = path.substr(0, path.rfind('/')); folder.size() > base.size();
       folder = folder.substr(0, folder.rfind('/'))) {
    struct stat parent {};
    if (::lstat(folder.c_str(), &parent) != 0) failWith(errno, folder);
    // For the root /photos and the file /photos/a/b/c.jpg the loop looks at /photos/a/b, then
    // /photos/a, and stops; the root itself may be a link.
    if (S_ISLNK(parent.st_mode)) throw FreeRefusal(FreeReason::outsideFolder);
  }
  if (size && static_cast<int64_t>(st.st_size) != *size) throw FreeRefusal(FreeReason::changedLocally);
}

HashedItem FolderFiles::hash(const FreeItem& item) const {
  // Without O_NOFOLLOW, a link put there after check would have its target hashed.
  const int fd = ::open(item.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throw FreeRefusal(FreeReason::notRegularFile);
    failWith(errno, item.path);
  }
  OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) failWith(errno, item.path);
  if (!S_ISREG(st.st_mode)) failWith(EISDIR, item.path);
  const FileStamp before = stampOf(st);
  // A file written to while read gives a hash of neither its old nor its new bytes.
  std::string hash = hasher_(fd, item.path);
  // Asks the same descriptor, so this is the file that was read even if the path now names
  // another.
  if (::fstat(fd, &st) != 0) failWith(errno, item.path);
  if (!(stampOf(st) == before)) throw FreeRefusal(FreeReason::changedLocally);
  return {std::move(hash), before};
}

void FolderFiles::confirmUnchanged(const FreeItem& item, const HashedItem& hashed) const {
  struct stat st {};
  if (::lstat(item.path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw FreeRefusal(FreeReason::goneLocally);
    failWith(errno, item.path);
  }
  if (!S_ISREG(st.st_mode)) throw FreeRefusal(FreeReason::notRegularFile);
  // The stamp holds device and inode, so another file moved to this path is caught even at the
  // same size. A hash without a stamp is refused too.
  if (!hashed.stamp || !(stampOf(st) == *hashed.stamp)) throw FreeRefusal(FreeReason::changedLocally);
}

}  // namespace ombrel::library
