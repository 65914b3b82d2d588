/*
 * Wires the placement queries to providers that give a new value as their tables change. The
 * per-store counts come from one census: placementCensusProvider runs the query, and the notifiers
 * for store contents, files kept by hand and collections in a store listen to it and work out
 * their part. The rules, the rule tree and the library's totals each have a query of their own. A
 * single file's placement takes another way: a query without content signals a change, and a
 * worker then loads the file.
 */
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

// Runs `compute` again when one of `tables` changes and sends the results to the sink. The handle
// is a pair of the database and the query; a pair's second member is destroyed first, so the query
// is let go before the database.
template <class R>
StreamHandle watchPlacementQuery(Ref& ref, sync::db::TableSet tables, std::function<R(DbContext&)> compute,
                                 StreamSink<R> sink, bool lagged) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<R> options;
  // Without `lagged` the default lag stays, as for the rules and the rule tree.
  if (lagged) options.lag = kCountLag;
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// True for a value to use; an error goes on to the sink, and a value being read again waits.
template <class V, class R>
bool placementValueReady(const AsyncValue<V>& value, const StreamSink<R>& sink) {
  // The error test comes first, so a failed reading is passed on and never used as a value. A
  // value that is set may still be a null pointer, hence the last test before callers dereference
  // it.
  if (value.hasError()) {
    if (sink.onError) sink.onError(value.error());
    return false;
  }
  return !value.isLoading() && value.value() && *value.value();
}

// What `take` makes of each census.
template <class R>
StreamHandle fromPlacementCensus(Ref& ref, StreamSink<R> sink,
                                 std::function<R(const PlacementCensus&)> take) {
  ref.listen(
      placementCensusProvider,
      [sink, take = std::move(take)](const AsyncValue<CensusPtr>& census) {
        if (placementValueReady(census, sink)) sink.onValue(take(**census.value()));
      },
      true);
  return nullptr;
}

}  // namespace

StreamHandle LibraryContentsNotifier::open(Ref& ref, StreamSink<ContentCount> sink) {
  return watchPlacementQuery<ContentCount>(
      ref, {"files"}, [](DbContext& context) { return libraryContentsIn(context); }, std::move(sink), true);
}

StreamHandle PlacementCensusNotifier::open(Ref& ref, StreamSink<CensusPtr> sink) {
  // Locked as the library's stores are, but not read again each time the store list changes: the
  // counts do not depend on it.
  const auto& libraryId = ref.watch(storesLibraryIdProvider);
  const auto& home = ref.watch(homeStoreProvider);
  // An empty census and not a null pointer: sameValue dereferences it, and placementValueReady
  // would drop a null one, leaving the listeners without a value.
  if (!libraryId || !home) return justValue(std::make_shared<const PlacementCensus>(), sink);
  // The lambda keeps its own copy of the id, since it runs later and again, after this call has
  // returned.
  return watchPlacementQuery<CensusPtr>(
      ref, {"files", "file_stores", "file_collections", "placement_rules"},
      [libraryId = *libraryId](DbContext& context) -> CensusPtr {
        return std::make_shared<const PlacementCensus>(placementCensusIn(context, libraryId));
      },
      std::move(sink), true);
}

StreamHandle StoreContentsNotifier::open(Ref& ref, StreamSink<StoreCounts> sink) {
  return fromPlacementCensus<StoreCounts>(ref, std::move(sink),
                                          [](const PlacementCensus& census) { return census.stores; });
}

StreamHandle KeptByHandNotifier::open(Ref& ref, StreamSink<ContentCount> sink) {
  return fromPlacementCensus<ContentCount>(
      ref, std::move(sink),
      [storeId = storeId_](const PlacementCensus& census) { return keptByHandFrom(census, storeId); });
}

StreamHandle PlacementRulesNotifier::open(Ref& ref, StreamSink<PlacementRules> sink) {
  return watchPlacementQuery<PlacementRules>(
      ref, {"placement_rules"}, [](DbContext& context) { return placementRulesIn(context); }, std::move(sink),
      false);
}

