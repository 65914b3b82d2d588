#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace ombrel {

// The bytes are not a world outline this build can read ("not a world outline", "varint too long", ...).
class WorldOutlineFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One tile of a detail: its box on the world square and two path sets in tile units (1/65536 of the world's
// width, one pixel at zoom 8) from the box's north-west corner.
struct OutlineTile {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  // Interleaved x, y of every point; ends[k] counts the points up to and including ring k.
  std::vector<float> areas;
  std::vector<int32_t> areaEnds;
  std::vector<float> lines;
  std::vector<int32_t> lineEnds;
};

struct OutlineDetail {
  int level = 0;
  std::vector<OutlineTile> tiles;
};

// The decoded world outline: filled land rings and lines drawn over them, in detail levels by zoom.
struct WorldOutline {
  std::vector<OutlineDetail> details;

  // Decodes an asset's first `detailLimit` details, coarsest first (all unless told), leaving the bytes
  // after them unread; throws WorldOutlineFormatError, or std::out_of_range when the data ends inside a
  // record.
  static WorldOutline parse(std::span<const uint8_t> bytes, size_t detailLimit = SIZE_MAX);

  // The last detail whose level is at most the zoom, else the first; none without details.
  const OutlineDetail* detailFor(double zoom) const;
};

}  // namespace ombrel
