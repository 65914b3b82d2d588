#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrel::restore {

// A relative path that would leave the folder: a segment that is not a plain name, or a link or a
// non-folder where a folder is expected.
class PathRefused : public std::runtime_error {
 public:
  PathRefused() : std::runtime_error("PathRefused") {}
};

// An open file descriptor, closed when dropped.
class FolderFd {
 public:
  FolderFd() = default;
  explicit FolderFd(int fd) : fd_(fd) {}
  FolderFd(FolderFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderFd& operator=(FolderFd&& other) noexcept;
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// One folder below the target, open, and the name of the entry a relative path ends in.
struct FolderEntry {
  FolderFd dir;
  std::string folder;  // the folder's path relative to the target ("" for the target itself)
  std::string name;
  std::string relative() const { return folder.empty() ? name : folder + "/" + name; }
  std::string sibling(const std::string& other) const {
    return folder.empty() ? other : folder + "/" + other;
  }
};

// What tells one folder from another: device and inode, and the mount it was reached through where the kernel
// says (a disk mounted again at the same path can give the same device and inode; never the same mount).
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  // 0: the kernel gave none. `uniqueMount` says whether it is the never-reused kind or the older one.
  uint64_t mount = 0;
  bool uniqueMount = false;
};
// Whether two identities are of the same folder; mounts are compared only when both have one of one kind.
bool sameFolder(const FolderIdentity& opened, const FolderIdentity& now);
// The identity of the folder at `path` (links followed), or of the open `fd` when `path` is empty; none
// when it is not a folder or cannot be looked at.
std::optional<FolderIdentity> folderIdentity(int fd, const char* path);

// The target folder of a restore, opened once. Paths below it are walked one folder at a time with
// O_NOFOLLOW, so a link planted along a path never leads a write elsewhere, and a folder re-created at the
// same path after an unplug never takes writes meant for the old one. Throws std::system_error for the
// file system's own failures.
class RestoreFolder {
 public:
  explicit RestoreFolder(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  // Whether the folder opened is still the one at its path (same device, inode and mount).
  bool stillThere() const;
  // The folder that holds the last segment of `relPath`, its folders made on the way with `create`.
  // PathRefused for a segment that is not a plain name or not a real folder.
  FolderEntry entryOf(const std::string& relPath, bool create) const;
  // A path for calls that take a path, that reaches `name` in `dir` without walking the target's path.
  static std::string pathIn(const FolderFd& dir, const std::string& name);

 private:
  std::filesystem::path path_;
  FolderFd fd_;
  FolderIdentity identity_;
};

// What tells a file's content unchanged: the same inode, size and change time (any write moves the change
// time, and no call sets it back).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  static FileStamp of(const struct stat& st);
  bool operator==(const FileStamp&) const = default;
};

// What lies at `name` in `dir`, links not followed; none when nothing is there.
std::optional<struct stat> entryStat(const FolderFd& dir, const std::string& name);
bool isEmptyFile(const std::optional<struct stat>& st);
// Removes `name` from `dir` when it is an empty regular file; ENOENT is no error.
void removeIfEmpty(const FolderFd& dir, const std::string& name);
// Removes `name` from `dir`; ENOENT is no error.
void removeEntry(const FolderFd& dir, const std::string& name);
// Makes `name` in `dir` as a new empty file; false when something is there already.
bool createExclusive(const FolderFd& dir, const std::string& name, mode_t mode);
// Opens a regular file of `dir`, never through a link.
FolderFd openFileIn(const FolderFd& dir, const std::string& name, int flags);
void syncFd(const FolderFd& fd);
[[noreturn]] void throwErrno(const char* what);

}  // namespace ombrel::restore
