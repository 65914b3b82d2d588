/*
 * Turns the library's tables into live values for the album screens. The stream notifiers hand a
 * compute function and the tables it reads to watchIndex, which runs it as a throttled query; the
 * album list and the tree instead follow one shared read of the collections table. The derived
 * providers at the end run no queries: they combine the latest values of those streams and pass
 * them to plain functions for sorting, paths, counts, covers and spans. Since streams load
 * independently, each derived provider has to decide what to show while a part is absent.
 */
#include "features/albums/data/album_providers.h"

#include <chrono>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/db/view_queries.h"
#include "features/albums/data/album_cover.h"
#include "features/albums/data/album_stats_queries.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/data/recent_album_picks.h"
#include "features/albums/data/watched_album_ids.h"
#include "features/folder_import/control/import_controller.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {

namespace {

using namespace std::chrono_literals;

// Runs `compute` as a throttled query over `tables` and returns the handle that keeps it going.
// The handle is a pair whose order matters: members are destroyed last to first, so the query is
// released before this hold on the database. The compute functions below capture a bare database
// pointer and rely on that.
template <class R>
StreamHandle watchIndex(Ref& ref, sync::db::TableSet tables, std::function<R(sync::db::DbContext&)> compute,
                        StreamSink<R> sink, ThrottleOptions<R> options = {}) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// One set of options for both whole-library statistics queries, so that counts and summaries
// follow changes at the same rhythm.
template <class R>
ThrottleOptions<R> statsOptions(Ref& ref) {
  ThrottleOptions<R> options;
  options.costFactor = 40;
  options.lag = 400ms;
  options.edits = ref.watch(userEditsProvider).get();
  return options;
}

// A live album or device folder: of kind "album" or "source", not deleted, with a creation stamp.
bool isLiveAlbum(const sync::db::CollectionRow& row) {
  return (row.kind() == "album" || row.kind() == "source") && !row.deletedHlc() && !row.createdHlc().empty();
}

}  // namespace

// The only query behind both the live list and the tree. One result carries the two, so they come
// from the same state of the table.
StreamHandle CollectionsReadNotifier::open(Ref& ref, StreamSink<CollectionsReadPtr> sink) {
  auto db = ref.watch(databaseProvider);
  // A bare pointer is enough for the compute function, because the handle returned by watchIndex
  // shares ownership of the database. The other open methods here do the same.
  sync::db::LibraryDb* index = db.get();
  return watchIndex<CollectionsReadPtr>(
      ref, {"collections"},
      [index](sync::db::DbContext& context) -> CollectionsReadPtr {
        // The constant 1 is true for every row, deleted ones too; it stands in for a real
        // condition so that the ORDER BY can follow it. Ordering by rowid gives a stable table
        // order.
        auto rows = context.selectRows(index->collections(), sync::db::Condition{"1 ORDER BY rowid", {}});
        auto read = std::make_shared<CollectionsRead>();
        // The tree has to be built before the loop below, which moves the live rows out of `rows`;
        // built afterwards it would read moved-from rows.
        read->tree = std::make_shared<const sync::CollectionTree>(rows);
        std::vector<sync::db::CollectionRow> live;
        live.reserve(rows.size());
        // Moves rather than copies, since `rows` is not needed again. Rows that fail the test stay
        // behind and reach the tree only.
        for (auto& row : rows)
          if (isLiveAlbum(row)) live.push_back(std::move(row));
        read->live = std::make_shared<const std::vector<sync::db::CollectionRow>>(std::move(live));
        return read;
      },
      std::move(sink));
}

namespace {

// A part of the one read, its loading and errors passed on as they come.
template <class T, class Part>
void followRead(Ref& ref, StreamSink<T> sink, Part part) {
  ref.listen(
      collectionsReadProvider,
      [sink = std::move(sink), part](const AsyncValue<CollectionsReadPtr>& read) {
        if (read.hasError()) {
          if (sink.onError) sink.onError(read.error());
        } else if (read.hasData() && *read.value()) {
          sink.onValue(part(**read.value()));
        }
      },
      true);
}

}  // namespace

