#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_media/src/edit/double_lanes.h"

// Coarse grids of square cells over a picture that tell tone drawing what one pixel cannot: the smooth
// local brightness around it, and where the sky is. One pass fills them; rows read them back interpolated.
// Everything is in doubles so that every machine draws the same bytes.
namespace ombrel::media::tone {

using std::size_t;

// 768 entries: 0.299 i/255, then 0.587 i/255, then 0.114 i/255. Made by the compiler, read without a call.
inline constexpr std::array<double, 768> kLumaTable = [] {
  std::array<double, 768> t{};
  for (int i = 0; i < 256; ++i) {
    t[size_t(i)] = 0.299 * i / 255;
    t[size_t(256 + i)] = 0.587 * i / 255;
    t[size_t(512 + i)] = 0.114 * i / 255;
  }
  return t;
}();
// 256 entries: i/255.
inline constexpr std::array<double, 256> kUnitTable = [] {
  std::array<double, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[size_t(i)] = i / 255.0;
  return t;
}();
inline const std::array<double, 768>& lumaTable() {
  return kLumaTable;
}
inline const std::array<double, 256>& unitTable() {
  return kUnitTable;
}

inline double lumaOf(const uint8_t* pixel) {
  return kLumaTable[pixel[0]] + kLumaTable[256 + pixel[1]] + kLumaTable[512 + pixel[2]];
}

// (v - lo) / (hi - lo) clamped to 0..1.
double unitRamp(double v, double lo, double hi);

// Which cells a pixel column or row blends, from the cell centres.
struct CellAxis {
  std::vector<int32_t> cell, low, high;
  std::vector<double> weight;
  CellAxis(int pixels, int cellSize, int cells);
};

// A cell grid's size and its pixel-to-cell lookups.
struct CellGrid {
  int width = 0;
  int height = 0;
  int cell = 1;
  int cols = 0;
  int rows = 0;
  CellAxis columns;
  CellGrid(int width, int height, int cellSize);
  // Pixels the cell really covers (the last row and column may be narrower).
  double area(int row, int col) const;
  // Row y's two cell rows and the weight of the lower one.
  void rowBlend(int y, int& upper, int& lower, double& t) const;
  // Blends a cell-row buffer at pixel column x.
  double at(const std::vector<double>& row, int x) const {
    const double left = row[size_t(columns.low[size_t(x)])];
    return left + (row[size_t(columns.high[size_t(x)])] - left) * columns.weight[size_t(x)];
  }
  // The same at columns a and b at once.
  lanes::D2 at(const std::vector<double>& row, size_t a, size_t b) const {
    const lanes::D2 left = {row[size_t(columns.low[a])], row[size_t(columns.low[b])]};
    const lanes::D2 right = {row[size_t(columns.high[a])], row[size_t(columns.high[b])]};
    return left + (right - left) * lanes::D2{columns.weight[a], columns.weight[b]};
  }
};

// An edge-preserving local mean: a guided filter with the picture's own guide, solved on cells.
class ToneBase {
 public:
  ToneBase(int width, int height, int target, double eps);
  // Adds row y's guide values, one per column, in column order.
  void addRow(int y, const double* guides);
  void solve();
  void loadRow(int y);
  // The smoothed value at column x of the loaded row for guide value g.
  double smoothed(int x, double g) const { return grid_.at(rowA_, x) * g + grid_.at(rowB_, x); }
  // The same at columns a and b at once.
  lanes::D2 smoothed(size_t a, size_t b, lanes::D2 g) const {
    return grid_.at(rowA_, a, b) * g + grid_.at(rowB_, a, b);
  }
  int cell() const { return grid_.cell; }
  // After solve: the gain and offset per cell, row-major.
  const std::vector<double>& gain() const { return a_; }
  const std::vector<double>& offset() const { return b_; }

 private:
  CellGrid grid_;
  double eps_;
  std::vector<double> sum_, sumSq_, a_, b_, rowA_, rowB_;
};

// A sky mask grown from the top edge.
class SkyGrid {
 public:
  SkyGrid(int width, int height);
  // Adds row y: its lumas and its RGBA pixels.
  void addRow(int y, const double* lumas, const uint8_t* pixels);
  void measure();
  bool found() const { return found_; }
  double fraction() const { return fraction_; }
  double meanLuma() const { return meanLuma_; }
  int cell() const { return grid_.cell; }
  // Only when found.
  void loadRow(int y);
  // The sky weight 0..1 of the pixel at column x of the loaded row.
  double weightAt(int x, uint8_t red, uint8_t blue, double luma) const;
  // The same at columns a and b at once, for the two pixels' red and blue bytes and lumas.
  lanes::D2 weightAt(size_t a, size_t b, lanes::D2 red, lanes::D2 blue, lanes::D2 luma) const;

 private:
  CellGrid grid_;
  std::vector<double> sumLuma_, sumLuma2_, sumBlueRed_, sumGreen_;
  std::vector<double> gridFrac_, gridLuma_, gridBlueRed_, rowFrac_, rowLuma_, rowBlueRed_;
  bool found_ = false;
  double fraction_ = 0;
  double meanLuma_ = 0;
};

// One pass that adds every pixel of a straight RGBA picture to the grids given (each may be null).
void measureToneBases(const uint8_t* rgba, int width, int height, ToneBase* toneBase, ToneBase* clarityBase,
                      SkyGrid* sky);

}  // namespace ombrel::media::tone
