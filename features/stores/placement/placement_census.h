#pragma once

// Every count the stores section and a store's page show, from the counts the index keeps as placement
// rows are written (core_sync/src/db/placement_counts.h), the file rules and the files in more than one
// collection: a read of a few rows per store and collection, not of every placement row. The per-store
// figures then come out of it without reading the index again; they equal the one-store queries of
// store_queries.h. Runs inside work on the database thread.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/stores/placement/store_queries.h"

namespace ombrel::stores {

struct PlacementCensus {
  // Files in more than one collection, summed by the collections they are in and the stores holding them.
  struct Shared {
    std::vector<std::string> collections;  // sorted
    StoreIds held;
    ContentCount count;
    bool operator==(const Shared&) const = default;
  };
  struct Collection {
    ContentCount total;
    std::map<std::string, ContentCount> held;  // by store, where it holds any of them
    bool operator==(const Collection&) const = default;
  };

  // As storeContentsIn gives them.
  std::map<std::string, ContentCount> stores;
  // The live files with a rule of their own, by the rule's text.
  std::map<std::string, ContentCount> fileRules;
  // The collections with a live file in them.
  std::map<std::string, Collection> collections;
  std::vector<Shared> shared;
  bool operator==(const PlacementCensus&) const = default;
};

PlacementCensus placementCensusIn(sync::db::DbContext& context, const std::string& libraryId);

// As keptByHandIn and collectionsInStoreIn give them.
ContentCount keptByHandFrom(const PlacementCensus& census, const std::string& storeId);
std::map<std::string, CollectionInStore> collectionsInStoreFrom(const PlacementCensus& census,
                                                                const std::string& storeId,
                                                                const sync::RuleTree& tree,
                                                                const storage::StorePlan& plan);

}  // namespace ombrel::stores