// Hands on the shared pointer, not a copy of the rows. The handle is null because this notifier
// has no query of its own to keep alive; the shared read has it.
StreamHandle AllCollectionsNotifier::open(Ref& ref, StreamSink<CollectionRows> sink) {
  followRead(ref, std::move(sink), [](const CollectionsRead& read) { return read.live; });
  return nullptr;
}

StreamHandle CollectionTreeNotifier::open(Ref& ref, StreamSink<CollectionTreePtr> sink) {
  followRead(ref, std::move(sink), [](const CollectionsRead& read) { return read.tree; });
  return nullptr;
}

// Measures every collection in one query, so a screen full of albums does not start one query per
// album. Single albums are looked up in the resulting map.
StreamHandle CollectionStatsNotifier::open(Ref& ref, StreamSink<CollectionStatsMap> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  return watchIndex<CollectionStatsMap>(
      ref, kAlbumStatsTables,
      [index](sync::db::DbContext& context) -> CollectionStatsMap {
        return std::make_shared<const std::map<std::string, CollectionStats>>(
            collectionStatsIn(context, *index));
      },
      std::move(sink), statsOptions<CollectionStatsMap>(ref));
}

StreamHandle CollectionSummariesNotifier::open(Ref& ref, StreamSink<AlbumSummaries> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  return watchIndex<AlbumSummaries>(
      ref, kAlbumStatsTables,
      [index](sync::db::DbContext& context) -> AlbumSummaries {
        return std::make_shared<const std::map<std::string, AlbumSummary>>(
            collectionSummariesIn(context, *index));
      },
      std::move(sink), statsOptions<AlbumSummaries>(ref));
}

// Sets its own options instead of statsOptions: it takes the drain's pace and leaves the cost
// factor at its default. The notifier's sameValue compares map contents, so a rerun that finds the
// same covers does not count as a change.
StreamHandle ChosenCoversNotifier::open(Ref& ref, StreamSink<ChosenCovers> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  ThrottleOptions<ChosenCovers> options;
  options.lag = 400ms;
  options.pace = ref.watch(drainPaceProvider).get();
  options.edits = ref.watch(userEditsProvider).get();
  return watchIndex<ChosenCovers>(
      ref, sync::db::kChosenCoverTables,
      [index](sync::db::DbContext& context) -> ChosenCovers {
        return std::make_shared<const std::map<std::string, std::string>>(chosenCoversIn(context, *index));
      },
      std::move(sink), options);
}

// Looks up one row by id without the live test, so callers must check for deletion themselves. The
// query names the whole collections table, so a change to another row can also cause a rerun.
StreamHandle CollectionNotifier::open(Ref& ref, StreamSink<OptionalCollection> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  return watchIndex<OptionalCollection>(
      ref, {"collections"},
      [index, id = id_](sync::db::DbContext& context) -> OptionalCollection {
        auto rows = context.selectRows(index->collections(), sync::db::Condition{"\"id\" = ?", {id}});
        if (rows.empty()) return std::nullopt;
        return rows.front();
      },
      std::move(sink));
}

StreamHandle DevicesByIdNotifier::open(Ref& ref, StreamSink<DevicesByIdPtr> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  return watchIndex<DevicesByIdPtr>(
      ref, {"devices"},
      [index](sync::db::DbContext& context) -> DevicesByIdPtr {
        auto devices = std::make_shared<DevicesById>();
        for (const auto& row : context.select("SELECT * FROM \"devices\" ORDER BY \"created_ms\" ASC")) {
          devices->rows.push_back(index->devices().map(row));
          // Stores a position, not a pointer, because the vector may move its rows as it grows.
          // The index is taken after the push: the third device makes the size 3 and gets index 2.
          devices->indexOf.emplace(devices->rows.back().id(), devices->rows.size() - 1);
        }
        return devices;
      },
      std::move(sink));
}

