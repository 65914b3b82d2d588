/*
 * Keeps opened thumbnails in memory and as files on disk, with an index of those files that is
 * loaded once in the background. One mutex guards the memory map, the index and their totals,
 * another the task queue; the two are not held together. A put enters memory first and queues its
 * file for the writer thread, which also runs evictions and deletions in queue order. Reads bypass
 * the queue: they look in memory, then open the file directly, and a loaded index spares them
 * files it does not list. A deletion call waits for its own task, so it takes effect after the
 * writes queued before it.
 */
#include "features/library/thumbs/thumb_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "core_base/src/thread_priority.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

std::optional<ThumbKind> kindOfFolder(std::string_view folder) {
  for (ThumbKind kind : kThumbKinds) {
    if (thumbFolder(kind) == folder) return kind;
  }
  return std::nullopt;
}

int64_t epochMsOfFileTime(fs::file_time_type time) {
  return epochMsOf(std::chrono::file_clock::to_sys(time));
}

// The file's modification time doubles as its last access time: loadIndex reads it back in the
// next run. A failure here costs only some accuracy in the eviction order.
void touchQuietly(const fs::path& path, int64_t nowMs) {
  std::error_code error;
  auto moment = std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(moment), error);
}

void deleteQuietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}

// One open, one size query and (for a thumbnail) one read into a buffer of the file's size.
std::optional<Bytes> readWhole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asked of the open descriptor, not the path, so type and size belong to the file being read
  // even when a rename replaces the path meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Bytes bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // Shortened meanwhile: what is there is the file.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The cache holds plain thumbnails: its folders are the user's alone.
bool makePrivateFolder(const fs::path& folder) {
  // Makes one level only, so the parent must exist. A folder that is already there counts as
  // success and keeps its mode.
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  std::error_code error;
  return errno == EEXIST && fs::is_directory(folder, error);
}

}  // namespace

// Works byte by byte and keeps the length: "a/b.c" becomes "a_b_c", and a two-byte UTF-8 letter
// becomes two underscores.
std::string safeCacheId(std::string_view fileId) {
  std::string safe(fileId);
  for (char& c : safe) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return safe;
}

ThumbCache::ThumbCache(fs::path directory, int64_t limitBytes, Clock& clock)
    : directory_(std::move(directory)), limitBytes_(limitBytes), clock_(clock) {}

ThumbCache::~ThumbCache() {
  {
    std::lock_guard lock(tasksMutex_);
    // Also releases writes that are being held back, so the queue drains without the quiet pause.
    stopping_ = true;
  }
  tasksChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
  // Looked up only after the join, because a queued write may itself have started the load. The
  // load thread uses this object until it ends.
  std::shared_future<void> loading;
  {
    std::lock_guard lock(mutex_);
    loading = loading_;
  }
  if (loading.valid()) loading.wait();
}

std::future<void> ThumbCache::enqueue(std::function<void()> task, bool isWrite) {
  std::packaged_task<void()> packaged(std::move(task));
  auto done = packaged.get_future();
  bool wake = !isWrite;
  {
    std::lock_guard lock(tasksMutex_);
    // A writer holding writes back wakes by itself; waking it for every put of a burst would cost more.
    wake = wake || tasks_.empty();
    tasks_.push_back(Task{std::move(packaged), isWrite});
    if (!isWrite) ++waitedFor_;
    // The thread starts with the first task, so a cache that is only read has none. It blocks on
    // tasksMutex_ until this scope ends.
    if (!writer_.joinable()) writer_ = std::thread([this] { runTasks(); });
  }
  // The writer, blocked puts and settle share this condition variable, so waking just one could
  // reach the wrong waiter.
  if (wake) tasksChanged_.notify_all();
  return done;
}

