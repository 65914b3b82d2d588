/*
 * Moves files and folders into the desktop trash and brings files back out, working through open
 * folder descriptors rather than paths. An outgoing item is opened by locateBelowRoot, which
 * follows no link below the root; moveToTrash then opens a trash on the item's volume, claims a
 * name by creating the info file, and renames the item into `files`. The way back starts in
 * openInOwnTrash, which finds the trashed file, then locateBelowRoot opens the target folder and
 * moveWithoutReplacing joins the two. The helpers report failure as a refused outcome or an errno,
 * which the public methods turn into their answer.
 */
#include "host/file_trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "core_storage/src/s3/sigv4.h"

namespace ombrel {
namespace {

using Components = std::vector<std::string>;

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so one descriptor is not closed by two owners.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep nothing.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // 0 is a valid descriptor, so the test is for a negative number and not for zero.
  explicit operator bool() const { return fd_ >= 0; }
  // Going back to -1 makes a second reset harmless; closing the same number twice could hit a
  // descriptor opened elsewhere in between.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// O_PATH gives a handle that can anchor openat and fstat without read permission on the folder. It
// cannot list entries, which is why trashEmptyFolder opens its folder with O_RDONLY instead.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Empty pieces and "." are dropped, ".." is kept: "/a//./b/" gives {a, b}. The leading slash is
// lost too, so callers must remember by themselves whether the path was absolute.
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

// Joins the first `count` parts; a count beyond the end, such as SIZE_MAX, means all of them. With
// no parts the result is "/" or ".", so it is never empty.
std::string join(bool absolute, const Components& parts, size_t count) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

// Compares whole components, so a name like "a..b" passes.
bool hasParentStep(const std::string& path) {
  for (const std::string& part : split(path)) {
    if (part == "..") return true;
  }
  return false;
}

// Resolves links, which needs the whole path to exist. `errorNumber` is written on failure alone.
std::optional<std::string> realPath(const std::string& path, int& errorNumber) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) {
    errorNumber = errno;
    return std::nullopt;
  }
  return std::string(buffer);
}

// The slash check keeps "/a/bc" from counting as inside "/a/b". "/" has its own branch because it
// already ends in the slash that check looks for at the next position.
bool insideOrEqual(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Follows links, so a link that leads nowhere counts as missing, as does a path that may not be
// examined.
bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Expects a path without a trailing slash, as join() builds it; "/a/b/" would give an empty name.
std::string baseName(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". The parent of "/" is "/" again, so a loop
// that climbs must stop there itself.
std::string parentOf(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return normalized.substr(0, slash);
}

// Opens a folder by its whole path, following links: only for places the user named or owns.
Fd openFolder(const std::string& path) {
  return Fd(::open(path.c_str(), kFolderFlags));
}

// Opens the folder `name` right inside `parent`; a link there is refused, not followed.
Fd openChild(int parent, const std::string& name) {
  return Fd(::openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

// The folder `name` inside `parent`, when it is a real folder of ours; made with 0700 first when `create`.
Fd ownFolder(int parent, const std::string& name, bool create, int& errorNumber) {
  // EEXIST is no failure: a folder that was already there goes through the same open and owner
  // check as a new one.
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    errorNumber = errno;
    return {};
  }
  Fd folder = openChild(parent, name);
  if (!folder) {
    errorNumber = errno;
    return {};
  }
  struct stat info;
  // The owner is read from the opened descriptor, so the folder checked is the very one returned.
  // A failing fstat is answered with EPERM as well.
  if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::getuid()) {
    errorNumber = EPERM;
    return {};
  }
  return folder;
}

// Walks from `start` down through `folders`, one descriptor at a time, making the missing ones when
// `create`. A link on the way stops the walk: checking where it leads and then following it would race
// with whoever swaps it.
std::optional<TrashOutcome> walkDown(Fd start, const Components& folders, bool create, Fd& reached) {
  Fd current = std::move(start);
  for (const std::string& name : folders) {
    Fd next = openChild(current.get(), name);
    // The open comes first and mkdirat follows just for a missing name. The mode 0777 is cut by
    // the umask, so 022 gives an ordinary 0755 folder, unlike the 0700 of the trash folders.
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return TrashOutcome::refused("refused", errno);
      }
      // If another process made the name in between, mkdirat said EEXIST and this second open
      // decides whether it is a real folder.
      next = openChild(current.get(), name);
    }
    if (!next) {
      // Saved now, because the fstatat below may overwrite errno.
      int error = errno;
      struct stat info;
      // The open's errno alone does not tell a link from a plain file in the way, so the entry
      // itself is looked at to choose the code.
      if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return TrashOutcome::refused("outside_folder");
      }
      return TrashOutcome::refused("unreadable", error);
    }
    current = std::move(next);
  }
  // Set after the whole walk succeeded; with no folders to walk it is `start` itself.
  reached = std::move(current);
  return std::nullopt;
}