StreamHandle RuleTreeNotifier::open(Ref& ref, StreamSink<RuleTreePtr> sink) {
  // A raw pointer is enough for the lambda: the handle returned below holds the shared one for as
  // long as the query runs.
  auto* db = ref.watch(databaseProvider).get();
  return watchPlacementQuery<RuleTreePtr>(
      ref, {"placement_rules", "collections"},
      [db](DbContext& context) { return std::make_shared<const sync::RuleTree>(ruleTreeIn(*db, context)); },
      std::move(sink), false);
}

StreamHandle CollectionsInStoreNotifier::open(Ref& ref, StreamSink<CollectionCounts> sink) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return justValue(CollectionCounts{}, sink);
  // Made again from the latest census and rule tree when either changes.
  struct Latest {
    CensusPtr census;
    RuleTreePtr tree;
  };
  // Shared by both listeners, which run after this call has returned and each fill in one half.
  auto latest = std::make_shared<Latest>();
  // Sends nothing until both halves are there. After that a new census is combined with the last
  // rule tree, and the other way round, so a change to one does not wait for the other.
  auto give = [latest, sink, storeId = storeId_, plan = storePlanOf(*stores)] {
    if (latest->census && latest->tree)
      sink.onValue(collectionsInStoreFrom(*latest->census, storeId, *latest->tree, plan));
  };
  ref.listen(
      placementCensusProvider,
      [latest, sink, give](const AsyncValue<CensusPtr>& census) {
        if (!placementValueReady(census, sink)) return;
        latest->census = *census.value();
        give();
      },
      true);
  ref.listen(
      ruleTreeProvider,
      [latest, sink, give](const AsyncValue<RuleTreePtr>& tree) {
        if (!placementValueReady(tree, sink)) return;
        latest->tree = *tree.value();
        give();
      },
      true);
  return nullptr;
}

StreamHandle FilePlacementNotifier::open(Ref& ref, StreamSink<std::optional<FilePlacement>> sink) {
  auto stores = libraryStoresOrNull(ref);
  if (!stores) return justValue(std::optional<FilePlacement>{}, sink);
  auto db = ref.watch(databaseProvider);
  // The placed file is loaded with blocking calls, so each change only marks it for loading; loads run
  // one at a time on a worker and a burst of changes collapses into one load.
  auto loads = std::make_shared<PacedStream<int, std::optional<FilePlacement>>>(
      [db, fileId = fileId_, libraryId = stores->libraryId, plan = storePlanOf(*stores)](int) {
        // Captured by value, since the load runs on another thread and may finish after open has
        // returned.
        return onWorker([db, fileId, libraryId, plan]() -> std::optional<FilePlacement> {
          sync::PlacedFileLoad options;
          options.ids = std::vector<std::string>{fileId};
          // One id was asked for, so this gives the placement of that file, or nullopt when it is
          // deleted or not found.
          for (const auto& file : sync::PlacedFile::load(*db, libraryId, options))
            if (!file.deleted) return filePlacementOf(file, plan, libraryId);
          return std::nullopt;
        });
      },
      sink.onValue, sink.onError);
  // The query computes a constant 0; only its arrival counts, as the signal for `loads` to read
  // the file again.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<int>(
      *db, {"file_stores", "placement_rules", "file_collections", "leaving_copies", "collections"},
      [](DbContext&) { return 0; }, [loads](const int& tick) { loads->add(tick); }, sink.onError));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>,
                                     std::shared_ptr<PacedStream<int, std::optional<FilePlacement>>>>>(
      db, query, loads);
}

const NotifierProvider<LibraryContentsNotifier> libraryContentsProvider("libraryContentsProvider");
const NotifierProvider<PlacementCensusNotifier> placementCensusProvider("placementCensusProvider");
const NotifierProvider<StoreContentsNotifier> storeContentsProvider("storeContentsProvider");
// One notifier per store id, each taking its own count from the same census.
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

// Walks the entries and not the ids, so an id without an entry is left out; with none found the
// text is empty.
std::string keptInNames(const LibraryStores& stores, const StoreIds& ids) {
  std::vector<std::string> names;
  for (const auto& entry : stores.entries)
    if (ids.count(entry.id)) names.push_back(entry.name);
  return joinNames(names);
}

}  // namespace ombrel::stores
