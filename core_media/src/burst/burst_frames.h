#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core_base/src/bytes.h"

// The merge's view of one burst frame: colour tables, the block and half-size analysis of a frame, its
// alignment pyramid and the displacement field that aligns it to the reference.
namespace ombrel::media::burst {

// One input frame; the pixels are read, never written. `exposure` is log2(time x ISO / f-number^2).
struct MergeFrame {
  ByteView rgba;
  int64_t width = 0;
  int64_t height = 0;
  std::optional<double> exposure;
};

// sRGB byte to linear light, its 16-bit form, and 16-bit linear back to an sRGB byte.
const std::array<float, 256>& linearTable();
const std::array<int32_t, 256>& linear16Table();
const std::array<uint8_t, 65536>& encodeTable();

inline double luma709(double r, double g, double b) {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Middle value of a list (mean of the two middle ones for an even count); reorders it.
double median(std::vector<double>& values);

struct Scan {
  int width = 0, height = 0;
  int blockCols = 0, blockRows = 0;
  std::vector<float> blocks;   // mean linear R, G, B of each 8 x 8 block
  std::vector<float> texture;  // variance of each block's 16-bit luma / 65535^2

  static Scan of(const uint8_t* rgba, int width, int height);
  const float* block(int bx, int by) const {
    return blocks.data() + (size_t(by) * size_t(blockCols) + size_t(bx)) * 3;
  }
};

struct Plane {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
using Pyramid = std::vector<Plane>;

// Displacements (full-size pixels, reference to frame) and confidences of tiles 16 pixels apart.
struct Field {
  int cols = 0, rows = 0;
  std::vector<float> dx, dy, weight;
};

struct Search {
  const Plane* reference = nullptr;
  const Plane* frame = nullptr;
  bool zeroMean = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Per pixel column: its tile and raised-cosine weight towards the next tile.
struct Columns {
  std::vector<int32_t> tile;
  std::vector<float> weight;
  explicit Columns(int width);
};

inline constexpr int64_t kNoBound = int64_t(1) << 60;

// A displacement as a whole number of pixels; one far beyond any frame is held at a million, so that it
// converts and still lands outside.
inline int wholeShift(double v) {
  return int(std::round(std::clamp(v, -1e6, 1e6)));
}

double measureEv(const Scan& reference, const Scan& frame);
double gainFor(double ev);
// The linear luma of each 2 x 2 cell, 0..65535.
std::vector<uint16_t> halfLumas(const uint8_t* rgba, int width, int height);
// The alignment planes of a frame's cell lumas, gained and clipped.
Pyramid planesOf(const uint8_t* rgba, int width, int height, double gain, double clip = 1);
int64_t tileCost(const Search& search, int dx, int dy, int64_t bound, bool squared);
Field alignTiles(const Pyramid& reference, const Pyramid& frame, bool zeroMean);
void fitAffine(Field& field);
// The raised-cosine blend of the tiles around a full-size position.
std::pair<double, double> displacementAt(const Field& field, double x, double y);

// One pixel row's tile displacements, blended down from the tile rows around it.
void fieldRow(const Field& field, int y, std::vector<double>& dxRow, std::vector<double>& dyRow);
inline void displacementAcross(const std::vector<double>& dxRow, const std::vector<double>& dyRow,
                               const Columns& columns, int x, double& dx, double& dy) {
  const size_t t = size_t(columns.tile[size_t(x)]);
  const double w = columns.weight[size_t(x)];
  dx = dxRow[t] + (dxRow[t + 1] - dxRow[t]) * w;
  dy = dyRow[t] + (dyRow[t + 1] - dyRow[t]) * w;
}

}  // namespace ombrel::media::burst