// Where an open folder really is, as the kernel knows it.
std::optional<std::string> pathOfFolder(int folder) {
  char buffer[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(folder);
  // readlink adds no terminating zero, so the length it returns must bound the string.
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (length <= 0 || buffer[0] != '/') return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

// Moves an entry between two open folders, never replacing what is at the target.
int moveWithoutReplacing(int fromFolder, const std::string& name, int toFolder, const std::string& target) {
  if (::renameat2(fromFolder, name.c_str(), toFolder, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three codes mean that the flag is not supported here. Others, EEXIST among them, are the
  // real answer and go to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without that flag: a new hard link cannot replace anything either.
  if (::linkat(fromFolder, name.c_str(), toFolder, target.c_str(), 0) != 0) return errno;
  // If the old name cannot be removed, the new link is taken back so that the file does not stay
  // under both names.
  if (::unlinkat(fromFolder, name.c_str(), 0) != 0) {
    int error = errno;
    ::unlinkat(toFolder, target.c_str(), 0);
    return error;
  }
  return 0;
}

// Local time without a zone, in whole seconds: 1700000000999 ms becomes 1700000000 before it is
// formatted.
std::string deletionDate(const Clock& clock) {
  std::time_t now = static_cast<std::time_t>(clock.nowMs() / 1000);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Entries must be written in lower case, because isClutter lowers a name before it looks here.
const std::set<QString>& systemClutterNames() {
  static const std::set<QString> names{".ds_store", ".apdisk",     ".lsoverride", ".volumeicon.icns",
                                       "thumbs.db", "ehthumbs.db", "desktop.ini", QStringLiteral("icon\r")};
  return names;
}

// Both "THUMBS.DB" and "._photo.jpg" count: the first by its lowered name, the second by its
// prefix.
bool isClutter(const std::string& name) {
  QString lower = QString::fromStdString(name).toLower();
  return lower.startsWith(QLatin1String("._")) || systemClutterNames().count(lower) > 0;
}

// An item below a root: its open folder, its name there and where that folder really is.
struct Place {
  Fd folder;
  std::string name;
  // Used for the path in the info file and for finding the volume; the move itself goes through
  // `folder`. openInOwnTrash leaves it empty.
  std::string realFolder;
};

// A trash of this user, opened: its path for the answers, its `files` and `info` folders, and the
// volume's top folder when it is not the home trash.
struct TrashFolder {
  std::string path;
  Fd files;
  // For a put-back this is the one field that may be filled, and it stays closed when the item
  // lies deeper than `files`.
  Fd info;
  // Empty for the home trash, which makes moveToTrash record an absolute path; otherwise the
  // recorded path is relative to this folder.
  std::string topFolder;
};

// Opens the item `path` names below `root`: the root by its path (a link to it is the user's choice), then
// every folder below it without following a link. `create` makes missing folders on the way.
std::optional<TrashOutcome> locateBelowRoot(const std::string& path, const std::string& root, bool create,
                                            Place& place) {
  // Passing this test also means that `path` has more components than `root`, which the iterator
  // range below relies on.
  if (!FileTrash::textuallyInside(path, root)) return TrashOutcome::refused("outside_folder");
  Components parts = split(path);
  Components rootParts = split(root);
  Fd rootFolder = openFolder(root);
  if (!rootFolder) return TrashOutcome::refused("unreadable", errno);
  // Root "/r" and path "/r/a/b/c.txt" give the folders {a, b} and the name "c.txt". For an item
  // right below the root the range is empty.
  Components folders(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()), parts.end() - 1);
  if (auto stop = walkDown(std::move(rootFolder), folders, create, place.folder)) return stop;
  place.name = parts.back();
  if (auto real = pathOfFolder(place.folder.get())) {
    place.realFolder = *real;
  } else {
    // Without an answer from /proc the path is rebuilt from the resolved root and the names
    // walked. Those names were opened without following links, so they need no resolving.
    int ignored = 0;
    place.realFolder = realPath(root, ignored).value_or(root);
    for (const std::string& part : folders)
      place.realFolder += (place.realFolder == "/" ? "" : "/") + part;
  }
  return std::nullopt;
}

}  // namespace

// The clock is kept by reference and must outlive this object.
FileTrash::FileTrash(std::string homeTrash, TopFolderFinder topFolder, const Clock& clock)
    : homeTrash_(homeTrash.empty() ? homeTrashFromEnvironment() : std::move(homeTrash)),
      topFolder_(std::move(topFolder)),
      clock_(clock) {}

// A relative XDG_DATA_HOME is ignored. Without an absolute HOME the result is
// "/.local/share/Trash".
std::string FileTrash::homeTrashFromEnvironment() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] == '/' ? home : "") + "/.local/share/Trash";
}

