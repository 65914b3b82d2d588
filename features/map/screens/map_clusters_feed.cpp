/*
 * Feeds a map page with cluster indexes: the repository's point lists go into a paced stream,
 * which clusters each on a worker and hands the result to onIndex_. With keep_ set, the feed also
 * counts as an open page in the shared index cache and stores its results there. Failures of the
 * stream or of the subscription arrive at onFailed_.
 */
#include "features/map/screens/map_clusters_feed.h"

#include "core/async/worker.h"
#include "features/map/providers/map_index_cache.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"

namespace ombrel {

MapClustersFeed::MapClustersFeed(ProviderContainer& container, bool keep,
                                 std::function<void(const Index&)> onIndex, std::function<void()> onFailed)
    : container_(container), keep_(keep), onIndex_(std::move(onIndex)), onFailed_(std::move(onFailed)) {
  // Counted as open before watching starts, so the kept index cannot expire while this feed uses
  // it.
  if (keep_) MapIndexCache::shared().pageOpened();
  watch();
}

MapClustersFeed::~MapClustersFeed() {
  // The subscription goes before the stream, because its callbacks hold a raw pointer to it;
  // watch() resets them in the same order.
  points_.reset();
  clusters_.reset();
  if (keep_) MapIndexCache::shared().pageClosed();
}

void MapClustersFeed::watch() {
  points_.reset();
  clusters_ = std::make_unique<PacedStream<Points, Index>>(
      [](Points points) -> QCoro::Task<Index> {
        // The kept index serves points equal to its own; comparing them is far cheaper than clustering.
        auto kept = MapIndexCache::shared().last();
        auto work = onWorker([points, kept]() -> Index {
          // Returning the kept pointer itself also spares a second copy of an equal index.
          if (kept && kept->points() == *points) return kept;
          return std::make_shared<const ClusterIndex>(ClusterIndex::build(points));
        });
        co_return co_await std::move(work);
      },
      [this](const Index& index) {
        if (keep_) MapIndexCache::shared().keep(index);
        onIndex_(index);
      },
      [this](std::exception_ptr) { onFailed_(); });
  try {
    auto repository = container_.read(timelineRepositoryProvider);
    if (!repository) return;
    auto* paced = clusters_.get();
    points_ = repository->watchMapPoints({[paced](const Points& points) {
                                            if (points) paced->add(points);
                                          },
                                          [paced](std::exception_ptr failure) { paced->addError(failure); }});
  } catch (...) {
    onFailed_();
  }
}

}  // namespace ombrel