// Depends on two sources: tables, which the query follows, and the folder list, which is not a
// table and needs its own listener. Without a folders object the list is empty and nothing is
// listened to.
StreamHandle WatchedAlbumIdsNotifier::open(Ref& ref, StreamSink<WatchedAlbumIds> sink) {
  auto db = ref.watch(databaseProvider);
  auto folders = ref.watch(folder_import::watchedFoldersProvider);
  ThrottleOptions<WatchedAlbumIds> options;
  options.lag = 400ms;
  auto query = watchIndex<WatchedAlbumIds>(
      // Collections too: a row naming an album that arrives later counts once it does.
      ref, {"kv", "collections"},
      [list = folders ? folders->list() : folder_import::WatchedFolders::Folders{}](
          sync::db::DbContext& context) -> WatchedAlbumIds {
        return std::make_shared<const std::set<std::string>>(watchedAlbumIdsIn(context, list));
      },
      std::move(sink), options);
  // A changed folder list starts a fresh run with the new list.
  ProviderContainer* container = &ref.container();
  auto listening = folders ? folders->listen([container](const folder_import::WatchedFolders::Folders&) {
    container->invalidate(watchedAlbumIdsProvider);
  })
                           : nullptr;
  // Both parts must live as long as the stream. The listener is the second member and so is
  // released first.
  return std::make_shared<std::pair<StreamHandle, std::shared_ptr<void>>>(query, listening);
}

// Builds a new list from the current one and sets it as the state, rather than changing the list
// in place.
void RecentAlbumPicks::remember(const std::string& id) {
  setState(rememberAlbumPick(state(), id));
}

const NotifierProvider<CollectionsReadNotifier> collectionsReadProvider("collectionsReadProvider");
const NotifierProvider<AllCollectionsNotifier> allCollectionsProvider("allCollectionsProvider");
const NotifierProvider<CollectionTreeNotifier> collectionTreeProvider("collectionTreeProvider");
const NotifierProviderFamily<CollectionNotifier, std::string> collectionProvider(
    "collectionProvider", [](const std::string& id) { return std::make_unique<CollectionNotifier>(id); });
const NotifierProvider<DevicesByIdNotifier> devicesByIdProvider("devicesByIdProvider");
const NotifierProvider<WatchedAlbumIdsNotifier> watchedAlbumIdsProvider("watchedAlbumIdsProvider");
// The sort order and the recent picks are kept because their state exists only in memory; the
// other notifiers can be rebuilt from their sources.
const NotifierProvider<AlbumSortNotifier> albumSortProvider("albumSortProvider", Lifetime::keep);
const NotifierProvider<RecentAlbumPicks> recentAlbumPicksProvider("recentAlbumPicksProvider", Lifetime::keep);
const NotifierProvider<CollectionStatsNotifier> collectionStatsProvider("collectionStatsProvider");
const NotifierProvider<CollectionSummariesNotifier> collectionSummariesProvider(
    "collectionSummariesProvider");
const NotifierProvider<ChosenCoversNotifier> chosenCoversProvider("chosenCoversProvider");

const Provider<AsyncValue<CollectionRows>> sortedCollectionsProvider(
    "sortedCollectionsProvider", [](Ref& ref) -> AsyncValue<CollectionRows> {
      const AsyncValue<CollectionRows> all = ref.watch(allCollectionsProvider);
      const AlbumSort sort = ref.watch(albumSortProvider);
      // Covers loading, an error and a null list alike, and returns the list's own state
      // unchanged.
      if (!all.hasData() || !*all.value()) return all;
      std::map<std::string, CollectionStats> stats;
      CollectionTreePtr tree;
      // Watching only inside this branch keeps a list sorted by name from being sorted again
      // whenever statistics change. In the other orders, statistics that have not loaded give
      // every album equal totals, so the list appears by name first and reorders once they arrive.
      if (sort != AlbumSort::name) {
        const auto& watchedStats = ref.watch(collectionStatsProvider);
        if (watchedStats.hasData() && *watchedStats.value()) stats = **watchedStats.value();
        const auto& watchedTree = ref.watch(collectionTreeProvider);
        if (watchedTree.hasData()) tree = *watchedTree.value();
      }
      return AsyncValue<CollectionRows>::data(std::make_shared<const std::vector<sync::db::CollectionRow>>(
          sortCollections(**all.value(), sort, stats, tree.get())));
    });

