#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"

namespace ombrel::library {

inline constexpr int64_t kOriginalCacheLimit = 2'147'483'648;
inline constexpr int64_t kOriginalMaxAgeMs = 604'800'000;
inline constexpr int64_t kOriginalTouchMs = 3'600'000;
inline constexpr int64_t kLockedReleaseSweepMs = 2'000;

// The first extension a MIME table lists for a type, or none.
using MimeExtension = std::function<std::optional<std::string>(const std::string& mime)>;

// One writer per ".part" file at a time, across every fetcher of the process; the cache's scan leaves the
// files being written alone.
class PartWriters {
 public:
  class Claim {
   public:
    explicit Claim(std::filesystem::path path, bool waited) : path_(std::move(path)), waited_(waited) {}
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    // Another writer of the same path ran while this one waited.
    bool waited() const { return waited_; }

   private:
    std::filesystem::path path_;
    bool waited_;
  };
  // Waits until no other writer holds `path`, then holds it until the claim ends.
  static std::unique_ptr<Claim> claim(const std::filesystem::path& path);
  static bool writing(const std::filesystem::path& path);
};

// Decrypted originals on this device under `<cache>/originals` (folder 0700, files 0600), indexed lazily from
// the folder. Holds pin files in use; an addition over the byte limit trims the least recently used unheld
// files down to 90 %; the age check deletes what went unused for a week; after a lock every unheld file goes
// at once, and each later release sweeps again 2 s on. Thread-safe; disk work runs on the calling thread, so
// the app calls it off the UI thread. File-system errors never reach callers.
class OriginalCache {
 public:
  explicit OriginalCache(std::filesystem::path cacheDir, int64_t limit = kOriginalCacheLimit,
                         Clock& clock = SystemClock::instance());
  // Cancels a pending release sweep and waits for it.
  ~OriginalCache();
  OriginalCache(const OriginalCache&) = delete;
  OriginalCache& operator=(const OriginalCache&) = delete;

  std::filesystem::path folder() const { return cacheDir_ / "originals"; }
  // `<folder>/<safe id>.<safe extension>`; no disk access.
  std::filesystem::path pathFor(std::string_view id, std::string_view extension) const;
  // The file name's extension of 3 to 12 characters, else the MIME type's first extension, else "bin".
  static std::string extensionFor(const std::optional<std::string>& fileName,
                                  const std::optional<std::string>& mime, const MimeExtension& lookup);
  // Makes the folder (0700) when missing.
  void ensureFolder() const;

  int hold(const std::string& id);
  void release(const std::string& id);
  bool held(const std::string& id) const;
  void forget(const std::string& id);

  // The cached file, touched at most hourly; none when unknown or gone.
  std::optional<std::filesystem::path> fileFor(const std::string& id);
  // Records a finished download; evicts it at once while locked and unheld; trims over the limit.
  void add(const std::string& id, const std::filesystem::path& file);
  void evict(const std::string& id);
  void trim();
  // Every entry and the folder; holds stay.
  void clear();
  int64_t usedBytes();
  void ageCheck();
  void emptyOnLock();
  void unlocked();
  // Waits for a pending release sweep (tests).
  void settle();

 private:
  struct Entry {
    std::filesystem::path path;
    int64_t size = 0;
    int64_t lastUsedMs = 0;
  };
  void loadLocked();
  void sweepLocked(const std::function<bool(const Entry&)>& doomed);
  void trimLocked();
  void evictLocked(const std::string& id);

  std::filesystem::path cacheDir_;
  int64_t limit_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  int64_t total_ = 0;
  bool loaded_ = false;
  std::map<std::string, int> holds_;
  bool locked_ = false;
  bool timerPending_ = false;
  CancelToken timerCancel_;
  std::vector<std::thread> timers_;
};

// The timed work around the originals and the opened folder: the age check, emptying the cache at a lock,
// and the sweeps of the opened folder five minutes and an hour after it. The app's timers call runDue.
class CacheSweeper {
 public:
  CacheSweeper(OriginalCache& originals, std::filesystem::path cacheDir,
               Clock& clock = SystemClock::instance());

  // The library locked: the first call records the time and empties the cache and the kits.
  void start();
  void stop();
  // Whatever is due since the lock: at 5 minutes the hand-off folders but the kept one, at an hour all.
  void runDue();
  bool locked() const;
  std::optional<std::filesystem::path> keptCopyFolder() const;
  void setKeptCopyFolder(std::optional<std::filesystem::path> folder);

 private:
  OriginalCache& originals_;
  std::filesystem::path cacheDir_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<int64_t> lockedAtMs_;
  std::optional<std::filesystem::path> kept_;
};

}  // namespace ombrel::library
