#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/values/thumb_kind.h"
#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"

namespace ombrel::library {

// The cached copy of one thumbnail, shared with every caller; nobody modifies it.
using ThumbBytes = std::shared_ptr<const Bytes>;

// Memory budget of opened thumbnails; a single longer thumbnail is never kept in memory.
inline constexpr int64_t kThumbMemoryBytes = 64LL * 1024 * 1024;
// A disk hit moves a file's access time at most this often.
inline constexpr int64_t kThumbTouchMs = 3'600'000;
inline constexpr int64_t kDefaultCacheLimitBytes = 1LL << 30;
// Bytes of thumbnails waiting for their disk write; past it a put waits for the disk to catch up.
inline constexpr int64_t kThumbWriteBacklogBytes = 16LL * 1024 * 1024;
// A put's file is written once puts have paused this long (or someone waits for the disk): creating
// files can hold a core for milliseconds, which the rest of a burst of answers needs.
inline constexpr std::chrono::milliseconds kThumbWriteQuiet{20};

// A file id as a file name: every character outside [A-Za-z0-9_-] becomes "_", so ids from a store can
// never name another folder. Library ids (UUIDs) stay as they are.
std::string safeCacheId(std::string_view fileId);

// Opened thumbnails of library files on this device: a 64 MiB least-recently-used memory map in front
// of a disk cache of plain JPEG files under `<directory>/thumbs`, kept under a byte limit. The disk
// index is rebuilt from the files, once, on a background thread; until it is there, reads go straight to
// the files. Every call is thread-safe. Disk changes run one after another on the cache's own writer
// thread: a put returns once the thumbnail is in memory and its file is written behind it, while drop,
// forget, clear and evict wait for their turn in the same queue, so they also undo the writes queued
// before them. File-system errors never reach callers: a failed read is a miss, a failed write keeps
// the thumbnail in memory only.
class ThumbCache {
 public:
  ThumbCache(std::filesystem::path directory, int64_t limitBytes, Clock& clock = SystemClock::instance());
  // Finishes the queued disk writes first.
  ~ThumbCache();
  ThumbCache(const ThumbCache&) = delete;
  ThumbCache& operator=(const ThumbCache&) = delete;

  static std::string keyOf(std::string_view fileId, ThumbKind kind);
  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path thumbsFolder() const;
  std::filesystem::path fileFor(std::string_view fileId, ThumbKind kind) const;

  // Memory only, at once; a hit becomes the most recently used entry.
  ThumbBytes memoryHit(std::string_view fileId, ThumbKind kind);
  // Memory, then the disk file; a disk hit is kept in memory.
  ThumbBytes read(std::string_view fileId, ThumbKind kind);
  // Kept in memory at once; the disk write is queued and not waited for (unless the backlog is over its
  // bound). Evicts when the disk total passes the limit.
  void put(std::string_view fileId, ThumbKind kind, Bytes bytes);
  // The same, sharing bytes the caller also hands on.
  void put(std::string_view fileId, ThumbKind kind, ThumbBytes bytes);
  void drop(std::string_view fileId, ThumbKind kind);
  // Both kinds of a file.
  void forget(std::string_view fileId);
  // Memory, index and the whole `thumbs` folder.
  void clear();
  // The app lock: the memory map only, the disk stays.
  void clearMemory();
  // Deletes the least recently used files until the disk total is at most 90 % of the limit. A call while
  // one eviction runs does nothing.
  void evict();
  // The disk total once the index is loaded.
  int64_t usage();
  // A new limit keeps the cache and evicts at once when over it.
  void setLimit(int64_t limitBytes);
  int64_t limit() const { return limitBytes_.load(); }
  // True when the key is in memory or in the disk index (callers skip or refresh cached thumbnails).
  bool holds(std::string_view fileId, ThumbKind kind);
  int64_t memoryBytes() const;
  // Waits for the one index load, starting it when needed.
  void ensureLoaded();
  // Waits until no disk change is queued or running, those that running ones queue included.
  void settle();

 private:
  struct DiskEntry {
    int64_t bytes = 0;
    int64_t lastAccessMs = 0;
    uint64_t serial = 0;  // identity: a rewrite makes a new entry
  };
  using Lru = std::list<std::pair<std::string, ThumbBytes>>;

  ThumbBytes memoryHitLocked(const std::string& key);
  void rememberLocked(const std::string& key, ThumbBytes bytes);
  void unrememberLocked(const std::string& key);
  void forgetOnDiskLocked(const std::string& key);
  void addDiskEntryLocked(const std::string& key, int64_t bytes, int64_t lastAccessMs);
  std::shared_future<void> startLoadLocked();
  void loadIndex();
  bool writeFile(const std::filesystem::path& path, const Bytes& bytes);
  void writeTask(const std::string& key, const std::filesystem::path& path, const ThumbBytes& bytes,
                 int64_t nowMs);
  void evictTask();
  struct Task {
    std::packaged_task<void()> run;
    bool isWrite;
  };
  // Queues a disk change behind every earlier one; the future ends with it (and carries its error).
  std::future<void> enqueue(std::function<void()> task, bool isWrite = false);
  void runTasks();
  bool mayWriteLocked() const;

  const std::filesystem::path directory_;
  std::atomic<int64_t> limitBytes_;
  Clock& clock_;

  mutable std::mutex mutex_;
  Lru lru_;  // front: least recently used
  std::unordered_map<std::string, Lru::iterator> memory_;
  int64_t memoryBytes_ = 0;
  std::map<std::string, DiskEntry> disk_;
  int64_t diskBytes_ = 0;
  uint64_t nextSerial_ = 1;
  bool loaded_ = false;
  std::shared_future<void> loading_;

  // The serial chain of disk changes, run by `writer_`.
  std::mutex tasksMutex_;
  std::condition_variable tasksChanged_;
  std::deque<Task> tasks_;
  int64_t backlogBytes_ = 0;  // bytes of queued writes
  std::chrono::steady_clock::time_point lastPut_;
  int waitedFor_ = 0;  // queued changes other than writes, and settle calls
  bool taskRunning_ = false;
  bool stopping_ = false;
  std::thread writer_;
  std::atomic<bool> evicting_{false};
};

}  // namespace ombrel::library
