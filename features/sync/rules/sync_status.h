#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel {

// What the sync service publishes; every change makes a new value. Times are epoch milliseconds.
struct SyncStatus {
  bool syncing = false;
  std::optional<sync::SyncActivity> activity;
  bool started = false;
  // The last error-free full or pull-only round of this run, and the one an earlier run recorded.
  std::optional<int64_t> lastSuccessMs;
  std::optional<int64_t> earlierSuccessMs;
  std::optional<std::string> lastError;
  int64_t pendingOps = 0;
  int64_t lastOpsApplied = 0;
  bool justFinished = false;
  bool finishedARound = false;
  bool operator==(const SyncStatus&) const = default;
};

// Whether the library's data is still arriving, so that an empty grid is not taken for an empty library.
enum class LibraryArrival { settled, loading, checking, unreachable };

// None: no status yet.
LibraryArrival libraryArrival(const std::optional<SyncStatus>& status);

// A round runs after a failed one and has not got past asking the store: the store is most likely still out
// of reach, so the views keep telling the failure rather than "Checking for changes" round after round (a
// failing round outlasts the auto-sync tick, so the next one starts at once).
bool retryingAfterFailure(const SyncStatus& status);

// What the views draw: the status itself, or the failed idle status while `retryingAfterFailure`.
std::optional<SyncStatus> viewedSyncStatus(const std::optional<SyncStatus>& status);

}  // namespace ombrel
