/*
 * Keeps an index of cached original files, bounded by total size and by age, and empties it when
 * the app locks. The index is filled from disk on first need; the Locked methods expect mutex_ to
 * be held by their caller. Holds protect files in use from trimming and sweeping, and the last
 * release during a lock schedules a delayed sweep. CacheSweeper drives the lock and unlock steps
 * and later clears the opened folder, while PartWriters lets one writer at a time work on a path.
 */
#include "features/library/originals/original_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "features/library/originals/opened_folder.h"
#include "features/library/thumbs/thumb_cache.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

// These three are shared by every claim in the process, so two caches over the same folder also
// exclude each other.
std::mutex partMutex;
std::condition_variable partChanged;
std::set<fs::path> partPaths;

int64_t modifiedMsOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// The file clock and the system clock may count from different epochs, so the time is carried over
// as a distance from now on both clocks.
void setModifiedMs(const fs::path& path, int64_t ms) {
  std::error_code error;
  const auto since = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)) -
                     std::chrono::system_clock::now() + fs::file_time_type::clock::now();
  fs::last_write_time(path, since, error);
}

}  // namespace

PartWriters::Claim::~Claim() {
  std::lock_guard lock(partMutex);
  partPaths.erase(path_);
  // Waiters for different paths share one condition variable, so all must wake to recheck their
  // own path.
  partChanged.notify_all();
}

// Blocks until no other claim on the path exists. `waited` tells the new owner that another writer
// was there first, so the finished file may already exist.
std::unique_ptr<PartWriters::Claim> PartWriters::claim(const fs::path& path) {
  std::unique_lock lock(partMutex);
  bool waited = false;
  while (partPaths.contains(path)) {
    waited = true;
    partChanged.wait(lock);
  }
  partPaths.insert(path);
  return std::make_unique<Claim>(path, waited);
}

bool PartWriters::writing(const fs::path& path) {
  std::lock_guard lock(partMutex);
  return partPaths.contains(path);
}

OriginalCache::OriginalCache(fs::path cacheDir, int64_t limit, Clock& clock)
    : cacheDir_(std::move(cacheDir)), limit_(limit), clock_(clock) {}

OriginalCache::~OriginalCache() {
  // Cancelling first wakes a sleeping sweep thread; without it the join in settle would last for
  // the rest of the delay.
  timerCancel_.cancel();
  settle();
}

// Keeping only letters and digits prevents the extension from adding path separators or further
// dots: ".JPG" becomes "jpg", and one with nothing left becomes "bin".
fs::path OriginalCache::pathFor(std::string_view id, std::string_view extension) const {
  std::string ext;
  for (char c : extension)
    if (std::isalnum(static_cast<unsigned char>(c)))
      ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext.empty()) ext = "bin";
  return folder() / (safeCacheId(id) + "." + ext);
}

// A file name's extension wins if it has 3 to 12 characters after the last dot; otherwise the
// lowercased MIME type is looked up. Case is kept here, as pathFor lowers it.
std::string OriginalCache::extensionFor(const std::optional<std::string>& fileName,
                                        const std::optional<std::string>& mime, const MimeExtension& lookup) {
  if (fileName) {
    const auto dot = fileName->rfind('.');
    if (dot != std::string::npos) {
      const size_t length = fileName->size() - dot - 1;
      if (length >= 3 && length <= 12) return fileName->substr(dot + 1);
    }
  }
  if (mime && lookup) {
    std::string lower = *mime;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (auto known = lookup(lower); known && !known->empty()) return *known;
  }
  return "bin";
}

void OriginalCache::ensureFolder() const {
  std::error_code error;
  fs::create_directories(folder(), error);
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace, error);
}

