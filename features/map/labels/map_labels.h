#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "features/map/rules/map_camera.h"

namespace ombrel {

class PlaceIndex;

// Town labels chosen once for all zooms: by level, then by population, so that no two collide.
struct MapLabels {
  std::vector<std::string> names;
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<uint8_t> levels;

  size_t length() const { return names.size(); }
  static MapLabels build(const PlaceIndex& index);
  static const std::shared_ptr<const MapLabels>& empty();
};

inline constexpr int kLabelMaxLevel = 12;
inline constexpr int kLabelsPerFrame = 150;

int64_t labelColumnsAt(int level);
int64_t labelRowsAt(int level);
int64_t labelCellOf(int64_t count, double fraction);
// Whether no label occupies the cell of (x, y) at the level or a neighbour of it (wrapping east-west).
bool labelRoomAt(const std::unordered_set<int64_t>& occupied, int level, double x, double y);

// The labels a frame draws: in list order, at most 150, each centred at the screen offset given.
template <typename Draw>
void forEachVisibleLabel(const MapLabels& labels, const MapCamera& camera, MapSize size, Draw&& draw) {
  double world = camera.scale();
  double shown = std::floor(camera.zoom() + 0.000001);
  int drawn = 0;
  for (size_t i = 0; i < labels.length() && drawn < kLabelsPerFrame; ++i) {
    if (labels.levels[i] > shown) break;
    double dx = labels.xs[i] - camera.x();
    dx -= std::floor(dx + 0.5);
    dx *= world;
    double dy = (labels.ys[i] - camera.y()) * world;
    if (dx > size.width / 2 + 80 || dx < -size.width / 2 - 80) continue;
    if (dy > size.height / 2 + 80 || dy < -size.height / 2 - 80) continue;
    draw(i, MapOffset{dx + size.width / 2, dy + size.height / 2});
    ++drawn;
  }
}

// A cluster's count as the map shows it: 999, 1.0k, 10.0k, 10k.
std::string clusterCountText(int64_t count);

}  // namespace ombrel
