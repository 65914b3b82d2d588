#pragma once

// The sync settings row's pieces: the key its cross-fade follows, and the status line of a failed sync.

#include <cstdint>
#include <optional>
#include <string>

#include "features/sync/rules/sync_status.h"

namespace ombrel {

// "none" without a status, "unavailable" when the library cannot sync, else "running", "failed" or
// "idle": the row cross-fades when this changes, not when a count, a time or a progress does.
std::string syncRowKey(const std::optional<SyncStatus>& status, bool available);

// "Sync failed", or "Sync failed, last synced " and the last (else the earlier) success as relative text.
std::string syncFailedText(const SyncStatus& status, int64_t nowMs);

}  // namespace ombrel
