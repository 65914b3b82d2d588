#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The next file's absolute path, or null at the end. The text stays as it is until the next call: a walk
  // of many files builds no path object for each.
  const std::string* nextFile();
  // The same as a path.
  std::optional<std::filesystem::path> next();
  // The last file again, as its folder's open descriptor and its name there: a look at it from there
  // need not resolve the whole path once more.
  int dirFd() const;
  const char* fileName() const { return file_.c_str() + nameAt_; }

 private:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  bool takesFile(const std::string& name) const;
  bool entersFolder(const std::string& name) const;
  void list(const std::string& folder);

  FolderContent content_;
  bool recursive_;
  bool skipGenerated_;
  Unreadable onUnreadable_;
  std::vector<std::string> stack_;
  std::string current_;
  int open_ = -1;  // the listed folder, kept open while its files are handed out
  static constexpr size_t kListingBytes = 64 * 1024;
  std::unique_ptr<char[]> listing_;  // the folder's entries as read, reused from one folder to the next
  std::string file_;
  size_t nameAt_ = 0;
  std::vector<Entry> entries_;
};

// The part of a folder a scan covers, as absolute paths: folders whose own files are in scope, folders whose
// whole trees are, single files, and files to treat as changed whatever the index says.
struct ScanScope {
  std::set<std::string> dirs;
  std::set<std::string> trees;
  std::set<std::string> files;
  std::set<std::string> changed;
};

// True when `path` is `folder` or lies inside it.
bool isAtOrInside(const std::string& path, const std::string& folder);
// True when the file is covered by the scope: one of its files, directly in one of its dirs, or in a tree.
bool inScope(const ScanScope& scope, const std::string& path);

// Walks only what a scope names inside `root`: its reachable files first, then each outermost tree with
// its subfolders, then each folder that no tree covers without them.
class ScopedWalk {
 public:
  ScopedWalk(std::string root, const ScanScope& scope, FolderContent content,
             FolderWalk::Unreadable onUnreadable);
  // As FolderWalk's; a single file of the scope comes with AT_FDCWD and its whole path.
  const std::string* nextFile();
  std::optional<std::filesystem::path> next();
  int dirFd() const;
  const char* fileName() const;

 private:
  bool reachable(const std::string& path, bool isFile) const;

  std::string root_;
  FolderContent content_;
  FolderWalk::Unreadable onUnreadable_;
  std::vector<std::string> files_;
  size_t nextFile_ = 0;
  std::vector<std::pair<std::string, bool>> walks_;  // folder, with subfolders
  size_t nextWalk_ = 0;
  std::unique_ptr<FolderWalk> current_;
};

}  // namespace ombrel::folder_import
