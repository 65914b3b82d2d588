/*
 * Turns the raw paths of a drop into sorted lists and tallies, using blocking file system calls
 * and keeping no state between calls. classifyDroppedPaths() parts folders from regular files and
 * turns the rest into problems, splitDroppedPaths() sorts files by name alone, and
 * walkDroppedFolder() reads a folder's tree. The walk handles a level in two passes, because a
 * sidecar can be told from an ordinary file only once the media names of its folder are known.
 */
#include "features/folder_import/drops/dropped_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "core_base/src/utf16.h"
#include "features/folder_import/scan/scan_rules.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;

namespace {

// `other` covers links and special files; the walk neither counts nor enters them.
struct ListedEntry {
  std::string name;
  enum Kind { file, folder, other } kind = other;
};

// One level of a folder without following links; false when it cannot be listed.
bool listDropFolder(const std::string& folder, std::vector<ListedEntry>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ListedEntry listed{name};
    unsigned char type = entry->d_type;
    // Some file systems do not report a type while listing. lstat() then supplies it without
    // following a link, and an entry it cannot read is left out.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat((folder + "/" + name).c_str(), &info) != 0) continue;
      // DT_LNK stands here for whatever is neither file nor folder; it becomes `other` just below.
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
    }
    listed.kind = type == DT_REG   ? ListedEntry::file
                  : type == DT_DIR ? ListedEntry::folder
                                   : ListedEntry::other;
    out.push_back(std::move(listed));
  }
  ::closedir(dir);
  return true;
}

// Trailing slashes do not count: "/photos/trip//" gives "trip", while "/" stays "/".
std::string dropBaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (path == "/") return "/";
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot, so "a.tar.gz" gives "a.tar"; a leading dot is no extension, so ".profile"
// stays whole.
std::string stemOf(std::string_view name) {
  auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

// Sums `files` only; in photo mode the size of the media is held apart in mediaBytes.
int64_t DroppedFolder::totalBytes() const {
  int64_t sum = 0;
  for (const auto& file : files)
    sum += file.size;
  return sum;
}

std::optional<FolderContent> DroppedFolder::obviousContent() const {
  if (mediaCount == 0 && !files.empty()) return FolderContent::files;
  if (mediaCount > 0 && files.empty()) return FolderContent::photos;
  return std::nullopt;
}

bool isSystemFileName(std::string_view name) {
  return name.starts_with(".") || isSystemName(lowerAscii(name));
}

bool isOsJunkFileName(std::string_view name) {
  return isFilesFolderClutter(name);
}

bool isSidecarOf(std::string_view lowerName, const std::set<std::string>& mediaBaseNames) {
  if (mediaBaseNames.empty()) return false;
  auto dot = lowerName.rfind('.');
  if (dot == std::string_view::npos) return false;
  static const std::set<std::string_view> sidecars{".xmp", ".aae", ".thm", ".lrv", ".lrf", ".json"};
  if (!sidecars.count(lowerName.substr(dot))) return false;
  // This name needs no partner of the same name: one media file in the folder is enough, and the
  // empty set was turned away above.
  if (lowerName == "metadata.json") return true;
  if (mediaBaseNames.count(std::string(lowerName.substr(0, dot)))) return true;
  // Covers names that keep the media extension: "img_1.jpg.xmp" is first looked up as "img_1.jpg",
  // then, cut at the first dot, as "img_1".
  auto first = lowerName.find('.');
  return mediaBaseNames.count(std::string(lowerName.substr(0, first))) > 0;
}

// Three paths starting with "/a/x.txt" give "x.txt and 2 more".
std::string firstAndMore(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string text = shownName(dropBaseName(paths.front()));
  if (paths.size() > 1) text += " and " + std::to_string(paths.size() - 1) + " more";
  return text;
}

std::string shownName(std::string_view name) {
  return isValidUtf8(name) ? std::string(name) : fromUtf16(toUtf16(name));
}

// `stop` is looked at between folders, not within one. A stopped walk returns what it has so far
// with no mark that it is partial, so the caller must check its own flag.
DroppedFolder walkDroppedFolder(const std::string& root, bool everything,
                                const std::function<void(int64_t)>& onCount, const std::atomic<bool>* stop) {
  DroppedFolder result;
  result.path = root;
  int64_t counter = 0;
  auto counted = [&] {
    ++counter;
    // With 600 files the callback hears 256 and 512; the last 88 show only in the result.
    if (counter % 256 == 0 && onCount) onCount(counter);
  };
  const std::string base = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
  std::vector<std::pair<std::string, bool>> stack{{base, false}};
  std::vector<ListedEntry> entries;
  while (!stack.empty()) {
    if (stop && stop->load()) break;
    // Taken out by value, since pop_back() destroys the stack's entry.
    auto [folder, generated] = std::move(stack.back());
    stack.pop_back();
    entries.clear();
    if (!listDropFolder(folder, entries)) {
      result.unreadable.push_back(folder);
      continue;
    }
    // Relies on `base` having no trailing slash: for base "/a/b" the folder "/a/b/c/d" gives
    // "c/d". With base "/" the children are built as "//x", so the same cut gives "x".
    const std::string relative = folder == base ? "." : folder.substr(base.size() + 1);
    std::set<std::string> mediaNames;
    std::vector<std::string> candidates;
    for (const auto& entry : entries) {
      if (everything ? isOsJunkFileName(entry.name) : isSystemFileName(entry.name)) continue;
      const std::string path = folder + "/" + entry.name;
      if (entry.kind == ListedEntry::file) {
        if (!everything && isMediaName(entry.name)) {
          struct stat info {};
          bool there = ::stat(path.c_str(), &info) == 0;
          if (there ? !S_ISREG(info.st_mode) : errno != ENOENT) continue;
          mediaNames.insert(lowerAscii(stemOf(entry.name)));
          ++result.mediaCount;
          counted();
          if (there) result.mediaBytes += info.st_size;
        } else {
          candidates.push_back(entry.name);
        }
      } else if (entry.kind == ListedEntry::folder) {
        if (hasPackageExtension(entry.name)) continue;
        // The mark is inherited, so files at any depth below a generated folder count as
        // generated. It is set in everything mode only.
        stack.emplace_back(path, generated || (everything && isGeneratedFolderName(entry.name)));
      }
    }
    // Second pass, with the folder's media names complete. In everything mode that set stays
    // empty, so no file is dropped as a sidecar.
    for (const auto& name : candidates) {
      if (isSidecarOf(lowerAscii(name), mediaNames)) {
        ++result.sidecarsSkipped;
        continue;
      }
      const std::string path = folder + "/" + name;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) result.unreadable.push_back(path);
        continue;
      }
      if (!S_ISREG(info.st_mode)) continue;
      result.files.push_back({path, relative, static_cast<int64_t>(info.st_size)});
      counted();
      // These files stay in `files` as well; the two counters describe a part of it, not an
      // addition.
      if (generated) {
        ++result.generatedFiles;
        result.generatedBytes += info.st_size;
      }
    }
  }
  return result;
}

