/*
 * Turns the inotify events of a folder tree into summarised change reports. `start` opens the
 * descriptor and watches the whole tree on the caller's thread, then hands the worker to its own
 * thread, whose event loop reads events, gathers them in `pending_` and reports them by timer.
 * From then on the watch table and pending changes belong to that thread alone and need no lock.
 * `stop` ends the thread before it closes the descriptor.
 */
#include "host/folder_event_stream.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "core_base/src/log.h"

namespace ombrel {
namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the add fail for anything but a real folder, links to folders
// included. Deletions are not asked for.
constexpr uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY |
                                 IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr uint32_t kRootMask = kFolderMask | IN_DELETE_SELF | IN_MOVE_SELF;

// True when any part of the path starts with a dot: for "a/.git/x" the second round starts at 2
// and finds it. "." itself would count too, so the path has to come from `below`.
bool hidden(const std::string& relative) {
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start && relative[start] == '.') return true;
    start = end + 1;
  }
  return false;
}

// Leaves out the "." of the root: "." and "a" give "a", "a" and "b" give "a/b". `hidden` and the
// prefix match in `forgetTree` rely on this form.
std::string below(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + "/" + name;
}

}  // namespace

// Lives on the stream's thread: owns the watch table, the pending changes and the report timer.
class FolderEventStream::Worker : public QObject {
 public:
  Worker(int fd, int rootWatch, std::string root, std::string realRoot, std::chrono::milliseconds latency,
         Callback onChanges, OwnWrites& ownWrites, WatchAdder addWatch)
      : addWatch_(std::move(addWatch)),
        fd_(fd),
        rootWatch_(rootWatch),
        root_(std::move(root)),
        realRoot_(std::move(realRoot)),
        latency_(latency),
        onChanges_(std::move(onChanges)),
        ownWrites_(ownWrites) {
    watches_[rootWatch_] = ".";
  }

  // Before the thread starts: the folders below the root are watched when `start` answers.
  void watchExisting() { addTree("."); }

  // Runs on the stream's thread, where the notifier has to be created. `watchExisting` may already
  // have left a whole rescan pending, hence `afterBatch` at once.
  void begin() {
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    afterBatch();
  }

 private:
  std::string absolute(const std::string& relative) const {
    return relative == "." ? realRoot_ : realRoot_ + "/" + relative;
  }

