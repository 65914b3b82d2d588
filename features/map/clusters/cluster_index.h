#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "features/map/clusters/map_points.h"
#include "features/map/rules/map_camera.h"

namespace ombrel {

inline constexpr int kClusterBuckets = 4096;
inline constexpr int kClusterMaxZoom = 16;

// The clusters of one zoom as flat columns, stored by x bucket.
struct ClusterLevel {
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<int32_t> counts;
  // The smallest point number under the cluster: its most recent photo.
  std::vector<int32_t> firsts;
  // Members of cluster i: children[childStarts[i] .. childStarts[i + 1]) of the finer level.
  std::vector<int32_t> childStarts;
  std::vector<int32_t> children;
  const ClusterLevel* finer = nullptr;
  // The cluster's position in the coarser level; filled when that level is built.
  std::vector<int32_t> parents;
  const ClusterLevel* coarser = nullptr;
  std::vector<int32_t> bucketStarts;
  int zoom = kClusterMaxZoom;

  size_t size() const { return xs.size(); }

  // Calls visit(i) for each cluster inside the box, in storage order.
  template <typename Visit>
  void query(double xFrom, double xTo, double yFrom, double yTo, Visit&& visit) const;
};

// Clusters of the located photos for every whole zoom 0..16; neighbouring zooms may share a level.
class ClusterIndex {
 public:
  static ClusterIndex build(std::shared_ptr<const MapPoints> points);

  const ClusterLevel& levelFor(double zoom) const;
  const ClusterLevel& level(int zoom) const { return *levels_[static_cast<size_t>(zoom)]; }
  std::vector<int32_t> pointsOf(const ClusterLevel& level, int32_t cluster) const;
  const MapPoints& points() const { return *points_; }
  const std::optional<MapBounds>& bounds() const { return bounds_; }

 private:
  std::shared_ptr<const MapPoints> points_;
  std::vector<std::unique_ptr<ClusterLevel>> owned_;
  std::array<const ClusterLevel*, kClusterMaxZoom + 1> levels_{};
  std::optional<MapBounds> bounds_;
};

int clusterBucketOf(double x);

struct MapDot {
  double x = 0;
  double y = 0;
  bool operator==(const MapDot&) const = default;
};

// The positions of the level's `limit` clusters with the most photos, most first; ties keep storage order.
std::vector<MapDot> largestClusters(const ClusterLevel& level, size_t limit);

// The narrowest box around the points, beginning east of the widest empty stretch of longitudes.
std::optional<MapBounds> mapBoundsOf(const std::vector<double>& xs, const std::vector<double>& ys);

template <typename Visit>
void ClusterLevel::query(double xFrom, double xTo, double yFrom, double yTo, Visit&& visit) const {
  if (xs.empty() || xTo < 0 || xFrom > 1) return;
  int32_t from = bucketStarts[static_cast<size_t>(clusterBucketOf(xFrom > 0 ? xFrom : 0))];
  double right = xTo < 1 ? xTo : 1;
  int upper = static_cast<int>(right * kClusterBuckets) + 1;
  int32_t to = bucketStarts[static_cast<size_t>(upper < kClusterBuckets ? upper : kClusterBuckets)];
  for (int32_t i = from; i < to; ++i) {
    double y = ys[static_cast<size_t>(i)], x = xs[static_cast<size_t>(i)];
    if (y >= yFrom && y <= yTo && x >= xFrom && x <= xTo) visit(i);
  }
}

}  // namespace ombrel