void ThumbCache::runTasks() {
  // Background work: the thumbnails it writes are already on screen, so answers to views go first.
  lowerThisThread();
  std::unique_lock lock(tasksMutex_);
  for (;;) {
    tasksChanged_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    // Queued work is finished before the writer stops.
    if (tasks_.empty()) return;
    // Only the front task is examined, so nothing overtakes a held write. Each wait ends 20 ms
    // after the last put known at its start: with puts at 0, 15 and 30 ms it wakes at 20 and 35,
    // and writes at 50.
    if (tasks_.front().isWrite && !mayWriteLocked()) {
      tasksChanged_.wait_until(lock, lastPut_ + kThumbWriteQuiet);
      continue;
    }
    auto task = std::move(tasks_.front().run);
    if (!tasks_.front().isWrite) --waitedFor_;
    tasks_.pop_front();
    taskRunning_ = true;
    // Tasks take tasksMutex_ themselves, to lower the backlog or to queue an eviction, and would
    // deadlock if it were still held.
    lock.unlock();
    // A failing task ends its own future and does not stop the ones after it.
    task();
    lock.lock();
    taskRunning_ = false;
    if (tasks_.empty()) tasksChanged_.notify_all();
  }
}

// Half the bound already ends the holding back: from 8 MiB of waiting bytes the writes run, well
// before a put has to block at 16 MiB.
bool ThumbCache::mayWriteLocked() const {
  // Writes wait only while puts keep coming, nobody waits behind them and the backlog is small.
  return stopping_ || waitedFor_ > 0 || backlogBytes_ * 2 >= kThumbWriteBacklogBytes ||
         std::chrono::steady_clock::now() - lastPut_ >= kThumbWriteQuiet;
}

void ThumbCache::settle() {
  std::unique_lock lock(tasksMutex_);
  // Counts as a waiter until the queue is empty, so held writes run at once.
  ++waitedFor_;
  tasksChanged_.notify_all();
  // Also the tasks that running ones queue (the eviction after a write).
  tasksChanged_.wait(lock, [this] { return tasks_.empty() && !taskRunning_; });
  --waitedFor_;
}

// evictTask splits this key at its first slash, so a folder name must not contain one.
std::string ThumbCache::keyOf(std::string_view fileId, ThumbKind kind) {
  std::string key(thumbFolder(kind));
  key += '/';
  key += fileId;
  return key;
}

fs::path ThumbCache::thumbsFolder() const {
  return directory_ / "thumbs";
}

fs::path ThumbCache::fileFor(std::string_view fileId, ThumbKind kind) const {
  return thumbsFolder() / std::string(thumbFolder(kind)) / (safeCacheId(fileId) + ".jpg");
}

ThumbBytes ThumbCache::memoryHitLocked(const std::string& key) {
  auto found = memory_.find(key);
  if (found == memory_.end()) return nullptr;
  // Moves the list node without copying it, so the iterators stored in memory_ stay valid.
  lru_.splice(lru_.end(), lru_, found->second);
  return found->second->second;
}

// The key may be the string inside the very list node erased here, as in rememberLocked's trimming
// loop, so it must not be used after that erase.
void ThumbCache::unrememberLocked(const std::string& key) {
  auto found = memory_.find(key);
  if (found == memory_.end()) return;
  memoryBytes_ -= static_cast<int64_t>(found->second->second->size());
  lru_.erase(found->second);
  memory_.erase(found);
}

void ThumbCache::rememberLocked(const std::string& key, ThumbBytes bytes) {
  auto length = static_cast<int64_t>(bytes->size());
  if (length > kThumbMemoryBytes) return;
  unrememberLocked(key);
  lru_.emplace_back(key, std::move(bytes));
  memory_[key] = std::prev(lru_.end());
  memoryBytes_ += length;
  // Trims from the least recently used end. The new entry sits at the back and fits the budget
  // alone, so it survives.
  while (memoryBytes_ > kThumbMemoryBytes && !lru_.empty()) {
    unrememberLocked(lru_.front().first);
  }
}

void ThumbCache::forgetOnDiskLocked(const std::string& key) {
  auto found = disk_.find(key);
  if (found == disk_.end()) return;
  diskBytes_ = std::max<int64_t>(0, diskBytes_ - found->second.bytes);
  disk_.erase(found);
}