void classifyDroppedPaths(const std::vector<std::string>& paths, std::vector<std::string>& folders,
                          std::vector<std::string>& files, std::vector<ImportProblem>& problems,
                          const std::string& ownData) {
  std::error_code error;
  // Resolved like the dropped folder below, so that links in either path do not hide a match; the
  // weak form also accepts a path whose end does not exist yet.
  const fs::path own = ownData.empty() ? fs::path() : fs::weakly_canonical(ownData, error);
  for (const auto& path : paths) {
    struct stat followed {
    }, link{};
    const bool there = ::stat(path.c_str(), &followed) == 0;
    if (there && S_ISDIR(followed.st_mode)) {
      fs::path real = fs::canonical(path, error);
      if (!own.empty() && !error) {
        const std::string a = real.string(), b = own.string();
        auto inside = [](const std::string& inner, const std::string& outer) {
          // The added slash keeps "/data/app2" from passing as inside "/data/app". The root is
          // tested apart, because "//" would match none of its children.
          return inner == outer || outer == "/" || inner.starts_with(outer + "/");
        };
        if (inside(a, b) || inside(b, a)) {
          problems.push_back({shownName(dropBaseName(path)), kOwnDataText, path});
          continue;
        }
      }
      folders.push_back(path);
    } else if (there && S_ISREG(followed.st_mode) && ::lstat(path.c_str(), &link) == 0 &&
               S_ISREG(link.st_mode)) {
      files.push_back(path);
    } else {
      problems.push_back({shownName(dropBaseName(path)), kNotFoundText, path});
    }
  }
}

SplitPaths splitDroppedPaths(const std::vector<std::string>& files,
                             const std::function<bool(std::string_view)>& junk) {
  SplitPaths split;
  for (const auto& path : files) {
    const std::string name = dropBaseName(path);
    // Junk is tested before media, so with the default test a hidden "._img.jpg" is junk despite
    // its media extension.
    if (junk(name))
      split.junk.push_back(path);
    else if (isMediaName(name))
      split.media.push_back(path);
    else
      split.others.push_back(path);
  }
  return split;
}

}  // namespace ombrel::folder_import
