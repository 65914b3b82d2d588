#pragma once

// Where the app starts a burst merge: the one job of the app, its progress toast with "Stop", the lock that
// stops it, and the toast that tells how it ended.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/bursts/merge/burst_merge_job.h"

namespace ombrel::bursts {

// Merges the photos of `fileIds` (in the caller's order), aligned to `reference` when given; with fewer
// than two ids it does nothing. Reports through toasts; returns once the job has ended.
QCoro::Task<> runBurstMerge(ProviderContainer& container, std::vector<std::string> fileIds,
                            std::optional<std::string> reference = std::nullopt);

// The job that runs now in the app, or none.
std::shared_ptr<BurstMergeJob> runningBurstMerge();

// The parts of a merge over the unlocked library of `container`.
QCoro::Task<BurstMergeParts> appBurstMergeParts(ProviderContainer& container);

// The merger the grids, menus and viewer ask: each merge runs through runBurstMerge.
std::vector<ProviderOverride> burstMergeRootOverrides();

// The toast text of a job that ended stopped.
std::string stoppedMergeText(bool locked);

}  // namespace ombrel::bursts