void OriginalCache::loadLocked() {
  if (loaded_) return;
  // Set before the listing, so a missing folder or a failed listing is not tried again by later
  // calls.
  loaded_ = true;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder(), error))) return;
  try {
    for (const auto& file : fs::directory_iterator(folder())) {
      std::error_code kindError;
      if (file.is_symlink(kindError) || !file.is_regular_file(kindError)) continue;
      const auto path = file.path();
      if (path.extension() == ".part") {
        // A part file without a live claim is a leftover of an interrupted write. This takes
        // partMutex while mutex_ is held, so code holding partMutex must not call into the cache.
        if (!PartWriters::writing(path)) fs::remove(path, kindError);
        continue;
      }
      const auto size = file.file_size(kindError);
      if (kindError) continue;
      // The stem matches the id because pathFor builds names as id, dot, extension. This relies on
      // safeCacheId leaving the id unchanged.
      const std::string id = path.stem().string();
      Entry entry{path, static_cast<int64_t>(size), modifiedMsOf(path)};
      if (auto found = entries_.find(id); found != entries_.end()) {
        // Two files of one id: the newer stays.
        const bool newer = entry.lastUsedMs > found->second.lastUsedMs;
        fs::remove(newer ? found->second.path : path, kindError);
        if (!newer) continue;
        // The replaced file's size leaves the total before the newer one's is added. On equal
        // times the file indexed first stays.
        total_ -= found->second.size;
      }
      entries_[id] = entry;
      total_ += entry.size;
    }
  } catch (const fs::filesystem_error&) {
    // What was indexed stays indexed.
  }
}

int OriginalCache::hold(const std::string& id) {
  std::lock_guard lock(mutex_);
  return ++holds_[id];
}

// Dropping one of several holds only lowers the count. Dropping the last one while locked starts a
// timer instead of deleting at once, and further releases share that pending timer.
void OriginalCache::release(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto found = holds_.find(id); found != holds_.end() && found->second > 1) {
    --found->second;
    return;
  }
  holds_.erase(id);
  if (!locked_ || timerPending_) return;
  timerPending_ = true;
  // Only one sweep is pending at a time: the earlier ones have left the lock for good.
  for (auto& done : timers_)
    done.join();
  timers_.clear();
  timers_.emplace_back([this] {
    const bool cancelled = clock_.sleepFor(std::chrono::milliseconds(kLockedReleaseSweepMs), &timerCancel_);
    std::lock_guard lock(mutex_);
    timerPending_ = false;
    // Unlocking cancels the sleep or clears locked_, and either one stops the sweep. Files held
    // again in the meantime are spared by sweepLocked.
    if (!cancelled && locked_) sweepLocked([](const Entry&) { return true; });
  });
}

bool OriginalCache::held(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return holds_.contains(id);
}

void OriginalCache::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(id); found != entries_.end()) {
    total_ -= found->second.size;
    entries_.erase(found);
  }
}

// The index can be stale, so the file is checked on disk and a vanished one is dropped from the
// index and the total.
std::optional<fs::path> OriginalCache::fileFor(const std::string& id) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(found->second.path, error)) {
    total_ -= found->second.size;
    entries_.erase(found);
    return std::nullopt;
  }
  const int64_t now = clock_.nowMs();
  // The modification time is the last use that loadLocked reads after a restart. It is rewritten
  // only once the recorded use is older than kOriginalTouchMs, which spares a disk write on
  // frequent reads.
  if (now - found->second.lastUsedMs > kOriginalTouchMs) {
    found->second.lastUsedMs = now;
    setModifiedMs(found->second.path, now);
  }
  return found->second.path;
}

void OriginalCache::add(const std::string& id, const fs::path& file) {
  std::lock_guard lock(mutex_);
  loadLocked();
  std::error_code error;
  const auto size = fs::file_size(file, error);
  // Taking out the old entry first keeps its size from being counted twice when an id is added
  // again.
  if (auto found = entries_.find(id); found != entries_.end()) {
    total_ -= found->second.size;
    entries_.erase(found);
  }
  entries_[id] = Entry{file, error ? 0 : static_cast<int64_t>(size), clock_.nowMs()};
  total_ += entries_[id].size;
  // A download that finishes during the lock must not leave its file behind, so it is deleted at
  // once unless someone holds it.
  if (locked_ && !holds_.contains(id)) {
    evictLocked(id);
    return;
  }
  if (total_ > limit_) trimLocked();
}

void OriginalCache::evictLocked(const std::string& id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // The path is copied because erasing the entry destroys the one it holds.
  const auto path = found->second.path;
  total_ -= found->second.size;
  entries_.erase(found);
  std::error_code error;
  fs::remove(path, error);
}

void OriginalCache::evict(const std::string& id) {
  std::lock_guard lock(mutex_);
  loadLocked();
  evictLocked(id);
}