const ProviderFamily<std::optional<std::string>, std::string> collectionPathProvider(
    "collectionPathProvider", [](Ref& ref, const std::string& id) -> std::optional<std::string> {
      const auto& tree = ref.watch(collectionTreeProvider);
      const auto& all = ref.watch(allCollectionsProvider);
      if (!tree.hasData() || !all.hasData() || !*tree.value() || !*all.value()) return std::nullopt;
      // Holds live albums only, while the tree is built from deleted rows as well, so an id known
      // to the tree may have no entry here.
      std::map<std::string, sync::db::CollectionRow> byId;
      for (const auto& row : **all.value())
        byId.emplace(row.id(), row);
      return collectionPath(**tree.value(), byId, id);
    });

// Keeps "not known yet" apart from "empty": before the map loads the result is loading, and once
// it has loaded an absent id gives a default summary.
const ProviderFamily<AsyncValue<AlbumSummary>, std::string> albumSummaryProvider(
    "albumSummaryProvider", [](Ref& ref, const std::string& id) -> AsyncValue<AlbumSummary> {
      const auto& summaries = ref.watch(collectionSummariesProvider);
      if (summaries.hasError()) return AsyncValue<AlbumSummary>::failure(summaries.error());
      if (!summaries.hasData() || !*summaries.value()) return AsyncValue<AlbumSummary>::loading();
      auto found = (*summaries.value())->find(id);
      return AsyncValue<AlbumSummary>::data(found == (*summaries.value())->end() ? AlbumSummary{}
                                                                                 : found->second);
    });

const ProviderFamily<int64_t, std::string> albumTotalCountProvider(
    "albumTotalCountProvider", [](Ref& ref, const std::string& id) -> int64_t {
      const auto& summaries = ref.watch(collectionSummariesProvider);
      const auto& tree = ref.watch(collectionTreeProvider);
      // A null map yields 0 and a null tree yields the album's own count. An album with 3 photos
      // and a sub-album with 4 can therefore show 3 until the tree loads, then 7.
      const AlbumSummaries map = summaries.hasData() ? *summaries.value() : nullptr;
      const CollectionTreePtr loaded = tree.hasData() ? *tree.value() : nullptr;
      return albumTotalCount(id, map.get(), loaded.get());
    });

const ProviderFamily<std::optional<std::string>, std::string> albumDisplayCoverProvider(
    "albumDisplayCoverProvider", [](Ref& ref, const std::string& id) -> std::optional<std::string> {
      const auto& chosen = ref.watch(chosenCoversProvider);
      const auto& summaries = ref.watch(collectionSummariesProvider);
      const auto& tree = ref.watch(collectionTreeProvider);
      // Static empty maps let both arms of the conditionals below be lvalues of the same type, so
      // the references bind without copying. A temporary empty map there would force a copy of the
      // loaded map on every build.
      static const std::map<std::string, std::string> noCovers;
      static const std::map<std::string, AlbumSummary> noSummaries;
      const auto& covers = chosen.hasData() && *chosen.value() ? **chosen.value() : noCovers;
      const auto& counts = summaries.hasData() && *summaries.value() ? **summaries.value() : noSummaries;
      const CollectionTreePtr loaded = tree.hasData() ? *tree.value() : nullptr;
      return albumDisplayCover(id, covers, counts, loaded.get());
    });

// Statistics are required, but the tree is not: while it is absent the span is worked out with a
// null tree, and again once the tree arrives.
const ProviderFamily<std::optional<AlbumSpan>, std::string> albumSpanProvider(
    "albumSpanProvider", [](Ref& ref, const std::string& id) -> std::optional<AlbumSpan> {
      const auto& stats = ref.watch(collectionStatsProvider);
      const auto& tree = ref.watch(collectionTreeProvider);
      if (!stats.hasData() || !*stats.value()) return std::nullopt;
      const CollectionTreePtr loaded = tree.hasData() ? *tree.value() : nullptr;
      return albumSpan(id, **stats.value(), loaded.get());
    });

}  // namespace ombrel
