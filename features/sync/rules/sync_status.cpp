/*
 * Derives from a published status what the views may claim: whether the library's data has
 * arrived, and whether a retry should still look like the failure before it. The functions change
 * nothing and work on the value given.
 */
#include "features/sync/rules/sync_status.h"

namespace ombrel {

LibraryArrival libraryArrival(const std::optional<SyncStatus>& status) {
  if (!status || !status->started) return LibraryArrival::settled;
  if (status->activity && status->activity->loadingLibrary) return LibraryArrival::loading;
  if (!status->finishedARound) return LibraryArrival::checking;
  // Any recorded success, even from an earlier run, makes the library settled despite the error.
  if (status->lastError && !status->lastSuccessMs && !status->earlierSuccessMs)
    return LibraryArrival::unreachable;
  return LibraryArrival::settled;
}

bool retryingAfterFailure(const SyncStatus& status) {
  return status.lastError && status.activity && !status.activity->resumed &&
         status.activity->phase == sync::SyncPhase::checking;
}

std::optional<SyncStatus> viewedSyncStatus(const std::optional<SyncStatus>& status) {
  if (!status || !retryingAfterFailure(*status)) return status;
  SyncStatus shown = *status;
  shown.activity.reset();
  shown.justFinished = false;
  return shown;
}

}  // namespace ombrel