void OriginalCache::trimLocked() {
  if (total_ <= limit_) return;
  // Trimming goes down to 90 percent of the limit so that the next small addition does not trigger
  // it again. With a limit of 1,000 and a total of 1,001, the oldest files go until 900 or less
  // remains. Held files are skipped, so the total can stay above the target.
  const auto target = static_cast<int64_t>(std::floor(static_cast<double>(limit_) * 0.9));
  // Sorting a copy gives the use order and keeps ids valid while evictLocked erases from entries_.
  std::vector<std::pair<std::string, Entry>> oldest(entries_.begin(), entries_.end());
  std::stable_sort(oldest.begin(), oldest.end(),
                   [](const auto& a, const auto& b) { return a.second.lastUsedMs < b.second.lastUsedMs; });
  for (const auto& [id, entry] : oldest) {
    if (total_ <= target) break;
    if (holds_.contains(id)) continue;
    evictLocked(id);
  }
}

void OriginalCache::trim() {
  std::lock_guard lock(mutex_);
  loadLocked();
  trimLocked();
}

// Unlike trimming and sweeping, this does not consult holds: the whole folder goes.
void OriginalCache::clear() {
  std::lock_guard lock(mutex_);
  loadLocked();
  entries_.clear();
  total_ = 0;
  removeQuietly(folder());
}

int64_t OriginalCache::usedBytes() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return total_;
}

void OriginalCache::sweepLocked(const std::function<bool(const Entry&)>& doomed) {
  loadLocked();
  // Ids are gathered first because evictLocked erases from the map being walked.
  std::vector<std::string> ids;
  for (const auto& [id, entry] : entries_)
    if (!holds_.contains(id) && doomed(entry)) ids.push_back(id);
  for (const auto& id : ids)
    evictLocked(id);
}

void OriginalCache::ageCheck() {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.nowMs();
  sweepLocked([now](const Entry& entry) { return now - entry.lastUsedMs >= kOriginalMaxAgeMs; });
}

void OriginalCache::emptyOnLock() {
  std::lock_guard lock(mutex_);
  // The flag outlasts this sweep: it makes add delete unheld files and release schedule the
  // delayed sweep until unlocked() clears it.
  locked_ = true;
  sweepLocked([](const Entry&) { return true; });
}

void OriginalCache::unlocked() {
  std::vector<std::thread> timers;
  {
    std::lock_guard lock(mutex_);
    locked_ = false;
    timerCancel_.cancel();
    timers.swap(timers_);
  }
  // Joined outside the mutex, because a sweep thread needs mutex_ to finish and would otherwise
  // deadlock with this one.
  for (auto& timer : timers)
    timer.join();
  std::lock_guard lock(mutex_);
  // A cancelled token would cut short the sleep of the next lock's timer, so it is replaced once
  // no thread uses it.
  timerCancel_ = CancelToken();
}

// Waits for pending sweeps without cancelling them.
void OriginalCache::settle() {
  std::vector<std::thread> timers;
  {
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
  }
  for (auto& timer : timers)
    timer.join();
}

CacheSweeper::CacheSweeper(OriginalCache& originals, fs::path cacheDir, Clock& clock)
    : originals_(originals), cacheDir_(std::move(cacheDir)), clock_(clock) {}

void CacheSweeper::start() {
  {
    std::lock_guard lock(mutex_);
    // A repeated start keeps the first lock time, so it cannot postpone the deadlines in runDue.
    if (lockedAtMs_) return;
    lockedAtMs_ = clock_.nowMs();
  }
  originals_.emptyOnLock();
  removeEmergencyKits(cacheDir_);
}

void CacheSweeper::stop() {
  {
    std::lock_guard lock(mutex_);
    lockedAtMs_.reset();
  }
  originals_.unlocked();
}

// Does nothing in the first 300,000 ms after locking. From then on the hand-off folders go except
// the kept one, and from 3,600,000 ms every entry goes and the kept folder is forgotten. The
// decision is made under the lock, the slow deletion after it.
void CacheSweeper::runDue() {
  std::optional<fs::path> keep;
  bool all = false;
  {
    std::lock_guard lock(mutex_);
    if (!lockedAtMs_) return;
    const int64_t elapsed = clock_.nowMs() - *lockedAtMs_;
    if (elapsed < 300'000) return;
    all = elapsed >= 3'600'000;
    keep = kept_;
    if (all) kept_.reset();
  }
  sweepOpenedFolder(cacheDir_, keep, all);
}

bool CacheSweeper::locked() const {
  std::lock_guard lock(mutex_);
  return lockedAtMs_.has_value();
}

std::optional<fs::path> CacheSweeper::keptCopyFolder() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

void CacheSweeper::setKeptCopyFolder(std::optional<fs::path> folder) {
  std::lock_guard lock(mutex_);
  kept_ = std::move(folder);
}

}  // namespace ombrel::library