// Adds to the total without subtracting an earlier entry. Callers first forget the key or check
// that it is absent, or its size would count twice.
void ThumbCache::addDiskEntryLocked(const std::string& key, int64_t bytes, int64_t lastAccessMs) {
  disk_[key] = DiskEntry{bytes, lastAccessMs, nextSerial_++};
  diskBytes_ += bytes;
}

std::shared_future<void> ThumbCache::startLoadLocked() {
  if (!loading_.valid()) {
    loading_ = std::async(std::launch::async, [this] { loadIndex(); }).share();
  }
  return loading_;
}

void ThumbCache::ensureLoaded() {
  std::shared_future<void> loading;
  {
    std::lock_guard lock(mutex_);
    if (loaded_) return;
    loading = startLoadLocked();
  }
  // Waits with mutex_ released, because loadIndex needs it to publish what it found.
  loading.wait();
}

void ThumbCache::loadIndex() {
  struct Found {
    std::string key;
    int64_t bytes;
    int64_t mtimeMs;
  };
  // Collected without the lock, so reads go on during the scan; the index is then filled in one
  // locked step.
  std::vector<Found> found;
  try {
    for (ThumbKind kind : kThumbKinds) {
      fs::path folder = thumbsFolder() / std::string(thumbFolder(kind));
      if (!fs::exists(folder)) continue;
      std::error_code error;
      fs::directory_iterator entries(folder, error);
      if (error) continue;
      for (const auto& entry : entries) {
        std::error_code entryError;
        auto status = entry.symlink_status(entryError);
        // Folders and links are left alone.
        if (entryError || !fs::is_regular_file(status)) continue;
        std::string name = entry.path().filename().string();
        // Everything else is removed, such as a .part file left by an interrupted write. No write
        // is under way now, since writeTask waits for this load.
        if (name.size() > 4 && name.ends_with(".jpg")) {
          std::error_code statError;
          auto size = fs::file_size(entry.path(), statError);
          if (statError) continue;
          auto mtime = fs::last_write_time(entry.path(), statError);
          if (statError) continue;
          found.push_back({std::string(thumbFolder(kind)) + "/" + name.substr(0, name.size() - 4),
                           static_cast<int64_t>(size), epochMsOfFileTime(mtime)});
        } else {
          deleteQuietly(entry.path());
        }
      }
    }
  } catch (...) {
    // A failed scan leaves the index as it is; puts fill it again.
    found.clear();
  }
  std::lock_guard lock(mutex_);
  for (const auto& file : found) {
    // A put during the scan keeps its newer entry.
    if (!disk_.contains(file.key)) addDiskEntryLocked(file.key, file.bytes, file.mtimeMs);
  }
  loaded_ = true;
}

ThumbBytes ThumbCache::memoryHit(std::string_view fileId, ThumbKind kind) {
  std::lock_guard lock(mutex_);
  return memoryHitLocked(keyOf(fileId, kind));
}

ThumbBytes ThumbCache::read(std::string_view fileId, ThumbKind kind) {
  std::string key = keyOf(fileId, kind);
  std::optional<DiskEntry> entry;
  {
    std::lock_guard lock(mutex_);
    if (auto hit = memoryHitLocked(key)) return hit;
    if (loaded_) {
      auto found = disk_.find(key);
      if (found == disk_.end()) return nullptr;
      entry = found->second;
    } else {
      // Started but not waited for: this read tries the file with entry left empty, and so leaves
      // the access time alone.
      startLoadLocked();
    }
  }
  auto bytes = readWhole(fileFor(fileId, kind));
  std::lock_guard lock(mutex_);
  auto current = disk_.find(key);
  // The file was read without the lock, so the entry may have been dropped or rewritten since.
  // Only an equal serial allows this read to change it.
  bool sameEntry = entry && current != disk_.end() && current->second.serial == entry->serial;
  if (!bytes) {
    if (sameEntry) forgetOnDiskLocked(key);
    return nullptr;
  }
  if (sameEntry) {
    int64_t now = clock_.nowMs();
    // With a last access at 1,000,000 ms, a hit at 4,600,000 changes nothing, while one at
    // 4,600,001 moves the time.
    if (now - current->second.lastAccessMs > kThumbTouchMs) {
      current->second.lastAccessMs = now;
      touchQuietly(fileFor(fileId, kind), now);
    }
  }
  auto shared = std::make_shared<const Bytes>(std::move(*bytes));
  rememberLocked(key, shared);
  return shared;
}

