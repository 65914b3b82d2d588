/*
 * Decodes the outline's bytes into details, tiles and point lists, and picks the detail for a
 * zoom. parse checks the six header bytes, then one OutlineReader walks the rest from front to
 * back; its position is all that moves, so records must be read in exactly the order they were
 * written. Tile, ring and point counts are checked against the bytes left before memory is
 * reserved for them.
 */
#include "features/map/outline/world_outline.h"

#include <algorithm>
#include <cstring>

#include "features/map/rules/map_camera.h"

namespace ombrel {
namespace {

// mapLandPath scales back by the same 1/65536, so the two must change together.
constexpr double kTileUnits = 65536;

// Holds a view of the bytes, not a copy, so they must outlive the reader. pos_ never passes the
// end, or the subtraction in left() would wrap round.
class OutlineReader {
 public:
  explicit OutlineReader(std::span<const uint8_t> bytes, size_t pos) : bytes_(bytes), pos_(pos) {}

  size_t left() const { return bytes_.size() - pos_; }

  uint8_t byte() {
    if (pos_ >= bytes_.size()) throw std::out_of_range("world outline ends inside a record");
    return bytes_[pos_++];
  }

  // Seven bits per byte, lowest first, with the high bit meaning more follow: 0xAC 0x02 is 44 + 2
  // * 128 = 300.
  uint64_t varint() {
    uint64_t value = 0;
    int shift = 0;
    while (true) {
      uint8_t b = byte();
      value |= static_cast<uint64_t>(b & 127) << shift;
      if (b < 128) return value;
      shift += 7;
      // Shifts 0 to 35 allow six bytes, so a value stays below 2^42 and converts exactly to double
      // and int64_t.
      if (shift > 35) throw WorldOutlineFormatError("varint too long");
    }
  }

  // A count of records that each take at least `least` bytes: more than the bytes left can hold means the
  // data is cut, whatever the count claims, and nothing is sized from it.
  size_t count(size_t least) {
    uint64_t n = varint();
    if (n > left() / least) throw std::out_of_range("world outline ends inside a record");
    return static_cast<size_t>(n);
  }

  // y grows southward, so the north edge gives y0 and the south edge y1. Areas come before lines
  // in the data.
  OutlineTile tile() {
    double west = static_cast<double>(varint());
    double south = static_cast<double>(varint());
    double east = static_cast<double>(varint());
    double north = static_cast<double>(varint());
    OutlineTile t;
    t.x0 = west / 360;
    t.x1 = east / 360;
    t.y0 = mercatorY(north - 90);
    t.y1 = mercatorY(south - 90);
    pathSet(t.x0, t.y0, t.areas, t.areaEnds);
    pathSet(t.x0, t.y0, t.lines, t.lineEnds);
    return t;
  }

  void pathSet(double x0, double y0, std::vector<float>& coordinates, std::vector<int32_t>& ends) {
    // Even an empty ring takes one byte, its own point count.
    size_t rings = count(1);
    ends.resize(rings);
    int32_t points = 0;
    for (size_t k = 0; k < rings; ++k) {
      // A point is two varints of at least one byte each.
      size_t p = count(2);
      coordinates.reserve(coordinates.size() + 2 * p);
      // Sums of differences in hundredths of a degree, reset per ring, so a ring's first pair is
      // its absolute position.
      int64_t lon = 0, lat = 0;
      for (size_t i = 0; i < p; ++i) {
        lon += zigzag(varint());
        lat += zigzag(varint());
        // The tile's corner is subtracted in double; narrowing to float first would spend the
        // float's few digits on the world position.
        double x = ((static_cast<double>(lon) / 100 + 180) / 360 - x0) * kTileUnits;
        double y = (mercatorY(static_cast<double>(lat) / 100) - y0) * kTileUnits;
        coordinates.push_back(static_cast<float>(x));
        coordinates.push_back(static_cast<float>(y));
      }
      points += static_cast<int32_t>(p);
      ends[k] = points;
    }
  }

 private:
  static int64_t zigzag(uint64_t v) {
    // Odd codes are negative: 3 gives -2 and 4 gives 2, the reverse of appendOutlineZigzag.
    return (v & 1) ? -static_cast<int64_t>((v + 1) / 2) : static_cast<int64_t>(v / 2);
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
};

}  // namespace

WorldOutline WorldOutline::parse(std::span<const uint8_t> bytes, size_t detailLimit) {
  // The size is tested first, so the comparison and the reads of bytes 4 and 5 stay in range.
  if (bytes.size() < 6 || std::memcmp(bytes.data(), "ZVWO", 4) != 0) {
    throw WorldOutlineFormatError("not a world outline");
  }
  if (bytes[4] != 1) throw WorldOutlineFormatError("unsupported world outline version");
  WorldOutline outline;
  OutlineReader reader(bytes, 6);
  const size_t detailCount = std::min<size_t>(bytes[5], detailLimit);
  for (size_t d = 0; d < detailCount; ++d) {
    OutlineDetail detail;
    detail.level = reader.byte();
    // A tile takes six bytes at least: its four edges and two empty path sets.
    size_t tiles = reader.count(6);
    detail.tiles.reserve(tiles);
    for (size_t t = 0; t < tiles; ++t)
      detail.tiles.push_back(reader.tile());
    outline.details.push_back(std::move(detail));
  }
  return outline;
}

// Relies on details being ordered from coarse to fine, as the last match wins. The pointer leads
// into details and holds only while that list is unchanged.
const OutlineDetail* WorldOutline::detailFor(double zoom) const {
  if (details.empty()) return nullptr;
  const OutlineDetail* chosen = nullptr;
  for (const auto& detail : details) {
    if (detail.level <= zoom) chosen = &detail;
  }
  return chosen ? chosen : &details.front();
}

}  // namespace ombrel
