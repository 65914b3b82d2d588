/*
 * Reaches files below a target folder through open directory descriptors rather than full paths.
 * RestoreFolder opens the target once and remembers its identity, which stillThere compares with a
 * fresh lookup of the path. entryOf walks a relative path to an open parent folder and a last
 * name, and the free functions then act on such a pair. throwErrno reads errno when it is called,
 * so no call that may change errno can come between a failure and it.
 */
#include "features/restore/engine/restore_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core_base/src/path_names.h"

namespace ombrel::restore {

namespace {
// The never-reused mount id (Linux 6.8); headers older than the kernel may not name it.
#ifdef STATX_MNT_ID_UNIQUE
constexpr unsigned kStatxMountUnique = STATX_MNT_ID_UNIQUE;
#else
constexpr unsigned kStatxMountUnique = 0x4000U;
#endif
}  // namespace

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // Leaves the source empty, so its destructor does not close the descriptor now held here.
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

bool sameFolder(const FolderIdentity& opened, const FolderIdentity& now) {
  if (opened.device != now.device || opened.inode != now.inode) return false;
  // Ids of the two kinds are numbered separately, so a unique 40 and an older 40 say nothing about
  // each other; device and inode, equal by now, decide alone.
  if (opened.mount == 0 || now.mount == 0 || opened.uniqueMount != now.uniqueMount) return true;
  return opened.mount == now.mount;
}

std::optional<FolderIdentity> folderIdentity(int fd, const char* path) {
  struct statx st {};
  const bool ofFd = path == nullptr || *path == '\0';
  // A kernel that knows neither mount id leaves both bits out of the answer; one older than statx itself
  // gives ENOSYS, and a sandbox that filters it EPERM: device and inode come from fstat or stat then.
  if (::statx(ofFd ? fd : AT_FDCWD, ofFd ? "" : path, ofFd ? AT_EMPTY_PATH : 0,
              STATX_TYPE | STATX_INO | kStatxMountUnique | STATX_MNT_ID, &st) == 0) {
    if (!(st.stx_mask & STATX_TYPE) || !S_ISDIR(st.stx_mode)) return std::nullopt;
    FolderIdentity identity;
    identity.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    identity.inode = st.stx_ino;
    if (st.stx_mask & (kStatxMountUnique | STATX_MNT_ID)) {
      identity.mount = st.stx_mnt_id;
      // Both kinds arrive in the same field, and only the mask tells which one was given.
      identity.uniqueMount = (st.stx_mask & kStatxMountUnique) != 0;
    }
    return identity;
  }
  // Any other error, such as ENOENT, is about the folder itself, so the older calls are not tried.
  if (errno != ENOSYS && errno != EPERM) return std::nullopt;
  struct stat old {};
  if ((ofFd ? ::fstat(fd, &old) : ::stat(path, &old)) != 0 || !S_ISDIR(old.st_mode)) return std::nullopt;
  // Mount 0 makes sameFolder go by device and inode alone.
  return FolderIdentity{static_cast<uint64_t>(old.st_dev), static_cast<uint64_t>(old.st_ino), 0, false};
}

RestoreFolder::RestoreFolder(const std::filesystem::path& path) : path_(path) {
  fd_ = FolderFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) throwErrno("open target folder");
  auto identity = folderIdentity(fd_.get(), nullptr);
  if (!identity) throwErrno("stat target folder");
  identity_ = *identity;
}

bool RestoreFolder::stillThere() const {
  // A path that can no longer be looked up counts as not there.
  auto now = folderIdentity(-1, path_.c_str());
  return now && sameFolder(identity_, *now);
}

FolderEntry RestoreFolder::entryOf(const std::string& relPath, bool create) const {
  FolderEntry entry;
  // The walk replaces and closes entry.dir at each step, so it starts from a duplicate and fd_
  // stays open.
  entry.dir = FolderFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!entry.dir) throwErrno("dup target folder");
  size_t start = 0;
  while (true) {
    size_t slash = relPath.find('/', start);
    std::string segment =
        relPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // For "a/b/c.jpg" the loop opens "a", then "b" inside it, and returns folder "a/b" with name
    // "c.jpg". Folders made before a refused segment stay.
    if (!isPlainEntryName(segment)) throw PathRefused();
    if (slash == std::string::npos) {
      entry.name = segment;
      return entry;
    }
    // EEXIST may mean a folder, a file or a link; the open below tells them apart.
    if (create && ::mkdirat(entry.dir.get(), segment.c_str(), 0777) != 0 && errno != EEXIST)
      throwErrno("make folder");
    FolderFd next(
        ::openat(entry.dir.get(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR) throw PathRefused();
      throwErrno("open folder");
    }
    // Closes the parent just left, so a deep path holds no more than two descriptors at once.
    entry.dir = std::move(next);
    entry.folder = relPath.substr(0, slash);
    start = slash + 1;
  }
}

std::string RestoreFolder::pathIn(const FolderFd& dir, const std::string& name) {
  // Works only in this process and while `dir` stays open.
  return "/proc/self/fd/" + std::to_string(dir.get()) + "/" + name;
}

FileStamp FileStamp::of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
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
  // Links are not followed by entryStat, so a link to an empty file is kept.
  if (isEmptyFile(entryStat(dir, name))) removeEntry(dir, name);
}

void removeEntry(const FolderFd& dir, const std::string& name) {
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) throwErrno("remove entry");
}

bool createExclusive(const FolderFd& dir, const std::string& name, mode_t mode) {
  // O_EXCL makes check and creation one step: of two threads asking for one name, one gets true.
  // The descriptor closes on return and the empty file remains.
  FolderFd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd) return true;
  if (errno == EEXIST) return false;
  throwErrno("create entry");
}

FolderFd openFileIn(const FolderFd& dir, const std::string& name, int flags) {
  // No mode is passed, so `flags` must not contain O_CREAT.
  FolderFd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throwErrno("open entry");
  return fd;
}

void syncFd(const FolderFd& fd) {
  // On a folder's descriptor this makes its entries durable, which syncing a file alone does not
  // promise.
  if (::fsync(fd.get()) != 0) throwErrno("sync");
}

}  // namespace ombrel::restore
