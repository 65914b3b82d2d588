#pragma once

#include <QTimer>
#include <filesystem>
#include <memory>

#include "core/app_lock/app_lock.h"
#include "core/container/provider_container.h"

namespace ombrel {

namespace library {
class CacheSweeper;
class OriginalCache;
class ThumbCache;
}  // namespace library

// The timed work of the originals cache and the opened folder on the app's timers: the daily age check from
// start-up, and at a lock emptying the cache, then the opened folder's sweeps a little over five minutes and
// an hour later. Disk work runs on the blocking pool; failures are logged, never passed on.
class LibrarySweeps {
 public:
  LibrarySweeps(std::shared_ptr<library::OriginalCache> originals, std::filesystem::path cacheDir);
  ~LibrarySweeps();
  LibrarySweeps(const LibrarySweeps&) = delete;
  LibrarySweeps& operator=(const LibrarySweeps&) = delete;

  void startDaily();
  void locked();
  void unlocked();
  void runDue();
  library::CacheSweeper& sweeper() { return *sweeper_; }

 private:
  std::shared_ptr<library::OriginalCache> originals_;
  std::shared_ptr<library::CacheSweeper> sweeper_;
  std::unique_ptr<QTimer> daily_;
  std::unique_ptr<QTimer> soon_;
  std::unique_ptr<QTimer> later_;
  bool locked_ = false;
};

extern const Provider<std::shared_ptr<LibrarySweeps>> cacheSweeperProvider;

// The app lock's cache hooks over the library's caches, each looked up when it runs.
LockCacheHooks libraryLockHooks(ProviderContainer& container);

}  // namespace ombrel
