/*
 * Two pure functions over a sync status: one ranks its states into a single key, the other words a
 * failure with the success time it has.
 */
#include "features/sync/status/sync_row_text.h"

#include "core/ui/relative_time.h"

namespace ombrel {

std::string syncRowKey(const std::optional<SyncStatus>& status, bool available) {
  if (!status) return "none";
  if (!available) return "unavailable";
  // Tested before the error: a retry that still carries the last round's error gives "running",
  // not "failed".
  if (status->syncing) return "running";
  if (status->lastError) return "failed";
  return "idle";
}

std::string syncFailedText(const SyncStatus& status, int64_t nowMs) {
  const std::optional<int64_t> when = status.lastSuccessMs ? status.lastSuccessMs : status.earlierSuccessMs;
  if (!when) return "Sync failed";
  return "Sync failed, last synced " + relativeTime(*when, nowMs);
}

}  // namespace ombrel
