#pragma once

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"
#include "core/throttled_query/throttled_query.h"
#include "features/map/clusters/cluster_index.h"

namespace ombrel {

// The clusters of the library's located photos: each change of the points is clustered on a worker, one
// build at a time (while it runs only the newest points wait). Points equal to the kept index's reuse it.
class MapClustersFeed {
 public:
  using Index = std::shared_ptr<const ClusterIndex>;
  // `keep`: the map page keeps its index for a return visit; other watchers only reuse it.
  MapClustersFeed(ProviderContainer& container, bool keep, std::function<void(const Index&)> onIndex,
                  std::function<void()> onFailed);
  ~MapClustersFeed();
  MapClustersFeed(const MapClustersFeed&) = delete;
  MapClustersFeed& operator=(const MapClustersFeed&) = delete;

  // Watches the points again (after a failure).
  void watch();

 private:
  using Points = std::shared_ptr<const MapPoints>;
  ProviderContainer& container_;
  bool keep_;
  std::function<void(const Index&)> onIndex_;
  std::function<void()> onFailed_;
  std::unique_ptr<PacedStream<Points, Index>> clusters_;
  StreamHandle points_;
};

}  // namespace ombrel
