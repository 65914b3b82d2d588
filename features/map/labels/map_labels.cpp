/*
 * Decides from which zoom level each place name appears. Places claim grid cells in order of
 * falling population, and a place gets the first level where its population suffices and its
 * surroundings are free there and at all deeper levels. The grid functions use the same world
 * square as the clusters, with x wrapping and y not.
 */
#include "features/map/labels/map_labels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core_base/src/decimal_text.h"
#include "features/places/places/place_index.h"

namespace ombrel {
namespace {

int32_t smallestPopulationAt(int level) {
  if (level <= 3) return 2000000;
  if (level == 4) return 500000;
  if (level == 5) return 150000;
  if (level == 6) return 50000;
  // From level 7 on, any population qualifies.
  return INT32_MIN;
}

// Row-major numbering, which must match the one in labelRoomAt or taken cells would not be found.
int64_t labelCellNumber(int level, double x, double y) {
  int64_t columns = labelColumnsAt(level);
  return labelCellOf(labelRowsAt(level), y) * columns + labelCellOf(columns, x);
}

}  // namespace

int64_t labelColumnsAt(int level) {
  // Rounding up gives cells of at most 110 pixels: level 1 is 512 pixels wide and gets 5 columns.
  return static_cast<int64_t>(std::ceil(std::exp2(level) * 256 / 110));
}
int64_t labelRowsAt(int level) {
  return static_cast<int64_t>(std::ceil(std::exp2(level) * 256 / 26));
}

int64_t labelCellOf(int64_t count, double fraction) {
  // The clamp keeps a fraction of 1 in the last cell.
  return std::clamp(static_cast<int64_t>(std::floor(fraction * static_cast<double>(count))), int64_t{0},
                    count - 1);
}

bool labelRoomAt(const std::unordered_set<int64_t>& occupied, int level, double x, double y) {
  int64_t columns = labelColumnsAt(level), rows = labelRowsAt(level);
  int64_t c = labelCellOf(columns, x), r = labelCellOf(rows, y);
  // Looks at the cell and its eight neighbours, since two labels in adjacent cells could still be
  // close together.
  for (int64_t row = r - 1; row <= r + 1; ++row) {
    if (row < 0 || row >= rows) continue;
    for (int64_t dc = -1; dc <= 1; ++dc) {
      int64_t column = ((c + dc) % columns + columns) % columns;
      if (occupied.contains(row * columns + column)) return false;
    }
  }
  return true;
}

MapLabels MapLabels::build(const PlaceIndex& index) {
  std::vector<int32_t> byPopulation(index.length());
  std::iota(byPopulation.begin(), byPopulation.end(), 0);
  const auto& populations = index.populations();
  // The stable sort keeps index order among equal populations, so the layout is repeatable.
  std::stable_sort(byPopulation.begin(), byPopulation.end(),
                   [&](int32_t a, int32_t b) { return populations[a] > populations[b]; });
  std::vector<std::unordered_set<int64_t>> occupied(kLabelMaxLevel + 1);
  std::vector<std::vector<int32_t>> members(kLabelMaxLevel + 1);
  std::vector<double> xs(index.length()), ys(index.length());
  for (int32_t place : byPopulation) {
    double x = (index.lons()[place] + 180) / 360;
    x -= std::floor(x);
    double y = mercatorY(index.lats()[place]);
    xs[place] = x;
    ys[place] = y;
    for (int level = 1; level <= kLabelMaxLevel; ++level) {
      if (populations[place] < smallestPopulationAt(level)) continue;
      // A label shows at its level and every deeper one: it needs room at all of them, or a bigger town
      // placed deeper (it lost its own spot higher up) would be drawn over it.
      bool room = true;
      for (int deeper = level; deeper <= kLabelMaxLevel && room; ++deeper) {
        room = labelRoomAt(occupied[deeper], deeper, x, y);
      }
      if (!room) continue;
      members[level].push_back(place);
      // Claims the cells at deeper levels too, where the label is still drawn. A place that finds
      // no room at any level gets no label.
      for (int deeper = level; deeper <= kLabelMaxLevel; ++deeper) {
        occupied[deeper].insert(labelCellNumber(deeper, x, y));
      }
      break;
    }
  }
  MapLabels labels;
  // Labels come out by level, and within a level by falling population.
  for (int level = 1; level <= kLabelMaxLevel; ++level) {
    for (int32_t place : members[level]) {
      labels.names.emplace_back(index.name(place));
      labels.xs.push_back(xs[place]);
      labels.ys.push_back(ys[place]);
      labels.levels.push_back(static_cast<uint8_t>(level));
    }
  }
  return labels;
}

const std::shared_ptr<const MapLabels>& MapLabels::empty() {
  // Created on first use and then shared, so the returned reference stays valid until static
  // objects are destroyed.
  static const auto none = std::make_shared<const MapLabels>();
  return none;
}

std::string clusterCountText(int64_t count) {
  if (count < 1000) return std::to_string(count);
  if (count < 10000) return fixedDecimals(static_cast<double>(count) / 1000, 1) + "k";
  // Rounds to whole thousands, halves upwards: 12500 becomes 13k. There is no larger unit, so a
  // million reads 1000k.
  return std::to_string(static_cast<int64_t>(std::round(static_cast<double>(count) / 1000))) + "k";
}

}  // namespace ombrel
