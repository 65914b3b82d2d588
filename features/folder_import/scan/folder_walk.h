#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/folder_import/scan/scan_rules.h"

namespace ombrel::folder_import {

// Walks a folder lazily, one file at a time. Links are never followed nor yielded, and only regular files
// and folders count, so link loops, FIFOs, sockets and devices are passed over without being opened. All
// files of a folder come out before any of its subfolders is entered; subfolders are entered depth first in
// listing order. A folder that cannot be listed goes to `onUnreadable` and counts as empty from there on.
class FolderWalk {
 public:
  using Unreadable = std::function<void(const std::filesystem::path&)>;
  FolderWalk(std::filesystem::path root, FolderContent content, bool recursive, bool skipGenerated,
             Unreadable onUnreadable);

  // The next file's absolute path, or nothing at the end.
  std::optional<std::filesystem::path> next();

 private:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  bool takesFile(const std::string& name) const;
  bool entersFolder(const std::string& name) const;
  void list(const std::filesystem::path& folder);

  FolderContent content_;
  bool recursive_;
  bool skipGenerated_;
  Unreadable onUnreadable_;
  std::vector<std::filesystem::path> stack_;
  std::filesystem::path current_;
  std::vector<Entry> entries_;
};

}  // namespace ombrel::folder_import
