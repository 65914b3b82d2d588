#pragma once

// Files dragged in from a file manager land in the album under the pointer: each album row or tile that
// takes them marks its area with a spot of its own, so two spots of one album stay apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

struct AlbumDropSpot {
  std::string collectionId;
  std::string title;
  // Made once per spot; never shared, not even by two spots of the same album.
  uint64_t token = 0;

  bool sameSpot(const AlbumDropSpot& other) const {
    return collectionId == other.collectionId && token == other.token;
  }
};

// A spot's area in window coordinates; later areas lie above earlier ones.
struct AlbumDropArea {
  AlbumDropSpot spot;
  double x = 0, y = 0, width = 0, height = 0;
};

// The topmost spot whose area holds the point.
std::optional<AlbumDropSpot> albumDropSpotAt(const std::vector<AlbumDropArea>& areas, double x, double y);

}  // namespace ombrel
