#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "features/map/clusters/cluster_index.h"

namespace ombrel {

// The clusters of the last map page, kept two minutes after it closed so that coming back does not
// cluster again; the app lock and signing out drop them at once.
class MapIndexCache {
 public:
  static MapIndexCache& shared();
  explicit MapIndexCache(std::function<int64_t()> nowMs = {});

  // The kept index, none once it expired or was dropped.
  std::shared_ptr<const ClusterIndex> last();
  // The index of these points when it is the kept one's, else none.
  std::shared_ptr<const ClusterIndex> builtFor(const MapPoints& points);
  void keep(std::shared_ptr<const ClusterIndex> index);
  void pageOpened();
  void pageClosed();
  void clear();

  static constexpr int64_t kKeptMs = 120'000;

 private:
  std::function<int64_t()> nowMs_;
  std::shared_ptr<const ClusterIndex> index_;
  int openPages_ = 0;
  int64_t closedAtMs_ = -1;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace ombrel
