#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

// Whether expired trash may be purged now: either the moment before which trashed files count as expired,
// or why nothing may be purged (a purge deletes stored bytes on every device, so a doubtful clock stops it).
struct PurgeDecision {
  std::optional<int64_t> cutoffMs;
  std::optional<std::string> skipReason;
  bool operator==(const PurgeDecision&) const = default;
};

inline constexpr const char* kSkipFarOffServer = "local clock far off server time";
inline constexpr const char* kSkipAheadOfAll = "local clock ahead of every other device";
inline constexpr const char* kSkipBehindOther = "local clock behind another device";
inline constexpr const char* kSkipNoRemoteTime = "no timestamp from another device";

// `newestRemoteHlc` is the newest clock value applied from another device (malformed counts as none);
// `serverOffsetMs` is how far the store's clock is ahead of this device's, when the store knows it.
PurgeDecision decideTrashPurge(int64_t nowMs, const std::optional<std::string>& newestRemoteHlc,
                               bool hasOtherDevices, int retentionDays,
                               std::optional<int64_t> serverOffsetMs);

// The stored retention setting in days: 7, 14, 30, 60 or 90; anything else is 30.
int trashRetentionDays(const std::optional<std::string>& stored);

}  // namespace ombrel
