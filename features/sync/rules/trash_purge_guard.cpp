/*
 * Decides whether expired trash may be purged, trusting the best clock at hand: the store's, then
 * the newest time from another device, then this device's own. A result holds either a cutoff or a
 * skip reason, not both. The retention parser supplies a number of days fit for the decision.
 */
#include "features/sync/rules/trash_purge_guard.h"

#include <charconv>

#include "core_sync/src/oplog/hlc.h"

namespace ombrel {
namespace {

constexpr int64_t kDayMs = 86'400'000;

PurgeDecision skip(const char* reason) {
  return PurgeDecision{std::nullopt, std::string(reason)};
}

PurgeDecision cutoff(int64_t ms) {
  return PurgeDecision{ms, std::nullopt};
}

}  // namespace

PurgeDecision decideTrashPurge(int64_t nowMs, const std::optional<std::string>& newestRemoteHlc,
                               bool hasOtherDevices, int retentionDays,
                               std::optional<int64_t> serverOffsetMs) {
  const int64_t retention = static_cast<int64_t>(retentionDays) * kDayMs;
  if (serverOffsetMs) {
    // The store's clock decides; the other devices' clocks are not consulted.
    if (*serverOffsetMs > kDayMs || *serverOffsetMs < -kDayMs) return skip(kSkipFarOffServer);
    // Shifts the cutoff to the store's time: an offset of one hour moves it one hour later.
    return cutoff(nowMs + *serverOffsetMs - retention);
  }
  if (newestRemoteHlc) {
    // A time that does not parse falls through to the check for other devices.
    if (auto remote = sync::Hlc::tryParse(*newestRemoteHlc)) {
      const int64_t remoteMs = remote->wallMs();
      if (nowMs - remoteMs > kDayMs) return skip(kSkipAheadOfAll);
      if (remoteMs - nowMs > kDayMs) return skip(kSkipBehindOther);
      return cutoff(nowMs - retention);
    }
  }
  if (hasOtherDevices) return skip(kSkipNoRemoteTime);
  return cutoff(nowMs - retention);
}

int trashRetentionDays(const std::optional<std::string>& stored) {
  if (!stored) return 30;
  int days = 0;
  const auto* end = stored->data() + stored->size();
  auto [at, error] = std::from_chars(stored->data(), end, days);
  // Requires the whole text to be a number, so "7 days" gives 30.
  if (error != std::errc() || at != end) return 30;
  switch (days) {
    case 7:
    case 14:
    case 30:
    case 60:
    case 90:
      return days;
    default:
      return 30;
  }
}

}  // namespace ombrel
