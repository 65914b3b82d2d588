#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// The located photos, newest capture first: parallel columns, the ids in one buffer.
struct MapPoints {
  // Keeps the rows whose coordinates are plausible, in order.
  static MapPoints fromColumns(const std::vector<std::string>& ids, const std::vector<double>& lats,
                               const std::vector<double>& lons);

  // Appends a row when its coordinates are plausible; false when it was dropped.
  bool add(std::string_view id, double lat, double lon);
  void reserve(size_t rows, size_t idBytes);

  size_t size() const { return lats.size(); }
  bool empty() const { return lats.empty(); }
  std::string_view id(size_t point) const {
    uint32_t start = point == 0 ? 0 : idEnds[point - 1];
    return std::string_view(idBytes).substr(start, idEnds[point] - start);
  }

  bool operator==(const MapPoints&) const = default;

  std::string idBytes;
  std::vector<uint32_t> idEnds;
  std::vector<double> lats;
  std::vector<double> lons;
};

}  // namespace ombrel
