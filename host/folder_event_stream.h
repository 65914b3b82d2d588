#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core_base/src/own_writes.h"

class QThread;

namespace ombrel {

// What changed under a watched folder, as paths relative to it ("." is the folder itself).
struct FolderChanges {
  std::set<std::string> dirs;   // folders whose direct files were created, renamed or modified
  std::set<std::string> trees;  // folders that appeared or were renamed: rescan their whole subtree
  bool whole = false;           // rescan the whole folder
  bool rootChanged = false;     // the folder itself was moved, deleted or unmounted

  bool empty() const { return dirs.empty() && trees.empty() && !whole && !rootChanged; }
  bool operator==(const FolderChanges&) const = default;
};

// Watches one folder and everything below it with inotify, summarising events into FolderChanges: at most
// one report per `latency`, and a whole rescan instead of more than 256 folders. Each stream runs on its own
// thread; `onChanges` is called there.
class FolderEventStream {
 public:
  using Callback = std::function<void(FolderChanges)>;
  // Adds a watch as inotify_add_watch does (tests stand in for the system's limits).
  using WatchAdder = std::function<int(int fd, const char* path, uint32_t mask)>;
  static constexpr size_t kMaxPaths = 256;

  FolderEventStream(std::string root, std::chrono::milliseconds latency, Callback onChanges,
                    OwnWrites& ownWrites = OwnWrites::shared(), WatchAdder addWatch = {});
  ~FolderEventStream();
  FolderEventStream(const FolderEventStream&) = delete;
  FolderEventStream& operator=(const FolderEventStream&) = delete;

  // True when the stream runs (it already did, or the folder could be watched).
  bool start();
  // Ends the stream; what was gathered and not yet reported is dropped.
  void stop();
  bool running() const { return thread_ != nullptr; }

  const std::string& root() const { return root_; }
  const std::string& realRoot() const { return realRoot_; }

 private:
  class Worker;

  std::string root_;
  std::string realRoot_;
  std::chrono::milliseconds latency_;
  Callback onChanges_;
  OwnWrites& ownWrites_;
  WatchAdder addWatch_;
  int fd_ = -1;
  QThread* thread_ = nullptr;
};

}  // namespace ombrel
