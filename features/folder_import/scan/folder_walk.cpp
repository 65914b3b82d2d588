/*
 * Walks a folder tree, or chosen parts of one, and hands out one file path per call. FolderWalk
 * keeps a stack of folders still to list and the entries of the one it has open; nextFile() uses
 * up those entries, stacking subfolders as it goes, before it lists another folder. ScopedWalk
 * first hands out the single files of its scope, then runs one FolderWalk after another for the
 * trees and folders. dirFd() and fileName() go with the file handed out last, so they must be read
 * before the next call.
 */
#include "features/folder_import/scan/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

namespace ombrel::folder_import {

namespace {

// `folder` / `name` as std::filesystem::path joins them.
void joinInto(std::string& out, const std::string& folder, const std::string& name) {
  out.assign(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
}

// isMediaName, which goes by the extension alone; the files of a folder mostly share one, so the answer
// for the last extension is kept.
bool isMediaNameByLast(std::string_view name) {
  thread_local std::string lastExtension;
  thread_local bool lastAnswer = false;
  auto dot = name.rfind('.');
  // Without a dot, or with just a leading one as in ".jpg", there is no extension to remember, so
  // the answer is not cached.
  if (dot == std::string_view::npos || dot == 0) return isMediaName(name);
  std::string_view extension = name.substr(dot + 1);
  // An empty extension is asked about again each time: for "photo." it would equal the initial
  // empty `lastExtension` and return an answer that was not worked out.
  if (extension != lastExtension || lastExtension.empty()) {
    lastAnswer = isMediaName(name);
    lastExtension.assign(extension);
  }
  return lastAnswer;
}

}  // namespace

FolderWalk::FolderWalk(std::filesystem::path root, FolderContent content, bool recursive, bool skipGenerated,
                       Unreadable onUnreadable)
    : content_(content),
      recursive_(recursive),
      skipGenerated_(skipGenerated),
      onUnreadable_(std::move(onUnreadable)) {
  // The disk is first read in nextFile(), so an unreadable root is reported there and not by the
  // constructor.
  stack_.push_back(std::move(root).string());
}

FolderWalk::~FolderWalk() {
  if (open_ >= 0) ::close(open_);
}

int FolderWalk::dirFd() const {
  return open_ >= 0 ? open_ : AT_FDCWD;
}

bool FolderWalk::takesFile(const std::string& name) const {
  if (content_ == FolderContent::files) return !isFilesFolderClutter(name);
  return !name.starts_with(".") && isMediaNameByLast(name);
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

void FolderWalk::list(const std::string& folder) {
  entries_.clear();
  current_ = folder;
  // From here on the descriptor of the previous folder is gone. A failed open puts -1 in its
  // place, so it is not closed twice.
  if (open_ >= 0) ::close(open_);
  // O_NOFOLLOW: a folder swapped for a link between listing and entering is not followed either.
  open_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (open_ < 0) {
    if (onUnreadable_) onUnreadable_(std::filesystem::path(folder));
    return;
  }
  // The entries straight from the kernel into one buffer kept for the whole walk: a folder of a thousand
  // files comes in one call, with no per-entry call or lock as readdir has.
  if (!listing_) listing_ = std::make_unique<char[]>(kListingBytes);
  bool failed = false;
  while (true) {
    const ssize_t got = ::getdents64(open_, listing_.get(), kListingBytes);
    if (got <= 0) {
      // 0 marks the end of the folder, a negative value an error. Entries read before an error are
      // kept and still handed out, though the folder is reported as unreadable.
      failed = got < 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(listing_.get() + at);
      // Records differ in length. Moving on before the checks lets each `continue` below land on
      // the next record.
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = entry->d_type;
      // Some file systems give no type with the entry. The link itself is looked at, not its
      // target, so links are left out just as they are when the type is given.
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(open_, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) entries_.push_back({name, false});
      if (type == DT_DIR) entries_.push_back({name, true});
    }
  }
  if (failed && onUnreadable_) onUnreadable_(std::filesystem::path(folder));
}

// A folder's entries are used up before another is listed, so its files come in one run and the
// open descriptor fits each of them.
const std::string* FolderWalk::nextFile() {
  while (true) {
    while (!entries_.empty()) {
      Entry& entry = entries_.back();
      if (entry.folder) {
        if (entersFolder(entry.name)) {
          std::string folder;
          joinInto(folder, current_, entry.name);
          stack_.push_back(std::move(folder));
        }
      } else if (takesFile(entry.name)) {
        joinInto(file_, current_, entry.name);
        // Where the name starts in the path: "/p/a/x.jpg" has 10 characters, the name 5, so 5.
        // Taken before pop_back, which ends the life of `entry`.
        nameAt_ = file_.size() - entry.name.size();
        entries_.pop_back();
        return &file_;
      }
      entries_.pop_back();
    }
    if (stack_.empty()) return nullptr;
    auto folder = std::move(stack_.back());
    stack_.pop_back();
    list(folder);
  }
}

std::optional<std::filesystem::path> FolderWalk::next() {
  if (const auto* file = nextFile()) return std::filesystem::path(*file);
  return std::nullopt;
}

// Compares whole path parts: "/p/a/x" is inside "/p/a", but "/p/ab" is not, as the character after
// the shared text is "b" and not a slash. An empty folder contains nothing but the empty path.
bool isAtOrInside(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder.empty()) return false;
  return path.size() > folder.size() && path.starts_with(folder) &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

bool inScope(const ScanScope& scope, const std::string& path) {
  if (scope.files.count(path)) return true;
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  // `dirs` takes in only files directly inside, `trees` those at any depth: "/p/a/b/y.jpg" is in
  // scope through the tree "/p/a", but not through the folder "/p/a".
  if (scope.dirs.count(folder)) return true;
  for (const auto& tree : scope.trees)
    if (isAtOrInside(folder, tree)) return true;
  return false;
}

ScopedWalk::ScopedWalk(std::string root, const ScanScope& scope, FolderContent content,
                       FolderWalk::Unreadable onUnreadable)
    : root_(std::move(root)), content_(content), onUnreadable_(std::move(onUnreadable)) {
  for (const auto& file : scope.files) {
    if (!reachable(file, true)) continue;
    if (content_ == FolderContent::photos && !isMediaName(std::filesystem::path(file).filename().string()))
      continue;
    struct stat info {};
    // lstat keeps links out, as the folder listing does.
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files_.push_back(file);
  }
  std::vector<std::string> trees;
  for (const auto& tree : scope.trees) {
    if (!reachable(tree, false)) continue;
    // Of "/p/a" and "/p/a/b" only the first is walked, since it reaches the second anyway. `other
    // != tree` is needed because a path counts as inside itself.
    bool nested = std::any_of(scope.trees.begin(), scope.trees.end(), [&](const std::string& other) {
      return other != tree && isAtOrInside(tree, other);
    });
    if (!nested) trees.push_back(tree);
  }
  for (const auto& tree : trees)
    walks_.emplace_back(tree, true);
  for (const auto& dir : scope.dirs) {
    if (!reachable(dir, false)) continue;
    // A folder within a walked tree would hand out its files a second time.
    if (std::any_of(trees.begin(), trees.end(),
                    [&](const std::string& tree) { return isAtOrInside(dir, tree); }))
      continue;
    walks_.emplace_back(dir, false);
  }
}

// Applies the name rules to the part below the root, with "." for the root itself; a path outside
// the root is refused.
bool ScopedWalk::reachable(const std::string& path, bool isFile) const {
  if (!isAtOrInside(path, root_)) return false;
  size_t skip = root_.ends_with('/') ? root_.size() : root_.size() + 1;
  std::string relative = path.size() > root_.size() ? path.substr(skip) : ".";
  return isReachableName(relative, content_ == FolderContent::files, isFile);
}

std::optional<std::filesystem::path> ScopedWalk::next() {
  if (const auto* file = nextFile()) return std::filesystem::path(*file);
  return std::nullopt;
}

int ScopedWalk::dirFd() const {
  return current_ ? current_->dirFd() : AT_FDCWD;
}

const char* ScopedWalk::fileName() const {
  // Without a current walk the last file was a single one, named by its full path to go with
  // AT_FDCWD. Needs an earlier nextFile() that returned a file, or the index would fall below 0.
  return current_ ? current_->fileName() : files_[nextFile_ - 1].c_str();
}

const std::string* ScopedWalk::nextFile() {
  if (nextFile_ < files_.size()) return &files_[nextFile_++];
  while (true) {
    if (current_)
      if (const auto* file = current_->nextFile()) return file;
    // The finished walk is closed before a folder is looked for, so a null `current_` after the
    // search means that none is left.
    current_.reset();
    // Folders of the scope that no longer exist are passed over quietly; their files are gone from the index.
    while (nextWalk_ < walks_.size()) {
      const auto& [folder, recursive] = walks_[nextWalk_++];
      struct stat info {};
      if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      current_ = std::make_unique<FolderWalk>(folder, content_, recursive, false, onUnreadable_);
      break;
    }
    if (!current_) return nullptr;
  }
}

}  // namespace ombrel::folder_import
