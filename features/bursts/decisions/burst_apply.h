#pragma once

// Carrying out a decision about the frames of a burst (or of photos picked to compare): the frames not kept
// go to the trash through a near-duplicate merge into the best kept frame, the kept frames are remembered as
// different, and one undo entry takes it all back.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/bursts/providers/burst_queries.h"
#include "features/bursts/rules/burst_rule.h"

#include "core/container/provider_container.h"

namespace ombrel::duplicates {
class NearMerge;
}

namespace ombrel::bursts {

// The burst group of the shots: `pickId` suggested and alone on Keep.
BurstGroup burstGroupOfShots(const std::vector<BurstShot>& shots, const std::string& pickId);

// Among the candidates, the frame that receives the others' facts: a favourite beats any rating, the
// rating beats the suggestion, then the larger file, then the earlier frame. Empty when no frame is a
// candidate.
std::string pickKeptFrame(const BurstGroup& group, const std::set<std::string>& candidateIds);

// Told of the trashed frames and the kept target when the decision came from the viewer; answers the
// action that puts them back into its pages.
using BurstApplied =
    std::function<std::function<void()>(const std::vector<std::string>& trashed, const std::string& target)>;

struct BurstDecisionParts {
  std::shared_ptr<duplicates::NearMerge> merge;
  std::shared_ptr<sync::db::LibraryDb> db;
};

// True when the decision was carried out; false when it failed (a toast said why).
QCoro::Task<bool> applyBurstDecision(BurstDecisionParts parts, std::set<std::string> keptIds,
                                     BurstApplied onApplied, bool picked, std::vector<BurstShot> shots,
                                     std::string pickId);
// The same over the open library's merge and index.
QCoro::Task<bool> applyBurstDecision(ProviderContainer& container, std::set<std::string> keptIds,
                                     BurstApplied onApplied, bool picked, std::vector<BurstShot> shots,
                                     std::string pickId);

}  // namespace ombrel::bursts
