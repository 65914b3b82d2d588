#pragma once

// The placement and store-contents queries as watched values: each runs again when its tables change.
// Those that need the library's stores give a fixed value while the library is locked.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "features/stores/placement/placement_census.h"
#include "features/stores/placement/store_queries.h"
#include "features/stores/records/library_stores.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::stores {

using StoreCounts = std::map<std::string, ContentCount>;
using CollectionCounts = std::map<std::string, CollectionInStore>;
using RuleTreePtr = std::shared_ptr<const sync::RuleTree>;
using CensusPtr = std::shared_ptr<const PlacementCensus>;

class LibraryContentsNotifier : public StreamNotifier<ContentCount> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<ContentCount> sink) override;
  bool sameValue(const ContentCount& a, const ContentCount& b) const override { return a == b; }
};

// One reading of the placement rows that the store counts below are taken from: the stores section and a
// store's page share it, so the index is read once for all of them.
class PlacementCensusNotifier : public StreamNotifier<CensusPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CensusPtr> sink) override;
  bool sameValue(const CensusPtr& a, const CensusPtr& b) const override { return *a == *b; }
};

class StoreContentsNotifier : public StreamNotifier<StoreCounts> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<StoreCounts> sink) override;
  bool sameValue(const StoreCounts& a, const StoreCounts& b) const override { return a == b; }
};

class KeptByHandNotifier : public StreamNotifier<ContentCount> {
 public:
  explicit KeptByHandNotifier(std::string storeId) : storeId_(std::move(storeId)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<ContentCount> sink) override;
  bool sameValue(const ContentCount& a, const ContentCount& b) const override { return a == b; }

 private:
  std::string storeId_;
};

class PlacementRulesNotifier : public StreamNotifier<PlacementRules> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PlacementRules> sink) override;
  bool sameValue(const PlacementRules& a, const PlacementRules& b) const override { return a == b; }
};

class RuleTreeNotifier : public StreamNotifier<RuleTreePtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<RuleTreePtr> sink) override;
};

class CollectionsInStoreNotifier : public StreamNotifier<CollectionCounts> {
 public:
  explicit CollectionsInStoreNotifier(std::string storeId) : storeId_(std::move(storeId)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<CollectionCounts> sink) override;
  bool sameValue(const CollectionCounts& a, const CollectionCounts& b) const override { return a == b; }

 private:
  std::string storeId_;
};

class FilePlacementNotifier : public StreamNotifier<std::optional<FilePlacement>> {
 public:
  explicit FilePlacementNotifier(std::string fileId) : fileId_(std::move(fileId)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<std::optional<FilePlacement>> sink) override;
  bool sameValue(const std::optional<FilePlacement>& a,
                 const std::optional<FilePlacement>& b) const override {
    return a == b;
  }

 private:
  std::string fileId_;
};

extern const NotifierProvider<LibraryContentsNotifier> libraryContentsProvider;
extern const NotifierProvider<PlacementCensusNotifier> placementCensusProvider;
extern const NotifierProvider<StoreContentsNotifier> storeContentsProvider;
extern const NotifierProviderFamily<KeptByHandNotifier, std::string> keptByHandProvider;
extern const NotifierProvider<PlacementRulesNotifier> placementRulesProvider;
extern const NotifierProvider<RuleTreeNotifier> ruleTreeProvider;
extern const NotifierProviderFamily<CollectionsInStoreNotifier, std::string> collectionsInStoreProvider;
extern const NotifierProviderFamily<FilePlacementNotifier, std::string> filePlacementProvider;

// The names of the stores whose id is in the set, in list order, joined as a list.
std::string keptInNames(const LibraryStores& stores, const StoreIds& ids);

}  // namespace ombrel::stores
