#include "host/file_trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <set>
#include <vector>

#include "core_storage/src/s3/sigv4.h"

namespace ombrel {
namespace {

using Components = std::vector<std::string>;

Components split(const std::string& path) {
  Components parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") parts.push_back(std::move(piece));
    start = end + 1;
  }
  return parts;
}

std::string join(bool absolute, const Components& parts, size_t count) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

bool hasParentStep(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> realPath(const std::string& path, int& errorNumber) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) {
    errorNumber = errno;
    return std::nullopt;
  }
  return std::string(buffer);
}

bool insideOrEqual(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string baseName(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

std::string parentOf(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return normalized.substr(0, slash);
}

// A folder only we may use: made with 0700 when missing; refused when it is a link or someone else's.
bool ownFolder(const std::string& path, int& errorNumber) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    errorNumber = errno;
    return false;
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    errorNumber = errno;
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    errorNumber = EPERM;
    return false;
  }
  return true;
}

std::string deletionDate(const Clock& clock) {
  std::time_t now = static_cast<std::time_t>(clock.nowMs() / 1000);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

const std::set<QString>& systemClutterNames() {
  static const std::set<QString> names{".ds_store", ".apdisk",     ".lsoverride", ".volumeicon.icns",
                                       "thumbs.db", "ehthumbs.db", "desktop.ini", QStringLiteral("icon\r")};
  return names;
}

bool isClutter(const std::string& name) {
  QString lower = QString::fromStdString(name).toLower();
  return lower.startsWith(QLatin1String("._")) || systemClutterNames().count(lower) > 0;
}

QStringList qtComponents(const QString& path) {
  QStringList parts;
  for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (piece != QLatin1String(".")) parts << piece.normalized(QString::NormalizationForm_C);
  }
  return parts;
}

}  // namespace

FileTrash::FileTrash(std::string homeTrash, TopFolderFinder topFolder, const Clock& clock)
    : homeTrash_(homeTrash.empty() ? homeTrashFromEnvironment() : std::move(homeTrash)),
      topFolder_(std::move(topFolder)),
      clock_(clock) {}

std::string FileTrash::homeTrashFromEnvironment() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] == '/' ? home : "") + "/.local/share/Trash";
}

bool FileTrash::canWrite(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

std::string FileTrash::volumeTopFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return folder;
  std::string current = folder;
  while (current != "/") {
    std::string up = parentOf(current);
    struct stat above;
    if (::stat(up.c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
    current = up;
  }
  return current;
}

// The text test compares whole components, so "/r/." or "/r//" (the root itself) never qualifies.
bool FileTrash::textuallyInside(const QString& path, const QString& root) {
  if (path.split(QLatin1Char('/')).contains(QLatin1String(".."))) return false;
  if (path.startsWith(QLatin1Char('/')) != root.startsWith(QLatin1Char('/'))) return false;
  QStringList pathParts = qtComponents(path);
  QStringList rootParts = qtComponents(root);
  if (pathParts.size() <= rootParts.size()) return false;
  for (qsizetype i = 0; i < rootParts.size(); ++i) {
    if (pathParts[i] != rootParts[i]) return false;
  }
  return true;
}

// Refuses a path outside the root by its text, then by the real place of its existing parent folders,
// so a symbolic link inside the root cannot lead outside it.
std::optional<TrashOutcome> FileTrash::guard(const std::string& path, const std::string& root) const {
  if (!textuallyInside(QString::fromStdString(path), QString::fromStdString(root))) {
    return TrashOutcome::refused("outside_folder");
  }
  bool absolute = !path.empty() && path[0] == '/';
  Components parts = split(path);
  Components rootParts = split(root);
  size_t existing = parts.size() - 1;
  while (existing > 0 && !exists(join(absolute, parts, existing)))
    --existing;
  if (existing < rootParts.size()) return std::nullopt;  // the rest is made fresh below the root
  int errorNumber = 0;
  auto realRoot = realPath(root, errorNumber);
  auto realExisting = realRoot ? realPath(join(absolute, parts, existing), errorNumber) : std::nullopt;
  if (!realRoot || !realExisting) return TrashOutcome::refused("unreadable", errorNumber);
  if (!insideOrEqual(*realExisting, *realRoot)) return TrashOutcome::refused("outside_folder");
  return std::nullopt;
}

std::string FileTrash::trashFolderFor(const std::string& realParent, std::string& topFolder,
                                      int& errorNumber) const {
  Components homeParts = split(homeTrash_);
  size_t existing = homeParts.size();
  while (existing > 0 && !exists(join(true, homeParts, existing)))
    --existing;
  struct stat home, item;
  if (::stat(join(true, homeParts, existing).c_str(), &home) == 0 && ::stat(realParent.c_str(), &item) == 0 &&
      home.st_dev == item.st_dev) {
    for (size_t i = existing + 1; i <= homeParts.size(); ++i) {
      std::string folder = join(true, homeParts, i);
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        errorNumber = errno;
        return {};
      }
    }
    topFolder.clear();
    return homeTrash_;
  }
  topFolder = topFolder_(realParent);
  std::string uid = std::to_string(::getuid());
  std::string shared = topFolder + "/.Trash";
  struct stat info;
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
    int ignored = 0;
    if (ownFolder(shared + "/" + uid, ignored)) return shared + "/" + uid;
  }
  std::string own = topFolder + "/.Trash-" + uid;
  if (ownFolder(own, errorNumber)) return own;
  return {};
}

