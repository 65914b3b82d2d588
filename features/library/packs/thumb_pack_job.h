#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/library/packs/thumb_pack_map.h"

namespace ombrel::library {

inline constexpr std::chrono::seconds kPackIdlePause{60};
inline constexpr std::chrono::seconds kPackErrorPause{300};
inline constexpr std::chrono::seconds kPackMaxBackoff{14'400};
inline constexpr int64_t kIndexRefreshEveryMs = 300'000;
inline constexpr int64_t kFullPassEveryMs = 3'600'000;

// Keeps the library's thumbnail packs in order in the background: takes in other devices' indexes at
// most every 5 minutes, packs files that are in no pack, and hourly sweeps, merges and rewrites. It
// yields while `waitReason` gives a text (uploads draining, the face scan), backs off exponentially on
// store errors, and ends for good when the local index closes.
class ThumbPackJob {
 public:
  using WaitReason = std::function<std::optional<std::string>()>;

  // Everything outlives the job.
  ThumbPackJob(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
               ThumbPackMap& map, WaitReason waitReason, Clock& clock = SystemClock::instance());

  // Loops until stop() or the index closes; blocks its thread.
  void run();
  void stop();

  // One cycle; the pause before the next, or none when the job is over.
  std::optional<std::chrono::seconds> runCycle();
  int failures() const { return failures_; }

 private:
  bool canContinue() const;
  void refreshIndexesIfDue();
  void fullPassIfDue();
  void refreshIndexes();
  std::chrono::seconds backOff();

  sync::db::LibraryDb& db_;
  storage::ObjectStore& store_;
  const sync::SyncCrypto& crypto_;
  ThumbPackMap& map_;
  WaitReason waitReason_;
  Clock& clock_;
  CancelToken stopToken_;
  std::atomic<bool> stopped_{false};
  int failures_ = 0;
  std::optional<int64_t> lastIndexRefreshMs_;
  std::optional<int64_t> lastFullPassMs_;
  std::set<std::string> unfetchable_;
  std::set<std::string> unknownVersions_;
};

}  // namespace ombrel::library
