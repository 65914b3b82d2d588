#pragma once

// The albums as the screens watch them: the live album rows, the tree, the chosen order, recent picks and
// the statistics, summaries and chosen covers of every collection. Queries follow their tables.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/album_sort.h"
#include "features/albums/data/album_span.h"
#include "features/albums/data/album_stats.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel {

using CollectionRows = std::shared_ptr<const std::vector<sync::db::CollectionRow>>;
using CollectionTreePtr = std::shared_ptr<const sync::CollectionTree>;
using CollectionStatsMap = std::shared_ptr<const std::map<std::string, CollectionStats>>;
using AlbumSummaries = std::shared_ptr<const std::map<std::string, AlbumSummary>>;
using ChosenCovers = std::shared_ptr<const std::map<std::string, std::string>>;
using OptionalCollection = std::optional<sync::db::CollectionRow>;
using WatchedAlbumIds = std::shared_ptr<const std::set<std::string>>;

// The library's devices, oldest first, and each one by its id.
struct DevicesById {
  std::vector<sync::db::DeviceRow> rows;
  std::map<std::string, size_t> indexOf;
  const sync::db::DeviceRow* find(const std::string& id) const {
    auto found = indexOf.find(id);
    return found == indexOf.end() ? nullptr : &rows[found->second];
  }
};
using DevicesByIdPtr = std::shared_ptr<const DevicesById>;

// Every collection row read once, deleted ones included: the live albums and the tree are both made from
// it on the database thread, so the table is not read twice for them.
struct CollectionsRead {
  CollectionRows live;
  CollectionTreePtr tree;
};
using CollectionsReadPtr = std::shared_ptr<const CollectionsRead>;

class CollectionsReadNotifier : public StreamNotifier<CollectionsReadPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CollectionsReadPtr> sink) override;
};

class AllCollectionsNotifier : public StreamNotifier<CollectionRows> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CollectionRows> sink) override;
};
class CollectionTreeNotifier : public StreamNotifier<CollectionTreePtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CollectionTreePtr> sink) override;
};
class CollectionStatsNotifier : public StreamNotifier<CollectionStatsMap> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<CollectionStatsMap> sink) override;
};
class CollectionSummariesNotifier : public StreamNotifier<AlbumSummaries> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<AlbumSummaries> sink) override;
};
class ChosenCoversNotifier : public StreamNotifier<ChosenCovers> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<ChosenCovers> sink) override;
  bool sameValue(const ChosenCovers& a, const ChosenCovers& b) const override { return a && b && *a == *b; }
};

// One collection of any kind, deleted or not; nothing when the index has no such row.
class CollectionNotifier : public StreamNotifier<OptionalCollection> {
 public:
  explicit CollectionNotifier(std::string id) : id_(std::move(id)) {}

 protected:
  StreamHandle open(Ref& ref, StreamSink<OptionalCollection> sink) override;

 private:
  std::string id_;
};
class DevicesByIdNotifier : public StreamNotifier<DevicesByIdPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<DevicesByIdPtr> sink) override;
};
// The albums that standing watched photo folders fill; re-read 400 ms after the kv table changes and
// afresh when the folders change (none while they are unknown).
class WatchedAlbumIdsNotifier : public StreamNotifier<WatchedAlbumIds> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<WatchedAlbumIds> sink) override;
  bool sameValue(const WatchedAlbumIds& a, const WatchedAlbumIds& b) const override {
    return a && b && *a == *b;
  }
};

// The chosen order; kept for the life of the application, not stored.
class AlbumSortNotifier : public Notifier<AlbumSort> {
 public:
  AlbumSort build(Ref&) override { return AlbumSort::name; }
  void set(AlbumSort sort) { setState(sort); }
};

// The albums picked last, newest first, at most five; in memory only.
class RecentAlbumPicks : public Notifier<std::vector<std::string>> {
 public:
  std::vector<std::string> build(Ref&) override { return {}; }
  void remember(const std::string& id);
};

extern const NotifierProvider<CollectionsReadNotifier> collectionsReadProvider;
// Live albums and device folders ("album", "source"), in table order.
extern const NotifierProvider<AllCollectionsNotifier> allCollectionsProvider;
// Built from every collection row, deleted ones included.
extern const NotifierProvider<CollectionTreeNotifier> collectionTreeProvider;
extern const NotifierProvider<AlbumSortNotifier> albumSortProvider;
extern const NotifierProviderFamily<CollectionNotifier, std::string> collectionProvider;
extern const NotifierProvider<DevicesByIdNotifier> devicesByIdProvider;
extern const NotifierProvider<WatchedAlbumIdsNotifier> watchedAlbumIdsProvider;
extern const NotifierProvider<RecentAlbumPicks> recentAlbumPicksProvider;
// Throttled: 400 ms lag, cost factor 40, and at once after the person's edits.
extern const NotifierProvider<CollectionStatsNotifier> collectionStatsProvider;
extern const NotifierProvider<CollectionSummariesNotifier> collectionSummariesProvider;
// Also held back to the upload drain's pace; a value passes on only when the map changed.
extern const NotifierProvider<ChosenCoversNotifier> chosenCoversProvider;

// The albums in the chosen order; the list's loading and error pass through. Only the newest and most
// items orders watch the statistics and the tree (missing statistics count as none).
extern const Provider<AsyncValue<CollectionRows>> sortedCollectionsProvider;
// The titles of an album's ancestors joined with " / "; nothing while loading or for a top-level album.
extern const ProviderFamily<std::optional<std::string>, std::string> collectionPathProvider;
// An album's summary (the empty one when it has no visible member); loading and error pass through.
extern const ProviderFamily<AsyncValue<AlbumSummary>, std::string> albumSummaryProvider;
// Visible members of the album and all its sub-albums; 0 while the summaries load.
extern const ProviderFamily<int64_t, std::string> albumTotalCountProvider;
// The file shown as the album's cover, breadth first through its sub-albums; nothing when none.
extern const ProviderFamily<std::optional<std::string>, std::string> albumDisplayCoverProvider;
// The dates an album's photos span, or its sub-albums' when it has none of its own; nothing while loading.
extern const ProviderFamily<std::optional<AlbumSpan>, std::string> albumSpanProvider;

}  // namespace ombrel
