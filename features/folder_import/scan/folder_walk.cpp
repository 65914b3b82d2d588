#include "features/folder_import/scan/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace ombrel::folder_import {

FolderWalk::FolderWalk(std::filesystem::path root, FolderContent content, bool recursive, bool skipGenerated,
                       Unreadable onUnreadable)
    : content_(content),
      recursive_(recursive),
      skipGenerated_(skipGenerated),
      onUnreadable_(std::move(onUnreadable)) {
  stack_.push_back(std::move(root));
}

bool FolderWalk::takesFile(const std::string& name) const {
  if (content_ == FolderContent::files) return !isFilesFolderClutter(name);
  return !name.starts_with(".") && isMediaName(name);
}

bool FolderWalk::entersFolder(const std::string& name) const {
  if (!recursive_) return false;
  if (content_ == FolderContent::files) {
    if (isFilesFolderClutter(name)) return false;
    if (skipGenerated_ && isGeneratedFolderName(name)) return false;
  } else if (name.starts_with(".")) {
    return false;
  }
  return !hasPackageExtension(name);
}

void FolderWalk::list(const std::filesystem::path& folder) {
  entries_.clear();
  current_ = folder;
  // O_NOFOLLOW: a folder swapped for a link between listing and entering is not followed either.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    if (onUnreadable_) onUnreadable_(folder);
    return;
  }
  bool failed = false;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      failed = errno != 0;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) entries_.push_back({name, false});
    if (type == DT_DIR) entries_.push_back({name, true});
  }
  ::closedir(dir);
  if (failed && onUnreadable_) onUnreadable_(folder);
}

std::optional<std::filesystem::path> FolderWalk::next() {
  while (true) {
    while (!entries_.empty()) {
      Entry entry = std::move(entries_.back());
      entries_.pop_back();
      if (entry.folder) {
        if (entersFolder(entry.name)) stack_.push_back(current_ / entry.name);
      } else if (takesFile(entry.name)) {
        return current_ / entry.name;
      }
    }
    if (stack_.empty()) return std::nullopt;
    auto folder = std::move(stack_.back());
    stack_.pop_back();
    list(folder);
  }
}

}  // namespace ombrel::folder_import
