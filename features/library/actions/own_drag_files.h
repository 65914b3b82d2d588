#pragma once

// Files this app wrote for a drag out. The window's drop zone and the desktop's hand-over leave them out, so
// a photo dragged out and dropped back onto the app is not imported again. A file being written counts as
// the app's own without end, a written one for two minutes after. Kept in memory for the app's run only.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::library {

// The path made normal and, when it resolves, the path its links lead to.
std::vector<std::string> pathAliases(const std::string& path);

class OwnDragFiles {
 public:
  static constexpr int64_t kHoldMs = 120'000;

  static OwnDragFiles& instance();

  // Counts `path` as own while it is written, with no end yet.
  void writing(const std::string& path, int64_t nowMs);
  // Counts `path`, and every alias it had while written, as own until two minutes from now.
  void written(const std::string& path, int64_t nowMs);
  // Forgets the files whose time has passed; those being written stay.
  void prune(int64_t nowMs);
  // Whether the path, or what it resolves to, still counts as own.
  bool isOwn(const std::string& path, int64_t nowMs);
  void clear();

 private:
  void pruneLocked(int64_t nowMs);

  std::mutex mutex_;
  // Path to the time until which it counts; none while it is written.
  std::map<std::string, std::optional<int64_t>> until_;
  // The aliases a path had when marked: a link target is still let go after the file is gone.
  std::map<std::string, std::vector<std::string>> marked_;
};

// When the app's own drag of files out of the window began, none while none runs: one for the whole app.
// While it runs, the drag over the window is that drag, so the window's drop zone shows nothing and takes no
// drop, and reads none of its data (that would write every promised file).
class OwnDragOut {
 public:
  // A drag whose end was never heard counts for ten minutes.
  static constexpr int64_t kLongestMs = 600'000;

  static void started(int64_t nowMs);
  static void ended();
  static std::optional<int64_t> startedAtMs();
  static bool active(int64_t nowMs);
};

}  // namespace ombrel::library
