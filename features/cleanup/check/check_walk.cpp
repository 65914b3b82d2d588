/*
 * Sorts dropped paths into files, folders and left-out entries, and finds the folders that a move
 * has emptied. walkDropped runs one Walker: walk classifies the given paths, sends directories to
 * walkFolder and regular files to addFile, and the results gather in out. These steps share
 * filed_, so a path reached twice is recorded at most once. findEmptyFolders works apart from the
 * walker: it collects the parents of moved files and puts them to isEmptyFolder, children before
 * parents.
 */
#include "features/cleanup/check/check_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "features/folder_import/drops/dropped_folder.h"

namespace ombrel::cleanup {

namespace fs = std::filesystem;

// Judged by name alone, without a look at the disk. The last dot decides: "Old.Trip.LRCAT" gives
// ".lrcat" and matches, while a name with no dot is no package.
bool isPackagePath(std::string_view path) {
  std::string name = lowerText(baseNameOf(path));
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  static const std::set<std::string, std::less<>> extensions{".photoslibrary", ".lrcat",     ".lrdata",
                                                             ".lrlibrary",     ".app",       ".bundle",
                                                             ".framework",     ".fcpbundle", ".aplibrary"};
  return extensions.count(std::string_view(name).substr(dot)) > 0;
}

namespace {

// Tests the ancestors but not the path itself: for "/p/Lib.photoslibrary/originals/a.jpg" the
// second step up answers true.
bool insidePackage(const std::string& path) {
  for (std::string at = parentOf(path); at != "/" && at != "."; at = parentOf(at))
    if (isPackagePath(at)) return true;
  return false;
}

std::string normalised(const std::string& path) {
  std::string out = fs::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing slash, so "/d/x/../Trip/" becomes "/d/Trip/" and then
  // "/d/Trip". The size test leaves "/" whole.
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out;
}

class Walker {
 public:
  explicit Walker(const std::function<bool()>& stopped) : stopped_(stopped) {}

  void addFile(const std::string& path, const std::string& root) {
    // The first visit fixes the root: a file dropped by itself and again through its folder keeps
    // its parent as root.
    if (!filed_.insert(path).second) return;
    if (folder_import::isSystemFileName(baseNameOf(path))) {
      out.system.push_back(path);
      return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // Covers pipes, sockets and files gone since the listing. Pushed directly, as the path is in
      // filed_ by now and file() would skip it.
      out.unreadable.push_back(path);
      return;
    }
    FreeItem item;
    item.path = path;
    item.size = static_cast<int64_t>(st.st_size);
    item.root = root;
    out.files.push_back(std::move(item));
  }

  void file(std::vector<std::string>& list, const std::string& path) {
    if (filed_.insert(path).second) list.push_back(path);
  }

  void walkFolder(const std::string& dropped) {
    std::vector<std::string> stack{dropped};
    while (!stack.empty()) {
      // Asked once per folder, so a stop takes effect after the current listing and leaves what
      // was gathered so far in out.
      if (stopped_ && stopped_()) return;
      std::string folder = std::move(stack.back());
      stack.pop_back();
      std::vector<std::pair<std::string, fs::file_type>> listed;
      std::error_code error;
      fs::directory_iterator it(folder, fs::directory_options::none, error);
      for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // symlink_status reports the link itself; status would report its target, and a link to a
        // folder would be entered.
        auto type = it->symlink_status(typeError).type();
        listed.emplace_back(it->path().string(), typeError ? fs::file_type::unknown : type);
      }
      if (error) {
        file(out.unreadable, folder);
        continue;
      }
      std::sort(listed.begin(), listed.end());
      // The stack hands back the last folder pushed, so going backwards walks subfolder "a" before
      // "b".
      for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry) {
        const auto& [path, type] = *entry;
        if (type == fs::file_type::symlink) {
          file(out.links, path);
        } else if (type == fs::file_type::directory) {
          if (folder_import::isSystemFileName(baseNameOf(path)))
            file(out.system, path);
          else if (isPackagePath(path))
            file(out.packages, path);
          else if (filed_.insert(path).second)
            stack.push_back(path);
        } else {
          addFile(path, dropped);
        }
      }
    }
  }

  void walk(const std::vector<std::string>& paths) {
    for (const auto& given : paths) {
      if (stopped_ && stopped_()) return;
      std::string path = normalised(given);
      if (insidePackage(path)) {
        file(out.packages, path);
        continue;
      }
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        file(out.unreadable, path);
      } else if (S_ISLNK(st.st_mode)) {
        file(out.links, path);
      } else if (S_ISREG(st.st_mode)) {
        // A regular file is taken here before the package test, so a plain file named "x.lrcat" is
        // still a file; only directories are packages by name.
        addFile(path, parentOf(path));
      } else if (S_ISDIR(st.st_mode)) {
        if (isPackagePath(path)) {
          file(out.packages, path);
        } else if (filed_.insert(path).second) {
          out.folders.push_back(path);
          walkFolder(path);
        }
      } else {
        file(out.unreadable, path);
      }
    }
  }

  DroppedFiles out;

 private:
  // A reference: the caller's function has to outlive the walker. An empty function means no
  // stopping.
  const std::function<bool()>& stopped_;
  std::set<std::string> filed_;
};

}  // namespace

bool isEmptyFolder(const std::string& folder, const std::set<std::string>& knownEmpty) {
  static const std::set<std::string, std::less<>> clutter{".ds_store",        ".apdisk",   ".lsoverride",
                                                          ".volumeicon.icns", "thumbs.db", "ehthumbs.db",
                                                          "desktop.ini",      "icon\r"};
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::none, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    auto type = it->symlink_status(typeError).type();
    if (typeError) return false;
    std::string name = it->path().filename().string();
    // Names are lowered before the lookup, so entries in clutter must be lower case. A link or a
    // folder with such a name still counts as content.
    if (type == fs::file_type::regular && (name.starts_with("._") || clutter.count(lowerText(name))))
      continue;
    if (type == fs::file_type::directory && knownEmpty.count(it->path().string())) continue;
    return false;
  }
  // A failed open or a failed step ends the loop as well, and must not pass for an empty folder.
  return !error;
}

std::vector<EmptyFolder> findEmptyFolders(const std::vector<EmptyFolder>& moved) {
  std::map<std::string, std::string> folders;
  for (const auto& file : moved) {
    const std::string& root = file.root;
    // For root "/m" and file "/m/a/b/x.jpg" this notes "/m/a/b" and "/m/a", then stops at "/m".
    // The slash test keeps "/mother" from counting as inside "/m".
    for (std::string at = parentOf(file.path);
         at.size() > root.size() && at.compare(0, root.size(), root) == 0 && at[root.size()] == '/';
         at = parentOf(at))
      folders[at] = root;
  }
  std::vector<std::pair<std::string, std::string>> order(folders.begin(), folders.end());
  // A child's path is longer than its parent's, so "/m/a/b" is judged and put in knownEmpty before
  // "/m/a" is asked about.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::set<std::string> knownEmpty;
  std::vector<EmptyFolder> out;
  for (const auto& [path, root] : order) {
    if (isPackagePath(path) || !isEmptyFolder(path, knownEmpty)) continue;
    knownEmpty.insert(path);
    out.push_back({path, root});
  }
  return out;
}

DroppedFiles walkDropped(const std::vector<std::string>& paths, const std::function<bool()>& stopped) {
  Walker walker(stopped);
  walker.walk(paths);
  // A member of a local is not moved implicitly; without std::move the lists would be copied.
  return std::move(walker.out);
}

}  // namespace ombrel::cleanup