bool FileTrash::canWrite(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

// Climbs while the parent is on the same device: with a volume mounted at "/mnt/usb",
// "/mnt/usb/a/b" gives "/mnt/usb". Expects an absolute path, since the climb ends at "/"; a folder
// that cannot be examined is returned as it is.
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
bool FileTrash::textuallyInside(const std::string& path, const std::string& root) {
  // Must be refused before the comparison: "/r/../x" starts with the component of "/r" and would
  // otherwise pass.
  if (hasParentStep(path)) return false;
  // split() forgets the leading slash, so without this test "/r/a" would count as inside the
  // relative "r".
  if (path.empty() || root.empty() || (path[0] == '/') != (root[0] == '/')) return false;
  Components pathParts = split(path);
  Components rootParts = split(root);
  if (pathParts.size() <= rootParts.size()) return false;
  for (size_t i = 0; i < rootParts.size(); ++i) {
    if (pathParts[i] != rootParts[i]) return false;
  }
  return true;
}

namespace {

// An empty `filesPath` means that nothing was moved, and `errorNumber` then says why.
struct Placed {
  std::string filesPath;
  int errorNumber = 0;
};

// Opens the trash for an item: the home trash on the home trash's volume, else the volume's own; made
// when missing.
int openTrashFolder(const std::string& homeTrash, const FileTrash::TopFolderFinder& topFolderOf,
                    const Place& item, TrashFolder& trash) {
  int errorNumber = 0;
  Components homeParts = split(homeTrash);
  // The home trash may not exist yet, so its nearest existing ancestor stands for its device. For
  // "/home/u/.local/share/Trash" with nothing below "/home/u/.local" this ends at 3 of 5 parts; 0
  // parts means "/".
  size_t existing = homeParts.size();
  while (existing > 0 && !exists(join(true, homeParts, existing)))
    --existing;
  struct stat home, folder;
  Fd trashFolder;
  // A rename cannot cross file systems, so the item must be on the device the home trash is or
  // will be on. If either stat fails, the volume's own trash is used.
  if (::stat(join(true, homeParts, existing).c_str(), &home) == 0 &&
      ::fstat(item.folder.get(), &folder) == 0 && home.st_dev == folder.st_dev) {
    // Makes the missing folders one at a time from the top down; the loop does not run when the
    // trash is already there.
    for (size_t i = existing + 1; i <= homeParts.size(); ++i) {
      if (::mkdir(join(true, homeParts, i).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    trashFolder = openFolder(homeTrash);
    if (!trashFolder) return errno;
    trash.path = homeTrash;
    trash.topFolder.clear();
  } else {
    trash.topFolder = topFolderOf(item.realFolder);
    Fd top = openFolder(trash.topFolder);
    if (!top) return errno;
    std::string uid = std::to_string(::getuid());
    // A shared, sticky `.Trash` at the top of the volume is preferred; a link there is nobody's trash.
    Fd shared = openChild(top.get(), ".Trash");
    struct stat info;
    // The sticky bit keeps users from removing each other's folders in the shared one. Without it,
    // or when our folder inside cannot be had, `.Trash-$uid` is used instead, which is why the
    // error is ignored here.
    if (shared && ::fstat(shared.get(), &info) == 0 && (info.st_mode & S_ISVTX)) {
      int ignored = 0;
      trashFolder = ownFolder(shared.get(), uid, true, ignored);
      trash.path = trash.topFolder + "/.Trash/" + uid;
    }
    if (!trashFolder) {
      trashFolder = ownFolder(top.get(), ".Trash-" + uid, true, errorNumber);
      if (!trashFolder) return errorNumber;
      trash.path = trash.topFolder + "/.Trash-" + uid;
    }
    // With "/" as top folder the path came out as "//.Trash-1000"; one slash goes.
    if (trash.topFolder == "/") trash.path = trash.path.substr(1);
  }
  trash.files = ownFolder(trashFolder.get(), "files", true, errorNumber);
  if (trash.files) trash.info = ownFolder(trashFolder.get(), "info", true, errorNumber);
  // `info` is opened only after `files`, so this one test covers both.
  return trash.info ? 0 : errorNumber;
}

// The info file comes first and claims the name, then the item moves. If the move fails the info
// file is removed again, so that it does not describe an item that is not in the trash.
Placed moveToTrash(const std::string& homeTrash, const FileTrash::TopFolderFinder& topFolderOf,
                   const Clock& clock, const Place& item) {
  Placed placed;
  TrashFolder trash;
  placed.errorNumber = openTrashFolder(homeTrash, topFolderOf, item, trash);
  if (placed.errorNumber != 0) return placed;
  const std::string& name = item.name;
  // Built from where the folder really is, so a root reached through a link is recorded by its
  // resolved path.
  std::string original = (item.realFolder == "/" ? "" : item.realFolder) + "/" + name;
  const std::string& topFolder = trash.topFolder;
  // In a volume's trash the path is relative to the top folder: "/mnt/usb/a/b.txt" below
  // "/mnt/usb" becomes "a/b.txt".
  if (!topFolder.empty() && insideOrEqual(original, topFolder) && topFolder != "/") {
    original = original.substr(topFolder.size() + 1);
  } else if (topFolder == "/") {
    // "/" gets its own case, since cutting its length plus one would take the first letter of the
    // name too.
    original = original.substr(1);
  }
  std::string info = "[Trash Info]\nPath=" + storage::canonicalEncode(original, false) +
                     "\nDeletionDate=" + deletionDate(clock) + "\n";

  // A later attempt puts its number before the last extension: "a.tar.gz" becomes "a.tar.2.gz". A
  // name whose last dot is its first character has no extension, so ".profile" becomes
  // ".profile.2".
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  // The first attempt uses the plain name; after 9999 taken names the answer is EEXIST.
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string candidate = attempt == 1 ? name : stem + "." + std::to_string(attempt) + extension;
    std::string infoName = candidate + ".trashinfo";
    struct stat taken;
    // Catches an item in `files` that has no info file, which the exclusive create below would not
    // notice. A dangling link also counts as taken.
    if (::fstatat(trash.files.get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // O_EXCL makes creating the file the claim: of two processes that want the same name, one gets
    // EEXIST and goes on to the next number.
    int fd = ::openat(trash.info.get(), infoName.c_str(),
                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      placed.errorNumber = errno;
      return placed;
    }
    // A short write counts as a failure, so an item is not moved with half an info file beside it.
    bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    int writeError = errno;
    ::close(fd);
    if (!written) {
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      placed.errorNumber = writeError;
      return placed;
    }
    int moveError = 0;
    if (::renameat2(item.folder.get(), name.c_str(), trash.files.get(), candidate.c_str(),
                    RENAME_NOREPLACE) != 0) {
      moveError = errno;
      // Without that flag the name, just found free in our own trash, is taken as it is.
      if ((moveError == EINVAL || moveError == ENOSYS || moveError == EOPNOTSUPP) &&
          ::renameat(item.folder.get(), name.c_str(), trash.files.get(), candidate.c_str()) == 0) {
        moveError = 0;
      } else if (moveError == EINVAL || moveError == ENOSYS || moveError == EOPNOTSUPP) {
        // Reached when the plain rename failed as well; its error replaces the one about the
        // missing flag.
        moveError = errno;
      }
    }
    if (moveError != 0) {
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      // The name was taken after the look above. Our info file is gone by now, so the next number
      // starts afresh.
      if (moveError == EEXIST) continue;
      placed.errorNumber = moveError;
      return placed;
    }
    placed.filesPath = trash.path + "/files/" + candidate;
    return placed;
  }
  placed.errorNumber = EEXIST;
  return placed;
}

// Opens the folder that holds `from` inside this user's home trash, or inside the trash of theirs at the
// top of a volume; trash-like folder names deeper down do not count.
std::optional<TrashOutcome> openInOwnTrash(const std::string& homeTrash,
                                           const FileTrash::TopFolderFinder& topFolderOf,
                                           const std::string& from, Place& item, TrashFolder& trash) {
  // Rebuilding the path drops doubled slashes, "." and a trailing slash, which parentOf and
  // baseName need.
  std::string fromPath = join(!from.empty() && from[0] == '/', split(from), SIZE_MAX);
  int errorNumber = 0;
  // Just the parent is resolved. The item itself may be a link, which putBack must see as one and
  // refuse.
  auto realParent = realPath(parentOf(fromPath), errorNumber);
  if (!realParent) return TrashOutcome::refused("unreadable", errorNumber);
  item.name = baseName(fromPath);

  Fd trashFolder;
  Components below;
  int ignored = 0;
  if (auto home = realPath(homeTrash, ignored); home && insideOrEqual(*realParent, *home + "/files")) {
    trashFolder = openFolder(*home);
    // 6 is the length of "/files": below a trash at "/t", the parent "/t/files/a/b" leaves {a, b},
    // and "/t/files" leaves nothing.
    below = split(realParent->substr(home->size() + 6));
  } else {
    Components parts = split(*realParent);
    std::string uid = std::to_string(::getuid());
    for (size_t i = 0; i + 1 < parts.size() && !trashFolder; ++i) {
      // For uid 1000, "/mnt/usb/.Trash/1000/files/d" matches at i = 2 with `files` at index 4,
      // leaving {d} below it. The size tests keep both indexes within `parts`.
      bool shared = parts[i] == ".Trash" && i + 2 < parts.size() && parts[i + 1] == uid;
      if (parts[i] != ".Trash-" + uid && !shared) continue;
      size_t filesIndex = shared ? i + 2 : i + 1;
      if (parts[filesIndex] != "files") continue;
      std::string top = join(true, parts, i);
      // For "/mnt/usb/d/.Trash-1000/files" the finder answers "/mnt/usb" and not "/mnt/usb/d", so
      // that folder is passed over.
      if (topFolderOf(top) != top) continue;
      Fd topFolder = openFolder(top);
      if (!topFolder) continue;
      if (shared) {
        Fd sharedFolder = openChild(topFolder.get(), ".Trash");
        struct stat info;
        if (sharedFolder && ::fstat(sharedFolder.get(), &info) == 0 && (info.st_mode & S_ISVTX)) {
          // `create` is false on this way: putting a file back does not make trash folders.
          trashFolder = ownFolder(sharedFolder.get(), uid, false, ignored);
        }
      } else {
        trashFolder = ownFolder(topFolder.get(), parts[i], false, ignored);
      }
      below.assign(parts.begin() + static_cast<std::ptrdiff_t>(filesIndex) + 1, parts.end());
    }
  }
  if (!trashFolder) return TrashOutcome::refused("not_in_trash");
  Fd files = ownFolder(trashFolder.get(), "files", false, errorNumber);
  if (!files) return TrashOutcome::refused("unreadable", errorNumber);
  // Only an item right in `files` has an info file of its own.
  if (below.empty()) trash.info = openChild(trashFolder.get(), "info");
  // The parent was resolved before, so a link met now appeared since, and the walk refuses it.
  if (auto stop = walkDown(std::move(files), below, false, item.folder)) return stop;
  return std::nullopt;
}

}  // namespace

TrashOutcome FileTrash::trash(const std::string& path, const std::string& root) const {
  Place item;
  if (auto stop = locateBelowRoot(path, root, false, item)) return *stop;
  struct stat before;
  // Taken before the move, because the size is needed afterwards to confirm it.
  if (::fstatat(item.folder.get(), item.name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return TrashOutcome::refused("unreadable", errno);
  }
  // The entry is examined without following links, so a link is refused here just like a folder.
  if (!S_ISREG(before.st_mode)) return TrashOutcome::refused("not_a_file");
  Placed placed = moveToTrash(homeTrash_, topFolder_, clock_, item);
  if (placed.filesPath.empty()) return TrashOutcome::refused("refused", placed.errorNumber);
  TrashOutcome outcome;
  outcome.moved = true;
  outcome.path = placed.filesPath;
  struct stat after, left;
  // Confirmed means that the trash holds a file of the same size and the old name can no longer be
  // examined. If this look fails, the file is still reported as moved.
  outcome.confirmed = ::lstat(placed.filesPath.c_str(), &after) == 0 && after.st_size == before.st_size &&
                      ::fstatat(item.folder.get(), item.name.c_str(), &left, 0) != 0;
  return outcome;
}

TrashOutcome FileTrash::putBack(const std::string& path, const std::string& from,
                                const std::string& root) const {
  // `from` is checked just for ".." here; openInOwnTrash decides whether it lies in a trash.
  if (hasParentStep(from) || !textuallyInside(path, root)) return TrashOutcome::refused("outside_folder");
  Place item;
  TrashFolder trash;
  if (auto stop = openInOwnTrash(homeTrash_, topFolder_, from, item, trash)) return *stop;
  struct stat info;
  if (::fstatat(item.folder.get(), item.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return TrashOutcome::refused("unreadable", errno);
  }
  if (!S_ISREG(info.st_mode)) return TrashOutcome::refused("not_a_file");

  Place target;
  // Comes after the checks of the source, because it makes missing folders: a refused source
  // leaves no new folders behind.
  if (auto stop = locateBelowRoot(path, root, true, target)) return *stop;
  if (::fstatat(target.folder.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return TrashOutcome::refused("taken");
  }
  // Whatever appeared at the target since that look stays: the move never replaces it.
  int moveError = moveWithoutReplacing(item.folder.get(), item.name, target.folder.get(), target.name);
  if (moveError == EEXIST) return TrashOutcome::refused("taken");
  if (moveError != 0) return TrashOutcome::refused("refused", moveError);
  // Removed after the move succeeded, so a file that stays in the trash keeps its record. A
  // failure here does not change the answer.
  if (trash.info) ::unlinkat(trash.info.get(), (item.name + ".trashinfo").c_str(), 0);
  TrashOutcome outcome;
  outcome.moved = true;
  return outcome;
}

// A folder that holds nothing but clutter files counts as empty. They are not deleted but go to
// the trash inside the folder.
TrashOutcome FileTrash::trashEmptyFolder(const std::string& path, const std::string& root) const {
  Place item;
  if (auto stop = locateBelowRoot(path, root, false, item)) return *stop;
  struct stat info;
  if (::fstatat(item.folder.get(), item.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return TrashOutcome::refused("unreadable", errno);
  }
  // A link gets its own code; a plain file fails at the open below and is answered as
  // "unreadable".
  if (S_ISLNK(info.st_mode)) return TrashOutcome::refused("not_a_folder");
  int fd = ::openat(item.folder.get(), item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return TrashOutcome::refused("unreadable", errno);
  // On success the listing owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    int error = errno;
    ::close(fd);
    return TrashOutcome::refused("unreadable", error);
  }
  bool onlyClutter = true;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat inside;
    // An entry that cannot be examined counts as content, and so does a folder or link that merely
    // has a clutter name.
    if (::fstatat(::dirfd(listing), name.c_str(), &inside, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(inside.st_mode) || !isClutter(name)) {
      onlyClutter = false;
      break;
    }
  }
  ::closedir(listing);
  if (!onlyClutter) return TrashOutcome::refused("not_empty");
  Placed placed = moveToTrash(homeTrash_, topFolder_, clock_, item);
  if (placed.filesPath.empty()) return TrashOutcome::refused("refused", placed.errorNumber);
  // `confirmed` stays unset, since there is no second look after this move.
  TrashOutcome outcome;
  outcome.moved = true;
  outcome.path = placed.filesPath;
  return outcome;
}

}  // namespace ombrel