bool ThumbCache::writeFile(const fs::path& path, const Bytes& bytes) {
  // Written beside the target and renamed over it, so a concurrent read opens either the whole old
  // file or the whole new one.
  fs::path part = path;
  part += ".part";
  if (!fs::exists(directory_)) {
    std::error_code error;
    fs::create_directories(directory_, error);
  }
  if (!makePrivateFolder(thumbsFolder()) || !makePrivateFolder(path.parent_path())) return false;
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // Data goes to disk before the rename; otherwise a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
  if (!ok) deleteQuietly(part);
  return ok;
}

void ThumbCache::put(std::string_view fileId, ThumbKind kind, Bytes bytes) {
  put(fileId, kind, std::make_shared<const Bytes>(std::move(bytes)));
}

void ThumbCache::put(std::string_view fileId, ThumbKind kind, ThumbBytes shared) {
  std::string key = keyOf(fileId, kind);
  {
    std::lock_guard lock(mutex_);
    rememberLocked(key, shared);
  }
  const auto length = static_cast<int64_t>(shared->size());
  {
    std::unique_lock lock(tasksMutex_);
    // An empty backlog admits any length, or a thumbnail over 16 MiB would wait forever. With 15
    // MiB waiting, a 2 MiB put blocks until at least 1 MiB is done.
    tasksChanged_.wait(
        lock, [&] { return backlogBytes_ == 0 || backlogBytes_ + length <= kThumbWriteBacklogBytes; });
    backlogBytes_ += length;
    lastPut_ = std::chrono::steady_clock::now();
  }
  // The entry's access time is the put's, however long the write waits behind others. The file's path is
  // made by the writer: a burst of answers should not spend its cores on it.
  enqueue(
      [this, key = std::move(key), fileId = std::string(fileId), kind, shared = std::move(shared), length,
       nowMs = clock_.nowMs()] {
        // Gives the bytes back on every way out of the task, exceptions included; bytes left
        // counted would hold up later puts.
        struct Done {
          ThumbCache& cache;
          int64_t length;
          ~Done() {
            {
              std::lock_guard lock(cache.tasksMutex_);
              cache.backlogBytes_ -= length;
            }
            cache.tasksChanged_.notify_all();
          }
        } done{*this, length};
        writeTask(key, fileFor(fileId, kind), shared, nowMs);
      },
      true);
}

void ThumbCache::writeTask(const std::string& key, const fs::path& path, const ThumbBytes& bytes,
                           int64_t nowMs) {
  // Must come before the file is touched: the scan would delete the .part file being written.
  ensureLoaded();
  if (!writeFile(path, *bytes)) return;
  bool over = false;
  {
    std::lock_guard lock(mutex_);
    forgetOnDiskLocked(key);
    addDiskEntryLocked(key, static_cast<int64_t>(bytes->size()), nowMs);
    // An eviction that follows is only queued, because this is the writer thread and waiting for
    // its own queue would never end.
    over = diskBytes_ > limitBytes_.load();
  }
  // Queued behind this write, not waited for.
  if (over && !evicting_.exchange(true)) enqueue([this] { evictTask(); });
}

void ThumbCache::evict() {
  ensureLoaded();
  if (evicting_.exchange(true)) return;
  // Blocks until the writer has run the task, so this must not be called from a queued task. The
  // same holds for drop, forget and clear.
  enqueue([this] { evictTask(); }).get();
}

