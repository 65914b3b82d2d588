/*
 * Appends located rows to parallel columns, with idEnds marking where each id stops in the shared
 * buffer. Dropped rows take no number, so point numbers can differ from input row numbers.
 */
#include "features/map/clusters/map_points.h"

#include <stdexcept>

#include "core_sync/src/db/library_db.h"

namespace ombrel {

bool MapPoints::add(std::string_view id, double lat, double lon) {
  if (!sync::db::isPlausibleLatLon(lat, lon)) return false;
  // Checked before the first append, so this throw leaves the columns equally long.
  if (idBytes.size() + id.size() > UINT32_MAX) throw std::length_error("too many located files");
  idBytes.append(id);
  idEnds.push_back(static_cast<uint32_t>(idBytes.size()));
  lats.push_back(lat);
  lons.push_back(lon);
  return true;
}

void MapPoints::reserve(size_t rows, size_t bytes) {
  idBytes.reserve(bytes);
  idEnds.reserve(rows);
  lats.reserve(rows);
  lons.reserve(rows);
}

MapPoints MapPoints::fromColumns(const std::vector<std::string>& ids, const std::vector<double>& lats,
                                 const std::vector<double>& lons) {
  MapPoints points;
  // Surplus entries in longer columns are ignored.
  size_t rows = std::min({ids.size(), lats.size(), lons.size()});
  for (size_t i = 0; i < rows; ++i)
    points.add(ids[i], lats[i], lons[i]);
  return points;
}

}  // namespace ombrel
