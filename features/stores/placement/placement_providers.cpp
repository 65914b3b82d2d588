#include "features/stores/placement/placement_providers.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;

// The counts follow the index a little behind its writes.
constexpr auto kCountLag = 400ms;

template <class R>
StreamHandle watchPlacementQuery(Ref& ref, sync::db::TableSet tables, std::function<R(DbContext&)> compute,
                                 StreamSink<R> sink, bool lagged) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<R> options;
  if (lagged) options.lag = kCountLag;
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

}  // namespace

StreamHandle LibraryContentsNotifier::open(Ref& ref, StreamSink<ContentCount> sink) {
  return watchPlacementQuery<ContentCount>(
      ref, {"files"}, [](DbContext& context) { return libraryContentsIn(context); }, std::move(sink), true);
}

StreamHandle StoreContentsNotifier::open(Ref& ref, StreamSink<StoreCounts> sink) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return justValue(StoreCounts{}, sink);
  return watchPlacementQuery<StoreCounts>(
      ref, {"file_stores", "files"},
      [libraryId = stores->libraryId](DbContext& context) { return storeContentsIn(context, libraryId); },
      std::move(sink), true);
}

StreamHandle KeptByHandNotifier::open(Ref& ref, StreamSink<ContentCount> sink) {
  return watchPlacementQuery<ContentCount>(
      ref, {"files", "placement_rules"},
      [storeId = storeId_](DbContext& context) { return keptByHandIn(context, storeId); }, std::move(sink),
      true);
}

StreamHandle PlacementRulesNotifier::open(Ref& ref, StreamSink<PlacementRules> sink) {
  return watchPlacementQuery<PlacementRules>(
      ref, {"placement_rules"}, [](DbContext& context) { return placementRulesIn(context); }, std::move(sink),
      false);
}

StreamHandle RuleTreeNotifier::open(Ref& ref, StreamSink<RuleTreePtr> sink) {
  auto* db = ref.watch(databaseProvider).get();
  return watchPlacementQuery<RuleTreePtr>(
      ref, {"placement_rules", "collections"},
      [db](DbContext& context) { return std::make_shared<const sync::RuleTree>(ruleTreeIn(*db, context)); },
      std::move(sink), false);
}

StreamHandle CollectionsInStoreNotifier::open(Ref& ref, StreamSink<CollectionCounts> sink) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return justValue(CollectionCounts{}, sink);
  auto* db = ref.watch(databaseProvider).get();
  return watchPlacementQuery<CollectionCounts>(
      ref, {"file_stores", "files", "file_collections", "placement_rules", "collections"},
      [db, storeId = storeId_, libraryId = stores->libraryId,
       plan = storePlanOf(*stores)](DbContext& context) {
        auto tree = ruleTreeIn(*db, context);
        return collectionsInStoreIn(context, storeId, libraryId, tree, plan);
      },
      std::move(sink), true);
}

StreamHandle FilePlacementNotifier::open(Ref& ref, StreamSink<std::optional<FilePlacement>> sink) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return justValue(std::optional<FilePlacement>{}, sink);
  auto db = ref.watch(databaseProvider);
  // The placed file is loaded with blocking calls, so each change only marks it for loading; loads run
  // one at a time on a worker and a burst of changes collapses into one load.
  auto loads = std::make_shared<PacedStream<int, std::optional<FilePlacement>>>(
      [db, fileId = fileId_, libraryId = stores->libraryId, plan = storePlanOf(*stores)](int) {
        return onWorker([db, fileId, libraryId, plan]() -> std::optional<FilePlacement> {
          sync::PlacedFileLoad options;
          options.ids = std::vector<std::string>{fileId};
          for (const auto& file : sync::PlacedFile::load(*db, libraryId, options))
            if (!file.deleted) return filePlacementOf(file, plan, libraryId);
          return std::nullopt;
        });
      },
      sink.onValue, sink.onError);
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<int>(
      *db, {"file_stores", "placement_rules", "file_collections", "leaving_copies", "collections"},
      [](DbContext&) { return 0; }, [loads](const int& tick) { loads->add(tick); }, sink.onError));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>,
                                     std::shared_ptr<PacedStream<int, std::optional<FilePlacement>>>>>(
      db, query, loads);
}

const NotifierProvider<LibraryContentsNotifier> libraryContentsProvider("libraryContentsProvider");
const NotifierProvider<StoreContentsNotifier> storeContentsProvider("storeContentsProvider");
const NotifierProviderFamily<KeptByHandNotifier, std::string> keptByHandProvider(
    "keptByHandProvider", [](const std::string& id) { return std::make_unique<KeptByHandNotifier>(id); });
const NotifierProvider<PlacementRulesNotifier> placementRulesProvider("placementRulesProvider");
const NotifierProvider<RuleTreeNotifier> ruleTreeProvider("ruleTreeProvider");
const NotifierProviderFamily<CollectionsInStoreNotifier, std::string> collectionsInStoreProvider(
    "collectionsInStoreProvider",
    [](const std::string& id) { return std::make_unique<CollectionsInStoreNotifier>(id); });
const NotifierProviderFamily<FilePlacementNotifier, std::string> filePlacementProvider(
    "filePlacementProvider",
    [](const std::string& id) { return std::make_unique<FilePlacementNotifier>(id); });

std::string keptInNames(const LibraryStores& stores, const StoreIds& ids) {
  std::vector<std::string> names;
  for (const auto& entry : stores.entries)
    if (ids.count(entry.id)) names.push_back(entry.name);
  return joinNames(names);
}

}  // namespace ombrel::stores
