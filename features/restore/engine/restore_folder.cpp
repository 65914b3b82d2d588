#include "features/restore/engine/restore_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core_base/src/path_names.h"

namespace ombrel::restore {

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderFd::~FolderFd() {
  if (fd_ >= 0) ::close(fd_);
}

void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

RestoreFolder::RestoreFolder(const std::filesystem::path& path) : path_(path) {
  fd_ = FolderFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) throwErrno("open target folder");
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) throwErrno("stat target folder");
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

bool RestoreFolder::stillThere() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
}

FolderEntry RestoreFolder::entryOf(const std::string& relPath, bool create) const {
  FolderEntry entry;
  entry.dir = FolderFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!entry.dir) throwErrno("dup target folder");
  size_t start = 0;
  while (true) {
    size_t slash = relPath.find('/', start);
    std::string segment =
        relPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!isPlainEntryName(segment)) throw PathRefused();
    if (slash == std::string::npos) {
      entry.name = segment;
      return entry;
    }
    if (create && ::mkdirat(entry.dir.get(), segment.c_str(), 0777) != 0 && errno != EEXIST)
      throwErrno("make folder");
    FolderFd next(
        ::openat(entry.dir.get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR) throw PathRefused();
      throwErrno("open folder");
    }
    entry.dir = std::move(next);
    entry.folder = relPath.substr(0, slash);
    start = slash + 1;
  }
}

std::string RestoreFolder::pathIn(const FolderFd& dir, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(dir.get()) + "/" + name;
}

std::optional<struct stat> entryStat(const FolderFd& dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
  if (errno == ENOENT) return std::nullopt;
  throwErrno("stat entry");
}

bool isEmptyFile(const std::optional<struct stat>& st) {
  return st && S_ISREG(st->st_mode) && st->st_size == 0;
}

void removeIfEmpty(const FolderFd& dir, const std::string& name) {
  if (isEmptyFile(entryStat(dir, name))) removeEntry(dir, name);
}

void removeEntry(const FolderFd& dir, const std::string& name) {
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) throwErrno("remove entry");
}

bool createExclusive(const FolderFd& dir, const std::string& name, mode_t mode) {
  FolderFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd) return true;
  if (errno == EEXIST) return false;
  throwErrno("create entry");
}

FolderFd openFileIn(const FolderFd& dir, const std::string& name, int flags) {
  FolderFd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throwErrno("open entry");
  return fd;
}

void syncFd(const FolderFd& fd) {
  if (::fsync(fd.get()) != 0) throwErrno("sync");
}

}  // namespace ombrel::restore