void ThumbCache::evictTask() {
  struct Release {
    std::atomic<bool>& flag;
    // Cleared on every exit; if the flag stayed set, no later eviction would start.
    ~Release() { flag = false; }
  } release{evicting_};
  int64_t limit = limitBytes_.load();
  std::vector<std::pair<std::string, DiskEntry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (diskBytes_ <= limit) return;
    snapshot.assign(disk_.begin(), disk_.end());
  }
  // 90 % of the limit, dividing first so that a huge limit does not overflow: 1005 gives 900 + 4 =
  // 904.
  int64_t target = limit / 10 * 9 + (limit % 10) * 9 / 10;
  std::stable_sort(snapshot.begin(), snapshot.end(), [](const auto& a, const auto& b) {
    return a.second.lastAccessMs < b.second.lastAccessMs;
  });
  for (const auto& [key, entry] : snapshot) {
    // Locked anew for each file, so reads get their turn between deletions. Copies in memory are
    // not touched.
    std::lock_guard lock(mutex_);
    if (diskBytes_ <= target) return;
    auto current = disk_.find(key);
    // A thumbnail rewritten since the snapshot survives.
    if (current == disk_.end() || current->second.serial != entry.serial) continue;
    auto slash = key.find('/');
    auto kind = kindOfFolder(std::string_view(key).substr(0, slash));
    forgetOnDiskLocked(key);
    if (kind) deleteQuietly(fileFor(std::string_view(key).substr(slash + 1), *kind));
  }
}

void ThumbCache::drop(std::string_view fileId, ThumbKind kind) {
  std::string key = keyOf(fileId, kind);
  {
    std::lock_guard lock(mutex_);
    unrememberLocked(key);
  }
  ensureLoaded();
  // Deleting directly would let a write still in the queue bring the file back.
  enqueue([this, key = std::move(key), path = fileFor(fileId, kind)] {
    {
      std::lock_guard lock(mutex_);
      forgetOnDiskLocked(key);
    }
    deleteQuietly(path);
  }).get();
}

void ThumbCache::forget(std::string_view fileId) {
  ensureLoaded();
  {
    std::lock_guard lock(mutex_);
    for (ThumbKind kind : kThumbKinds)
      unrememberLocked(keyOf(fileId, kind));
  }
  enqueue([this, id = std::string(fileId)] {
    for (ThumbKind kind : kThumbKinds) {
      {
        std::lock_guard lock(mutex_);
        forgetOnDiskLocked(keyOf(id, kind));
      }
      deleteQuietly(fileFor(id, kind));
    }
  }).get();
}

void ThumbCache::clear() {
  ensureLoaded();
  clearMemory();
  enqueue([this] {
    {
      std::lock_guard lock(mutex_);
      // Emptied before the folder goes, so new reads miss without trying files. The next write
      // makes the folders again.
      disk_.clear();
      diskBytes_ = 0;
    }
    std::error_code error;
    fs::remove_all(thumbsFolder(), error);
  }).get();
}

void ThumbCache::clearMemory() {
  std::lock_guard lock(mutex_);
  lru_.clear();
  memory_.clear();
  memoryBytes_ = 0;
}

int64_t ThumbCache::usage() {
  ensureLoaded();
  std::lock_guard lock(mutex_);
  return diskBytes_;
}

void ThumbCache::setLimit(int64_t limitBytes) {
  // Stored before evicting, because evictTask takes the limit when it starts.
  limitBytes_ = limitBytes;
  evict();
}

// Does not wait for the index load: until that is done, false can also mean the file is not known
// yet. The order of use stays unchanged.
bool ThumbCache::holds(std::string_view fileId, ThumbKind kind) {
  std::string key = keyOf(fileId, kind);
  std::lock_guard lock(mutex_);
  return memory_.contains(key) || disk_.contains(key);
}

int64_t ThumbCache::memoryBytes() const {
  std::lock_guard lock(mutex_);
  return memoryBytes_;
}

}  // namespace ombrel::library
