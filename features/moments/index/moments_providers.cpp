/*
 * Feeds the moments screens from the database through a chain of providers. Stamps read from the
 * files table are clustered, and the clusters are named once the place table is there. Album
 * coverage, dismissed keys and the keys saved in this run then decide which named moments are
 * suggested. Heavy steps run on the worker pool, and each stream's handle owns what keeps it
 * going, so dropping the handle ends the stream's hold on it. The last two functions write
 * dismissals, which come back through the query on the kv table.
 */
#include "features/moments/index/moments_providers.h"

#include <chrono>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "features/map/providers/map_providers.h"
#include "features/moments/index/moments_queries.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {

namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;

// Used for the stamps and the coverage; the dismissed keys' query is given no options and keeps
// the defaults.
constexpr auto kMomentsLag = 400ms;
using Stamps = std::shared_ptr<const std::vector<Stamp>>;

template <class R>
ThrottleOptions<R> momentOptions(Ref& ref) {
  ThrottleOptions<R> options;
  options.lag = kMomentsLag;
  options.clock = ref.read(throttleClockProvider);
  if (auto pace = ref.watch(drainPaceProvider)) options.pace = pace.get();
  return options;
}

// Turns a failed place table into no resolver, so moments appear unnamed instead of the whole list
// failing.
std::shared_ptr<const PlaceResolver> placesOrNone(const std::exception_ptr&) {
  return nullptr;
}

}  // namespace

StreamHandle MomentClustersNotifier::open(Ref& ref, StreamSink<SharedMoments> sink) {
  auto db = ref.watch(databaseProvider);
  auto moments = std::make_shared<PacedStream<Stamps, SharedMoments>>(
      [](Stamps stamps) -> QCoro::Task<SharedMoments> {
        // The stamps go with the work, so the last of a million texts is let go of on the pool, not as
        // this frame ends on the UI thread.
        if (stamps->size() >= kClusterWorkerThreshold)
          co_return std::make_shared<const std::vector<Moment>>(
              co_await onWorker([stamps = std::move(stamps)] { return clusterStamps(*stamps); }));
        // A small library is clustered right here, without the hop to a worker.
        co_return std::make_shared<const std::vector<Moment>>(clusterStamps(*stamps));
      },
      sink.onValue, sink.onError);
  // A change to the files table reads the whole list of stamps again; nothing is patched in place.
  // The callback holds the clustering stage by shared pointer, so a late result still has
  // somewhere to go.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<Stamps>(
      *db, {"files"},
      [](DbContext& context) { return std::make_shared<const std::vector<Stamp>>(loadStamps(context)); },
      [moments](const Stamps& stamps) { moments->add(stamps); }, sink.onError, momentOptions<Stamps>(ref)));
  // The query gets the database as a plain reference, which owns nothing, so the handle has to
  // hold the database beside it.
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>,
                                     std::shared_ptr<PacedStream<Stamps, SharedMoments>>>>(db, query,
                                                                                           moments);
}

StreamHandle MomentsNotifier::open(Ref& ref, StreamSink<MomentViews> sink) {
  // The value is not needed; the watch ties this stream to the database provider.
  ref.watch(databaseProvider);
  // Taken once for each opening: the first list may wait for the table, and later ones await the
  // same result.
  auto places = ref.future(placesProvider);
  auto views = std::make_shared<PacedStream<SharedMoments, MomentViews>>(
      [places](SharedMoments moments) -> QCoro::Task<MomentViews> {
        std::shared_ptr<const PlaceResolver> resolver;
        try {
          // Captures live in the lambda object, not in the coroutine's frame. The local copy keeps
          // the future in the frame for as long as the wait lasts.
          auto pending = places;
          resolver = co_await pending;
        } catch (...) {
          // Naming goes on after the handler, not inside it, because C++ allows no co_await in a
          // catch block.
          resolver = placesOrNone(std::current_exception());
        }
        // Naming ten thousand moments takes a fifth of a second: off the UI thread.
        co_return co_await onWorker([moments, resolver] {
          return std::make_shared<const std::vector<MomentView>>(
              momentViews(*moments, resolver.get(), kMomentMinFiles));
        });
      },
      sink.onValue, sink.onError);
  ref.listen(
      momentClustersProvider,
      [views](const AsyncValue<SharedMoments>& moments) {
        // While the clusters load, neither branch runs and nothing is passed on. A null list is
        // held back too, as the naming step dereferences it.
        if (moments.hasData()) {
          if (*moments.value()) views->add(*moments.value());
        } else if (moments.hasError()) {
          views->addError(moments.error());
        }
      },
      true);
  return views;
}

// Both tables are named because coverage also changes when a collection is deleted, without any of
// its file rows changing.
StreamHandle AlbumCoverageNotifier::open(Ref& ref, StreamSink<SharedCoverage> sink) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<SharedCoverage>(
      *db, {"file_collections", "collections"},
      [](DbContext& context) { return std::make_shared<const AlbumCoverage>(loadAlbumCoverage(context)); },
      sink.onValue, sink.onError, momentOptions<SharedCoverage>(ref)));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

StreamHandle DismissedMomentsNotifier::open(Ref& ref, StreamSink<std::set<std::string>> sink) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<std::set<std::string>>(
      *db, {"kv"},
      [](DbContext& context) {
        // The stored list is ordered by age for its size limit. Here membership is enough, so a
        // set will do.
        const auto keys = loadDismissedKeys(context);
        return std::set<std::string>(keys.begin(), keys.end());
      },
      sink.onValue, sink.onError));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// Starts one filtering for the current inputs and returns a handle that stands for the interest in