FileTrash::Placed FileTrash::moveToTrash(const std::string& path) const {
  Placed placed;
  std::string realParent;
  if (auto resolved = realPath(parentOf(path), placed.errorNumber)) {
    realParent = *resolved;
  } else {
    return placed;
  }
  std::string name = baseName(path);
  std::string topFolder;
  std::string folder = trashFolderFor(realParent, topFolder, placed.errorNumber);
  if (folder.empty()) return placed;
  if (!ownFolder(folder + "/files", placed.errorNumber) || !ownFolder(folder + "/info", placed.errorNumber)) {
    return placed;
  }
  std::string original = (realParent == "/" ? "" : realParent) + "/" + name;
  if (!topFolder.empty() && insideOrEqual(original, topFolder) && topFolder != "/") {
    original = original.substr(topFolder.size() + 1);
  } else if (topFolder == "/") {
    original = original.substr(1);
  }
  std::string info = "[Trash Info]\nPath=" + storage::canonicalEncode(original, false) +
                     "\nDeletionDate=" + deletionDate(clock_) + "\n";

  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string candidate = attempt == 1 ? name : stem + "." + std::to_string(attempt) + extension;
    std::string infoPath = folder + "/info/" + candidate + ".trashinfo";
    std::string filesPath = folder + "/files/" + candidate;
    struct stat taken;
    if (::lstat(filesPath.c_str(), &taken) == 0) continue;
    int fd = ::open(infoPath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      placed.errorNumber = errno;
      return placed;
    }
    bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    int writeError = errno;
    ::close(fd);
    if (!written) {
      ::unlink(infoPath.c_str());
      placed.errorNumber = writeError;
      return placed;
    }
    if (::rename(path.c_str(), filesPath.c_str()) != 0) {
      placed.errorNumber = errno;
      ::unlink(infoPath.c_str());
      return placed;
    }
    placed.filesPath = filesPath;
    return placed;
  }
  placed.errorNumber = EEXIST;
  return placed;
}

// True when `realFrom` lies in the files folder of this user's home trash or of a volume trash of theirs.
bool FileTrash::insideOwnTrash(const std::string& realFrom, std::string& trashFolder) const {
  int ignored = 0;
  if (auto home = realPath(homeTrash_, ignored);
      home && insideOrEqual(realFrom, *home + "/files") && realFrom != *home + "/files") {
    trashFolder = *home;
    return true;
  }
  Components parts = split(realFrom);
  std::string uid = std::to_string(::getuid());
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    size_t filesIndex = 0;
    if (parts[i] == ".Trash-" + uid) {
      filesIndex = i + 1;
    } else if (parts[i] == ".Trash" && parts[i + 1] == uid && i + 3 < parts.size()) {
      filesIndex = i + 2;
    } else {
      continue;
    }
    if (parts[filesIndex] != "files") continue;
    std::string folder = join(true, parts, filesIndex);
    struct stat info;
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
      trashFolder = folder;
      return true;
    }
  }
  return false;
}

