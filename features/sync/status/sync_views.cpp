/*
 * Maps a sync status to the plain values the settings row and the details section draw. Both
 * builders first pass the status through viewedSyncStatus and use only its result, so the row and
 * the section agree on whether a round runs. They read no clock and keep no state: the time, the
 * error wording and the device names come in as arguments, and equal input from these gives equal
 * looks.
 */
#include "features/sync/status/sync_views.h"

#include "core/ui/count_format.h"
#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"

namespace ombrel {
namespace {

constexpr const char* kResumedTitle = "Paused in the background, going on now";

// A success in lastSuccessMs wins over the earlier one, without comparing the two times.
std::optional<int64_t> lastSuccessOf(const SyncStatus& status) {
  return status.lastSuccessMs ? status.lastSuccessMs : status.earlierSuccessMs;
}

std::string waitingChanges(int64_t pending) {
  return countLabel(pending, "change", "changes") + " waiting to upload";
}

// Skips a part that is none or empty, so no stray comma appears: "A" and "B" give "A, B", while
// none and "B" give "B".
std::string joined(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  std::string text;
  for (const auto* part : {&a, &b}) {
    if (!*part || (*part)->empty()) continue;
    if (!text.empty()) text += ", ";
    text += **part;
  }
  return text;
}

// Calling an empty std::function throws, hence the fallback to the plain sentence.
std::string problemOf(const SyncProblemWords& problem, const std::string& lastError) {
  return problem ? problem(lastError) : plainSyncProblem(lastError);
}

}  // namespace

// The error text is ignored on purpose and so cannot reach the screen from here.
std::string plainSyncProblem(const std::string&) {
  return "The last sync did not finish. It tries again by itself.";
}

SyncRowLook syncRowLook(const std::optional<SyncStatus>& given,
                        const std::optional<std::string>& streamFailure, int64_t nowMs,
                        const SyncProblemWords& problem) {
  const auto status = viewedSyncStatus(given);
  SyncRowLook look;
  // Comes before everything else: a failed stream hides even a running round, and tap stays none,
  // so the row does nothing when tapped.
  if (streamFailure) {
    look.kind = "unavailable";
    look.title = "Sync unavailable";
    look.icon = "error";
    look.iconError = true;
    look.subtitle = *streamFailure;
    look.subtitleSelectable = true;
    return look;
  }
  // A round in the viewed status returns before the error is looked at, so the running row shows
  // neither the problem nor the waiting changes.
  if (status && status->activity) {
    const auto& activity = *status->activity;
    look.kind = "running";
    look.title = activity.resumed ? kResumedTitle : activity.title;
    look.titleLines = 2;
    look.icon = "sync";
    look.iconPrimary = true;
    look.subtitle = joined(activity.detail, activity.timeLeft);
    look.fraction = activity.fraction;
    look.tap = SyncRowTap::open;
    return look;
  }
  look.kind = "idle";
  look.title = "Sync now";
  look.icon = "sync";
  look.tap = SyncRowTap::sync;
  // Stands until a success is known, and also when there is no status at all.
  look.value = "Not synced yet";
  if (!status) return look;
  if (auto last = lastSuccessOf(*status)) look.value = relativeTime(*last, nowMs);
  // The error and the waiting changes share the subtitle, and the error wins: with an error and 12
  // pending changes the row shows only the problem, while the details show both.
  if (status->lastError) {
    look.icon = "cloud_off";
    look.iconError = true;
    look.subtitle = problemOf(problem, *status->lastError);
    look.subtitleError = true;
  } else if (status->pendingOps >= 1) {
    look.subtitle = waitingChanges(status->pendingOps);
    look.subtitleLines = 2;
  }
  return look;
}

SyncDetailsLook syncDetailsLook(const std::optional<SyncStatus>& given, int64_t nowMs,
                                const SyncProblemWords& problem, const SyncDeviceName& deviceName) {
  const auto status = viewedSyncStatus(given);
  SyncDetailsLook look;
  if (!status) return look;
  look.shown = true;
  const auto& activity = status->activity;
  look.running = activity.has_value();
  const bool failed = status->lastError.has_value();
  // Gives one of four keys, such as "running-failed" for a round that runs while the last error
  // still stands.
  look.statusKey = std::string(look.running ? "running" : "idle") + (failed ? "-failed" : "");
  const auto last = lastSuccessOf(*status);
  if (activity) {
    look.statusLine = activity->resumed ? kResumedTitle : activity->title;
    if (activity->resumed)
      look.resumedNote =
          "The system stops a sync when the app leaves the foreground. It goes on from where it was while "
          "the "
          "app is open.";
    look.fraction = activity->fraction;
  } else if (!failed) {
    // Without an error, pending changes decide the wording: with a known success, 0 pending gives
    // "Up to date, ..." and 3 pending give "Synced ...", since those 3 are still to be uploaded.
    if (!last)
      look.statusLine = "Not synced yet";
    else if (status->pendingOps == 0)
      look.statusLine = "Up to date, " + relativeTime(*last, nowMs);
    else
      look.statusLine = "Synced " + relativeTime(*last, nowMs);
  } else {
    look.statusLine = last ? "Sync failed, last synced " + relativeTime(*last, nowMs) : "Sync failed";
  }

  // Drops empty lines, so the calls below can pass an absent detail or an empty join without a
  // check of their own.
  auto add = [&](std::string line) {
    if (!line.empty()) look.smallLines.push_back(std::move(line));
  };
  if (activity) {
    add(activity->detail.value_or(""));
    add(joined(activity->rate, activity->timeLeft));
    // Needed only during a round: once it is over, the status line itself carries the time.
    if (last) add("Last synced " + relativeTime(*last, nowMs));
  }
  if (status->pendingOps > 0) add(waitingChanges(status->pendingOps));
  if (!activity && status->lastOpsApplied > 0)
    add(countLabel(status->lastOpsApplied, "change", "changes") + " came in on the last run");

  // A single device gets no list; from two on, each one has its own count of batches.
  if (activity && activity->devices.size() >= 2) {
    for (const auto& device : activity->devices) {
      auto name = deviceName ? deviceName(device.deviceId) : std::nullopt;
      // An empty name is treated like a missing one.
      look.devices.push_back({name && !name->empty() ? *name : "Another device",
                              formatCount(device.applied) + " of " + formatCount(device.known) + " batches"});
    }
  }
  if (failed) look.problem = problemOf(problem, *status->lastError);
  look.offerSyncNow = !activity.has_value();
  return look;
}

}  // namespace ombrel