  // Watches every folder below `relative` (not hidden ones); the folder itself too unless it is the root.
  void addTree(const std::string& relative) {
    std::vector<std::string> todo{relative};
    while (!todo.empty() && !limitReached_) {
      std::string folder = todo.back();
      todo.pop_back();
      if (folder != ".") {
        // The watch comes before the listing: a subfolder made in between then shows up as an
        // event, in the listing or in both, rather than in neither.
        int watch = addWatch_(fd_, absolute(folder).c_str(), kFolderMask);
        if (watch < 0) {
          // ENOSPC is the watch limit; another failure, such as a folder already gone, skips only
          // that folder.
          if (errno == ENOSPC) reachLimit();
          continue;
        }
        watches_[watch] = folder;
      }
      DIR* listing = ::opendir(absolute(folder).c_str());
      if (!listing) continue;
      while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info;
          folderEntry = ::lstat(absolute(below(folder, name)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (folderEntry) todo.push_back(below(folder, name));
        // Files written into a new folder before its watch was in place: report the folder itself too.
        if (folder == relative && relative != "." && entry->d_type == DT_REG) pending_.dirs.insert(relative);
      }
      ::closedir(listing);
    }
  }

  // Not reset later: from here on `addTree` adds nothing and `afterBatch` turns every change into
  // a whole rescan.
  void reachLimit() {
    limitReached_ = true;
    pending_.whole = true;
    logMessage(LogLevel::warning, "folder_watch",
               "the system's folder watch limit is reached; changes here are reported as whole rescans");
  }

  // A watch follows the folder itself, not its path, so after a move it would report under the old
  // name; a move within the tree is watched anew at IN_MOVED_TO. The slash in the prefix keeps
  // "ab" when "a" goes.
  void forgetTree(const std::string& relative) {
    std::string prefix = relative + "/";
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (it->first != rootWatch_ && (it->second == relative || it->second.rfind(prefix, 0) == 0)) {
        inotify_rm_watch(fd_, it->first);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t length = ::read(fd_, buffer, sizeof buffer);
      // The descriptor does not block, so a drained queue ends the loop with -1 instead of holding
      // up the thread.
      if (length <= 0) break;
      for (char* at = buffer; at < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        handle(*event);
        at += sizeof(inotify_event) + event->len;
      }
    }
    afterBatch();
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      pending_.whole = true;
      return;
    }
    if (event.wd == rootWatch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
      pending_.rootChanged = true;
      return;
    }
    if (event.mask & IN_IGNORED) {
      watches_.erase(event.wd);
      return;
    }
    auto folder = watches_.find(event.wd);
    // Events queued before their watch was removed find no entry; those without a name concern the
    // watched folder itself.
    if (folder == watches_.end() || event.len == 0) return;
    std::string relative = below(folder->second, event.name);
    if (event.mask & IN_MOVED_FROM) {
      if (event.mask & IN_ISDIR) forgetTree(relative);
      return;
    }
    bool appeared = event.mask & (IN_CREATE | IN_MOVED_TO);
    if (event.mask & IN_ISDIR && !appeared) return;  // a folder's own metadata
    if (hidden(relative)) return;
    // A file being written sends a stream of modifications; its folder is already noted after the first.
    if (!appeared && pending_.dirs.count(folder->second)) return;
    std::string path = absolute(relative);
    // Asked for the resolved path and for the root as given; the two differ when the root is
    // reached through a link.
    if (ownWrites_.recent(path) || ownWrites_.recent(root_ + "/" + relative)) return;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
      if (!appeared) return;
      pending_.trees.insert(relative);
      addTree(relative);
    } else if (S_ISREG(info.st_mode)) {
      // A file is reported as its folder: a write to "a/b.txt" adds "a".
      pending_.dirs.insert(folder->second);
    } else if (S_ISLNK(info.st_mode) && appeared && ::stat(path.c_str(), &info) == 0 &&
               S_ISDIR(info.st_mode)) {
      pending_.trees.insert(relative);
    }
  }

  void afterBatch() {
    // A whole rescan covers every folder: once it is due, the lists stay empty.
    if (pending_.whole || pending_.dirs.size() + pending_.trees.size() > kMaxPaths ||
        (limitReached_ && !pending_.empty())) {
      pending_.dirs.clear();
      pending_.trees.clear();
      pending_.whole = true;
    }
    // The delay runs from the first change and later ones do not extend it: at 1000 ms, changes at
    // 0, 300 and 900 go out together at about 1000.
    if (!pending_.empty() && !reportDue_) {
      reportDue_ = true;
      QTimer::singleShot(latency_, this, [this] { report(); });
    }
  }

  void report() {
    reportDue_ = false;
    if (pending_.empty()) return;
    FolderChanges changes = std::move(pending_);
    // Moving only copies the flags, so without this reset `whole` and `rootChanged` would be
    // reported again.
    pending_ = {};
    onChanges_(std::move(changes));
  }

  WatchAdder addWatch_;
  int fd_;
  int rootWatch_;
  std::string root_;
  std::string realRoot_;
  std::chrono::milliseconds latency_;
  Callback onChanges_;
  OwnWrites& ownWrites_;
  std::unordered_map<int, std::string> watches_;
  FolderChanges pending_;
  bool reportDue_ = false;
  bool limitReached_ = false;
};

FolderEventStream::FolderEventStream(std::string root, std::chrono::milliseconds latency, Callback onChanges,
                                     OwnWrites& ownWrites, WatchAdder addWatch)
    : root_(std::move(root)),
      latency_(latency),
      onChanges_(std::move(onChanges)),
      ownWrites_(ownWrites),
      addWatch_(addWatch ? std::move(addWatch) : WatchAdder(inotify_add_watch)) {
  char resolved[PATH_MAX];
  realRoot_ = ::realpath(root_.c_str(), resolved) ? resolved : root_;
}

FolderEventStream::~FolderEventStream() {
  stop();
}

bool FolderEventStream::start() {
  if (thread_) return true;
  char resolved[PATH_MAX];
  if (::realpath(root_.c_str(), resolved)) realRoot_ = resolved;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  int rootWatch = addWatch_(fd_, realRoot_.c_str(), kRootMask);
  if (rootWatch < 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("com.qorv_apps.ombrel.folder_watch"));
  auto* worker = new Worker(fd_, rootWatch, root_, realRoot_, latency_, onChanges_, ownWrites_, addWatch_);
  // Done before the move, while no other thread uses the worker; it has no parent, since
  // `moveToThread` refuses objects that have one.
  worker->watchExisting();
  worker->moveToThread(thread_);
  QObject::connect(thread_, &QThread::started, worker, [worker] { worker->begin(); });
  // Qt still carries out deferred deletions after `finished`, so the worker and its notifier are
  // gone when `wait` returns.
  QObject::connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
  thread_->start();
  return true;
}

// Closing the descriptor first would pull it from under the notifier. Must not be called from
// `onChanges_`, as the thread would wait for itself.
void FolderEventStream::stop() {
  if (!thread_) return;
  thread_->quit();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ombrel
