/*
 * Works out which stores a file belongs in. A StorePlan holds the usable stores and, within them,
 * those that hold everything; Placement reduces each collection's chain to one rule and hands the
 * results to targetsFor, which chooses.
 */
#include "core_storage/src/common/store_plan.h"

namespace ombrel::storage {

namespace {

StoreIds intersect(const StoreIds& a, const StoreIds& b) {
  StoreIds out;
  for (const auto& id : a) {
    if (b.count(id)) out.insert(id);
  }
  return out;
}

}  // namespace

StorePlan::StorePlan(std::string homeId, const StoreIds& libraryStores, std::string originId,
                     const StoreIds& otherStores)
    : homeId_(std::move(homeId)), originId_(std::move(originId)) {
  // The home goes into both sets, so neither is ever empty and everything_ stays a subset of
  // usable_.
  everything_ = libraryStores;
  everything_.insert(homeId_);
  usable_ = everything_;
  usable_.insert(otherStores.begin(), otherStores.end());
}

StorePlan StorePlan::fromStores(const std::string& homeId, const std::string& originId,
                                const std::vector<PlanStore>& stores) {
  StoreIds library, other;
  for (const auto& s : stores) {
    if (!s.usable()) continue;
    other.insert(s.id);
    if (s.role == StoreRole::library) library.insert(s.id);
  }
  return StorePlan(homeId, library, originId, other);
}

// The added store becomes a possible target of rules but does not join everything_.
StorePlan StorePlan::withStore(const std::string& id) const {
  if (usable_.count(id)) return *this;
  StorePlan plan = *this;
  plan.usable_.insert(id);
  return plan;
}

StoreIds StorePlan::targetsFor(const std::optional<StoreIds>& ownRule,
                               const std::vector<StoreIds>& collectionRules) const {
  if (ownRule) {
    // A rule naming no usable store counts as no rule: with {a, home} usable, {a, b} gives {a},
    // while {b} falls through to the collections.
    auto own = intersect(*ownRule, usable_);
    if (!own.empty()) return own;
  }
  StoreIds joined;
  for (const auto& rule : collectionRules) {
    auto part = intersect(rule, usable_);
    joined.insert(part.begin(), part.end());
  }
  if (!joined.empty()) return joined;
  return everything_;
}

StoreIds Placement::targetsIn(const StorePlan& plan) const {
  if (deleted) return {};
  std::vector<StoreIds> contributions;
  for (const auto& chain : collectionChains) {
    StoreIds contribution;
    // The first rule in the chain that names a usable store wins, and later ones are not
    // consulted. A chain without one contributes an empty set, which adds nothing to the union.
    for (const auto& rule : chain) {
      auto part = intersect(rule, plan.usable());
      if (!part.empty()) {
        contribution = part;
        break;
      }
    }
    contributions.push_back(contribution);
  }
  return plan.targetsFor(ownRule, contributions);
}

}  // namespace ombrel::storage
