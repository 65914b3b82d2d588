/*
 * Searches from the last area to the first, so overlaps go to the later one; right and bottom
 * edges lie outside.
 */
#include "features/albums/screens/album_drop_spot.h"

namespace ombrel {

std::optional<AlbumDropSpot> albumDropSpotAt(const std::vector<AlbumDropArea>& areas, double x, double y) {
  for (auto area = areas.rbegin(); area != areas.rend(); ++area)
    if (x >= area->x && y >= area->y && x < area->x + area->width && y < area->y + area->height)
      return area->spot;
  return std::nullopt;
}

}  // namespace ombrel
