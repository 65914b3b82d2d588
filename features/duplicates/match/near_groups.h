#pragma once

// The library's near-duplicates gathered around their best files. Pure; runs in a worker.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "features/duplicates/match/near_match.h"

namespace ombrel::duplicates {

struct NearGroup {
  // The best file first.
  std::vector<NearInput> files;
  NearSet set = NearSet::sameSize;
  // Names the group across recomputations: "burst:" for a burst, then the ids in order joined by "|".
  std::string key() const;
};

// Groups as the providers hand them over: shared, never changed once made, so a screen keeps them without
// a copy.
using NearGroupList = std::shared_ptr<const std::vector<NearGroup>>;

// Pair keys (pairKey) of files that must never end up in one group.
using PairKeys = std::unordered_set<std::string>;

// Every file is in at most one group; each group is a star around its best file, whose pairs with the
// others are never dismissed. Groups come newest first. Flat grids and files without prints never group.
std::vector<NearGroup> nearGroupsOf(const std::vector<NearInput>& inputs, const PairKeys& dismissed);

}  // namespace ombrel::duplicates
