#pragma once

// What each store holds and should hold, read from the index: counts of the whole library, of each
// store, of the files kept in a store by hand and of each collection in a store; where one file is and
// should be; and the pure rule functions the store dialogs share. The counting functions run inside work
// on the database thread; every store id reaches SQL bound.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/common/store_plan.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/placement.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/placement/missing_in_store.h"

namespace ombrel::stores {

using StoreIds = storage::StoreIds;

struct CollectionInStore {
  ContentCount total;
  ContentCount here;
  bool operator==(const CollectionInStore&) const = default;
};

struct FilePlacement {
  StoreIds present;
  StoreIds targets;
  std::map<std::string, int64_t> leaving;
  bool ownRule = false;
  bool operator==(const FilePlacement&) const = default;
};

struct PlacementRules {
  std::map<std::string, StoreIds> collections;
  std::map<std::string, StoreIds> files;
  bool operator==(const PlacementRules&) const = default;
};

ContentCount libraryContentsIn(sync::db::DbContext& context);
// Per store id; the origin store (the library id) counted by the absence of a row saying it is gone.
std::map<std::string, ContentCount> storeContentsIn(sync::db::DbContext& context,
                                                    const std::string& libraryId);
// The live files whose own rule names the store.
ContentCount keptByHandIn(sync::db::DbContext& context, const std::string& storeId);
PlacementRules placementRulesIn(sync::db::DbContext& context);
sync::RuleTree ruleTreeIn(sync::db::LibraryDb& db, sync::db::DbContext& context);
// Per collection: all of it and the part the store holds. A collection whose sub-collections follow its
// rule counts their distinct files once.
std::map<std::string, CollectionInStore> collectionsInStoreIn(sync::db::DbContext& context,
                                                              const std::string& storeId,
                                                              const std::string& libraryId,
                                                              const sync::RuleTree& tree,
                                                              const storage::StorePlan& plan);

// The condition that the file aliased "f" counts at all, and the column telling what it counts as (0
// nothing but its bytes, 1 a photo, 2 a video, 3 a file): the counting queries' own conditions.
std::string liveFileCondition();
std::string contentClassColumn();

// Files in several collections and what each of them counts.
struct SharedFiles {
  std::vector<std::string> collections;
  CollectionInStore count;
};
// Each collection with followers (see below), first, then its followers.
std::vector<std::vector<std::string>> followingTrees(const sync::RuleTree& tree,
                                                     const storage::StorePlan& plan);
// Over counts that hold each collection's own files, makes every tree's first collection count the
// files of the whole tree once.
void addTreeSums(std::map<std::string, CollectionInStore>& counts,
                 const std::vector<std::vector<std::string>>& trees, const std::vector<SharedFiles>& shared);

// The collection and every collection below it that follows its rule: descending stops at one whose own
// rule names a usable store.
std::vector<std::string> followingCollections(const sync::RuleTree& tree, const storage::StorePlan& plan,
                                              const std::string& collectionId);
// The first set that, limited to the plan's usable stores, is not empty, so limited.
std::optional<StoreIds> firstLiveRule(const storage::StorePlan& plan, const std::vector<StoreIds>& rules);
// The collections whose own rule names the store, usable or not.
std::set<std::string> ownRuleCollections(const std::string& storeId,
                                         const std::map<std::string, StoreIds>& rules);
// The rule changes that make the ticked collections (and only those) keep the store: collection id to
// its new stores, or none to follow its parent again; parents before their children.
std::vector<std::pair<std::string, std::optional<StoreIds>>> placementChanges(
    const sync::RuleTree& tree, const storage::StorePlan& plan, const std::set<std::string>& ticked,
    const std::set<std::string>& current, const std::string& storeId);

// Where one placed file is and should be.
FilePlacement filePlacementOf(const sync::PlacedFile& file, const storage::StorePlan& plan,
                              const std::string& libraryId);

}  // namespace ombrel::stores