TrashOutcome FileTrash::trash(const std::string& rawPath, const std::string& root) const {
  if (auto refused = guard(rawPath, root)) return *refused;
  std::string path = join(!rawPath.empty() && rawPath[0] == '/', split(rawPath), SIZE_MAX);
  struct stat before;
  if (::lstat(path.c_str(), &before) != 0) return TrashOutcome::refused("unreadable", errno);
  if (!S_ISREG(before.st_mode)) return TrashOutcome::refused("not_a_file");
  Placed placed = moveToTrash(path);
  if (placed.filesPath.empty()) return TrashOutcome::refused("refused", placed.errorNumber);
  TrashOutcome outcome;
  outcome.moved = true;
  outcome.path = placed.filesPath;
  struct stat after;
  outcome.confirmed =
      ::lstat(placed.filesPath.c_str(), &after) == 0 && after.st_size == before.st_size && !exists(path);
  return outcome;
}

TrashOutcome FileTrash::putBack(const std::string& rawPath, const std::string& from,
                                const std::string& root) const {
  if (hasParentStep(from)) return TrashOutcome::refused("outside_folder");
  if (auto refused = guard(rawPath, root)) return *refused;
  bool absolute = !rawPath.empty() && rawPath[0] == '/';
  Components parts = split(rawPath);
  std::string path = join(absolute, parts, SIZE_MAX);

  int errorNumber = 0;
  std::string fromPath = join(!from.empty() && from[0] == '/', split(from), SIZE_MAX);
  auto realFromParent = realPath(parentOf(fromPath), errorNumber);
  if (!realFromParent) return TrashOutcome::refused("unreadable", errorNumber);
  std::string realFrom = (*realFromParent == "/" ? "" : *realFromParent) + "/" + baseName(fromPath);
  std::string trashFolder;
  if (!insideOwnTrash(realFrom, trashFolder)) return TrashOutcome::refused("not_in_trash");

  struct stat info;
  if (::lstat(realFrom.c_str(), &info) != 0) return TrashOutcome::refused("unreadable", errno);
  if (!S_ISREG(info.st_mode)) return TrashOutcome::refused("not_a_file");
  if (::lstat(path.c_str(), &info) == 0) return TrashOutcome::refused("taken");

  for (size_t i = 1; i < parts.size(); ++i) {
    std::string folder = join(absolute, parts, i);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return TrashOutcome::refused("refused", errno);
  }
  if (::rename(realFrom.c_str(), path.c_str()) != 0) return TrashOutcome::refused("refused", errno);
  if (*realFromParent == trashFolder + "/files") {
    ::unlink((trashFolder + "/info/" + baseName(realFrom) + ".trashinfo").c_str());
  }
  TrashOutcome outcome;
  outcome.moved = true;
  return outcome;
}

TrashOutcome FileTrash::trashEmptyFolder(const std::string& rawPath, const std::string& root) const {
  if (auto refused = guard(rawPath, root)) return *refused;
  std::string path = join(!rawPath.empty() && rawPath[0] == '/', split(rawPath), SIZE_MAX);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return TrashOutcome::refused("unreadable", errno);
  DIR* listing = ::opendir(path.c_str());
  if (!listing) return TrashOutcome::refused("unreadable", errno);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(listing);
  if (!S_ISDIR(info.st_mode)) return TrashOutcome::refused("not_a_folder");
  for (const std::string& name : names) {
    struct stat entry;
    if (::lstat((path + "/" + name).c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || !isClutter(name)) {
      return TrashOutcome::refused("not_empty");
    }
  }
  Placed placed = moveToTrash(path);
  if (placed.filesPath.empty()) return TrashOutcome::refused("refused", placed.errorNumber);
  TrashOutcome outcome;
  outcome.moved = true;
  outcome.path = placed.filesPath;
  return outcome;
}

}  // namespace ombrel
