#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "core_sync/src/sync_engine/sync_report.h"

namespace ombrel {

// What a sync round does to the library, as the sync service drives it. The container's implementation
// runs the engine on worker threads; tests give a scripted one.
class SyncWork {
 public:
  virtual ~SyncWork() = default;
  // Looks for a move of the library's home; failures are the caller's to log.
  virtual QCoro::Task<> lookForHomeMove() = 0;
  // Reads the engine for a round and points its progress at `onProgress`, which may run on any thread.
  virtual QCoro::Task<> open(std::function<void(const sync::SyncProgress&)> onProgress) = 0;
  // Clears the progress callback and forgets the engine.
  virtual void close() = 0;
  // Publishes this device's record under its current name.
  virtual QCoro::Task<> publishDeviceRecord() = 0;
  virtual QCoro::Task<sync::SyncReport> pull() = 0;
  virtual QCoro::Task<sync::SyncReport> push() = 0;
  // Purges expired trash (the file actions decide what is expired); how many files went.
  virtual QCoro::Task<int64_t> purgeExpiredTrash() = 0;
  // Outbox operations not yet sent.
  virtual QCoro::Task<int64_t> pendingOps() = 0;
  virtual QCoro::Task<std::optional<std::string>> readKv(std::string key) = 0;
  virtual QCoro::Task<> writeKv(std::string key, std::string value) = 0;
  // How far the home store's clock is ahead of this device's, when the store knows it.
  virtual std::optional<int64_t> serverOffsetMs() = 0;
  // Tells the shared-link service that a full round ended.
  virtual void roundEnded(bool changed) = 0;
  // Whether the session's current value is Unlocked.
  virtual bool unlocked() = 0;
  // Follows the number of unsent outbox operations (on the UI thread) while the returned handle lives.
  virtual std::shared_ptr<void> watchPending(std::function<void(int64_t)> onCount,
                                             std::function<void(std::exception_ptr)> onError) = 0;
  // The library's container is going: a round still running touches it no more.
  virtual void dispose() {}
};

// The look for a move of the home that the home-move controller owns; none until it is built.
class HomeMoveLook {
 public:
  virtual ~HomeMoveLook() = default;
  virtual QCoro::Task<> lookForMove() = 0;
};
extern const Provider<std::shared_ptr<HomeMoveLook>> homeMoveLookProvider;

// The purge of expired trash that the file actions own (with the trash purge guard); none until built.
class TrashPurger {
 public:
  virtual ~TrashPurger() = default;
  // Blocking, on a worker thread: how many files were purged.
  virtual int64_t purgeExpired() = 0;
};
extern const Provider<std::shared_ptr<TrashPurger>> trashPurgerProvider;

// The shared-link service's note that a round ended; nothing until it is built.
extern const Provider<std::function<void(bool changed)>> syncRoundEndedProvider;

// The library's work for the service, over a container's providers.
std::shared_ptr<SyncWork> containerSyncWork(ProviderContainer& container);

}  // namespace ombrel