// its result. It returns no handle while an input is still loading or there are no moments to
// filter.
StreamHandle SuggestionFilterNotifier::open(Ref& ref, StreamSink<MomentViews> sink) {
  const AsyncValue<MomentViews> moments = ref.watch(momentsProvider);
  const AsyncValue<SharedCoverage> coverage = ref.watch(albumCoverageProvider);
  const AsyncValue<std::set<std::string>> dismissed = ref.watch(dismissedMomentsProvider);
  std::set<std::string> keys = ref.watch(savedMomentKeysProvider);
  if (coverage.isLoading() || dismissed.isLoading() || !moments.hasData() || !moments.value() ||
      !*moments.value())
    return nullptr;
  // Dismissed and saved keys have the same effect on the filter, so they go in as one set. If the
  // dismissed keys failed to load, the saved ones still apply.
  if (dismissed.value()) keys.insert(dismissed.value()->begin(), dismissed.value()->end());
  SharedCoverage covered = coverage.value() ? *coverage.value() : nullptr;
  // The handle is the lasting owner of this flag and the coroutine holds it weakly. Once the
  // handle is dropped the flag expires, and a filtering that finishes late delivers nothing.
  auto live = std::make_shared<bool>(true);
  std::weak_ptr<bool> weak = live;
  // The lambda is a temporary that is gone after this statement, while its coroutine may still be
  // suspended. Everything is therefore passed as a parameter, which is kept in the coroutine's
  // frame, and nothing is captured.
  [](MomentViews views, SharedCoverage covered, std::set<std::string> keys, StreamSink<MomentViews> sink,
     std::weak_ptr<bool> live) -> QCoro::Task<> {
    try {
      // A million files' coverage is a million lookups and the kept views are copied: on the pool.
      auto filtered = co_await onWorker([views, covered, keys = std::move(keys)] {
        // Being a const lvalue like *covered, it lets the conditional below bind a reference
        // without copying the coverage.
        static const AlbumCoverage none;
        return std::make_shared<const std::vector<MomentView>>(
            suggestedMoments(*views, covered ? *covered : none, MomentKeys(keys)));
      });
      if (!live.expired()) sink.onValue(filtered);
    } catch (...) {
      // Nobody awaits this task, so an error has to be handed on here or it would go unnoticed.
      if (!live.expired() && sink.onError) sink.onError(std::current_exception());
    }
  }(*moments.value(), std::move(covered), std::move(keys), std::move(sink), weak);
  return live;
}

void SavedMomentKeys::add(const std::string& key) {
  // Works on a copy and sets it as a whole, so the state others hold is not changed under them.
  auto next = state();
  next.insert(key);
  setState(std::move(next));
}

const NotifierProvider<MomentClustersNotifier> momentClustersProvider("momentClustersProvider");
const NotifierProvider<MomentsNotifier> momentsProvider("momentsProvider");
const NotifierProvider<AlbumCoverageNotifier> albumCoverageProvider("albumCoverageProvider");
const NotifierProvider<DismissedMomentsNotifier> dismissedMomentsProvider("dismissedMomentsProvider");
// These keys are stored nowhere else, so the notifier is kept; a rebuilt one would start from an
// empty set.
const NotifierProvider<SavedMomentKeys> savedMomentKeysProvider("savedMomentKeysProvider", Lifetime::keep);
const NotifierProvider<SuggestionFilterNotifier> suggestionFilterProvider("suggestionFilterProvider");

const Provider<AsyncValue<MomentViews>> suggestedMomentsProvider(
    "suggestedMomentsProvider", [](Ref& ref) -> AsyncValue<MomentViews> {
      const AsyncValue<MomentViews> moments = ref.watch(momentsProvider);
      const AsyncValue<SharedCoverage> coverage = ref.watch(albumCoverageProvider);
      const AsyncValue<std::set<std::string>> dismissed = ref.watch(dismissedMomentsProvider);
      // Loading comes first, even before an error in the moments. Without the coverage and keys,
      // moments already dismissed or in an album would show briefly.
      if (coverage.isLoading() || dismissed.isLoading()) return AsyncValue<MomentViews>::loading();
      // Returned as it is, so that a loading or failed state of the moments reaches the caller
      // unchanged.
      if (moments.isLoading() || moments.hasError() || !moments.value() || !*moments.value()) return moments;
      // The newest filtering's list; while a newer one runs, the one before it.
      const AsyncValue<MomentViews> filtered = ref.watch(suggestionFilterProvider);
      if (filtered.hasError()) return filtered;
      if (filtered.value() && *filtered.value()) return AsyncValue<MomentViews>::data(*filtered.value());
      return AsyncValue<MomentViews>::loading();
    });

QCoro::Task<> dismissMomentKey(ProviderContainer& container, std::string key) {
  auto db = container.read(databaseProvider);
  // The container is used before the first suspension and not after it. The worker's closure holds
  // its own database pointer and key, and the inner lambda may refer to them because it runs
  // within the call.
  co_await onWorker([db, key] { db->call([&](DbContext& context) { dismissMoment(context, key); }); });
}

QCoro::Task<> undismissMomentKey(ProviderContainer& container, std::string key) {
  auto db = container.read(databaseProvider);
  co_await onWorker([db, key] { db->call([&](DbContext& context) { undismissMoment(context, key); }); });
}

}  // namespace ombrel
