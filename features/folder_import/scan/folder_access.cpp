#include "features/folder_import/scan/folder_access.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "features/folder_import/scan/folder_walk.h"

namespace ombrel::folder_import {
namespace {

constexpr const char* kDomain = "posix";
constexpr uint8_t kVersion = 1;

void putNumber(Bytes& out, uint64_t value) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t getNumber(const Bytes& in, size_t at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  return value;
}

struct Decoded {
  std::string path;
  uint64_t device;
  uint64_t inode;
};

std::optional<Decoded> decode(const Bytes& bookmark) {
  if (bookmark.size() < 18 || bookmark[0] != kVersion) return std::nullopt;
  std::string path(bookmark.begin() + 17, bookmark.end());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return Decoded{path, getNumber(bookmark, 1), getNumber(bookmark, 9)};
}

// The folder with this inode among the entries of `parent`: one listing, no deeper search.
std::optional<std::string> findByInode(const std::string& parent, uint64_t device, uint64_t inode) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_ino != inode || std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0)
      continue;
    std::string candidate = parent + (parent.ends_with('/') ? "" : "/") + entry->d_name;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device &&
        info.st_ino == inode) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

Bytes mintFolderBookmark(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), "bookmark");
  if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), "bookmark");
  Bytes out{kVersion};
  putNumber(out, info.st_dev);
  putNumber(out, info.st_ino);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

FolderResolution FolderAccess::resolve(const Bytes& bookmark, const std::string& scopeId) {
  auto decoded = decode(bookmark);
  if (!decoded) throw UnresolvableBookmark(kDomain, EINVAL);
  FolderResolution resolution;
  struct stat info {};
  int error = 0;
  if (::stat(decoded->path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    resolution.path = decoded->path;
    if (info.st_dev != decoded->device || info.st_ino != decoded->inode) {
      // Another folder now stands at the path: it is what the person sees there, so it is read, and the
      // bookmark is renewed for it.
      resolution.stale = true;
      resolution.refreshedBookmark = mintFolderBookmark(decoded->path);
    }
  } else {
    error = errno != 0 ? errno : ENOTDIR;
    auto parent = std::filesystem::path(decoded->path).parent_path().string();
    auto moved = findByInode(parent, decoded->device, decoded->inode);
    if (!moved) throw UnresolvableBookmark(kDomain, error);
    resolution.path = *moved;
    resolution.stale = true;
    resolution.refreshedBookmark = mintFolderBookmark(*moved);
  }
  std::lock_guard lock(mutex_);
  ++held_[scopeId];
  return resolution;
}

void FolderAccess::release(const std::string& scopeId) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(scopeId);
  if (it == held_.end()) return;
  if (--it->second <= 0) held_.erase(it);
}

int FolderAccess::held(const std::string& scopeId) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(scopeId);
  return it == held_.end() ? 0 : it->second;
}

std::string rebasePath(const std::string& storedPath, const std::string& recordedRoot,
                       const std::string& currentRoot) {
  if (!isAtOrInside(storedPath, recordedRoot)) return storedPath;
  std::string relative = storedPath.size() > recordedRoot.size()
                             ? storedPath.substr(recordedRoot.size() + (recordedRoot.ends_with('/') ? 0 : 1))
                             : "";
  // Checked before any read, whether the folder moved or not: a stored path must never lead out of the
  // folder it lies in.
  std::filesystem::path parts(relative);
  if (parts.is_absolute()) throw std::invalid_argument("stored path is absolute inside its folder");
  for (const auto& part : parts)
    if (part == "..") throw std::invalid_argument("stored path leaves its folder");
  if (currentRoot == recordedRoot) return storedPath;
  if (relative.empty()) return currentRoot;
  return currentRoot + (currentRoot.ends_with('/') ? "" : "/") + relative;
}

std::optional<std::string> fileInsideFolder(const std::string& storedPath, const std::string& recordedRoot,
                                            const std::string& currentRoot) {
  if (storedPath.empty() || recordedRoot.empty() || storedPath.find('\0') != std::string::npos) return {};
  if (storedPath == recordedRoot || !isAtOrInside(storedPath, recordedRoot)) return {};
  std::string current;
  try {
    current = rebasePath(storedPath, recordedRoot, currentRoot);
  } catch (const std::invalid_argument&) {
    return {};
  }
  std::error_code error;
  auto realRoot = std::filesystem::canonical(currentRoot, error);
  if (error) return {};
  auto realFile = std::filesystem::canonical(current, error);
  if (error || !std::filesystem::is_regular_file(realFile, error) || error) return {};
  if (realFile == realRoot || !isAtOrInside(realFile.string(), realRoot.string())) return {};
  return current;
}

}  // namespace ombrel::folder_import
