/*
 * Sums a picture's pixels into square cells and turns the sums into smooth per-cell values that
 * can be read back at any pixel. Each grid goes through a fixed order of steps: addRow once for
 * every picture row, then solve or measure once, then loadRow before the per-pixel reads of that
 * row. ToneBase ends up with a gain and an offset per cell, SkyGrid with a soft mask and the sky's
 * own brightness and blueness. Reads blend the nearest cell centres, so cell borders don't show in
 * the drawing.
 */
#include "core_media/src/edit/tone_grids.h"

#include <algorithm>
#include <cmath>

namespace ombrel::media::tone {
namespace {

// The longer side is split into about `target` cells: 4000 x 3000 with target 40 gives cells of
// 100 pixels, 40 x 30 of them. A side shorter than the target would round towards 0, so 1 is the
// floor.
int cellSizeFor(int width, int height, int target) {
  return std::max(1, int(std::lround(double(std::max(width, height)) / target)));
}

// A mean over a window of +-2 cells, along rows then down columns, cut at the edges.
std::vector<double> boxMean(const std::vector<double>& grid, int cols, int rows) {
  std::vector<double> across(grid.size()), out(grid.size());
  // Two passes give the same mean as the full 5 x 5 window, because n depends only on the column
  // here and only on the row below. At a corner the window is cut to 3 x 3 and the sum is divided
  // by what is really there.
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      double sum = 0;
      int n = 0;
      for (int j = std::max(0, k - 2); j <= std::min(cols - 1, k + 2); ++j, ++n)
        sum += grid[size_t(r) * size_t(cols) + size_t(j)];
      across[size_t(r) * size_t(cols) + size_t(k)] = sum / n;
    }
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      double sum = 0;
      int n = 0;
      for (int j = std::max(0, r - 2); j <= std::min(rows - 1, r + 2); ++j, ++n)
        sum += across[size_t(j) * size_t(cols) + size_t(k)];
      out[size_t(r) * size_t(cols) + size_t(k)] = sum / n;
    }
  return out;
}

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// `row` must already hold `cols` values. On the last cell row `upper` and `lower` are the same,
// and t then has no effect.
void blendRows(const std::vector<double>& grid, int cols, int upper, int lower, double t,
               std::vector<double>& row) {
  for (int k = 0; k < cols; ++k) {
    const double top = grid[size_t(upper) * size_t(cols) + size_t(k)];
    row[size_t(k)] = top + (grid[size_t(lower) * size_t(cols) + size_t(k)] - top) * t;
  }
}

}  // namespace

double unitRamp(double v, double lo, double hi) {
  return clamp01((v - lo) / (hi - lo));
}

// With cells of 4 pixels, column 5 has its centre at 5.5, between the cell centres 2 and 6: m is
// 0.875, so it blends cells 0 and 1 with weight 0.875 on cell 1. Columns before the first centre
// or after the last are clamped and take that cell alone.
CellAxis::CellAxis(int pixels, int cellSize, int cells)
    : cell(size_t(pixels)), low(size_t(pixels)), high(size_t(pixels)), weight(size_t(pixels)) {
  for (int x = 0; x < pixels; ++x) {
    const double m = std::clamp((x + 0.5) / cellSize - 0.5, 0.0, double(cells - 1));
    const int left = int(std::floor(m));
    cell[size_t(x)] = x / cellSize;
    low[size_t(x)] = left;
    high[size_t(x)] = std::min(left + 1, cells - 1);
    weight[size_t(x)] = m - left;
  }
}

// Cell counts round up, so 10 pixels in cells of 4 make 3 columns, the last one 2 pixels wide;
// area() gives the divisor that fits such a cut cell.
CellGrid::CellGrid(int w, int h, int cellSize)
    : width(w),
      height(h),
      cell(cellSize),
      cols((w + cellSize - 1) / cellSize),
      rows((h + cellSize - 1) / cellSize),
      columns(w, cellSize, (w + cellSize - 1) / cellSize) {}

double CellGrid::area(int row, int col) const {
  return double(std::min(cell, height - cell * row)) * double(std::min(cell, width - cell * col));
}

// The same rule as CellAxis, worked out when a row is asked for instead of being kept for the
// whole height.
void CellGrid::rowBlend(int y, int& upper, int& lower, double& t) const {
  const double e = std::clamp((y + 0.5) / cell - 0.5, 0.0, double(rows - 1));
  upper = int(std::floor(e));
  lower = std::min(upper + 1, rows - 1);
  t = e - upper;
}

// grid_ is declared first, so the buffers can take their sizes from it. a_ and b_ stay empty until
// solve.
ToneBase::ToneBase(int width, int height, int target, double eps)
    : grid_(width, height, cellSizeFor(width, height, target)),
      eps_(eps),
      sum_(size_t(grid_.cols) * size_t(grid_.rows)),
      sumSq_(sum_.size()),
      rowA_(size_t(grid_.cols)),
      rowB_(size_t(grid_.cols)) {}

// Adding a row twice or leaving one out would skew the means, since solve divides by the cell's
// full pixel area.
void ToneBase::addRow(int y, const double* guides) {
  const size_t rowStart = size_t(y / grid_.cell) * size_t(grid_.cols);
  const int cell = grid_.cell;
  double* const sum = sum_.data() + rowStart;
  double* const sumSq = sumSq_.data() + rowStart;
  // Four whole cells at a time: their sums are apart, so four chains of additions run side by side, and
  // each cell still adds its columns one at a time in order.
  int col = 0;
  for (; (col + 4) * cell <= grid_.width; col += 4) {
    double s[4], q[4];
    for (int i = 0; i < 4; ++i)
      s[i] = sum[col + i], q[i] = sumSq[col + i];
    const double* g = guides + size_t(col) * size_t(cell);
    for (int j = 0; j < cell; ++j)
      for (int i = 0; i < 4; ++i) {
        const double v = g[i * cell + j];
        s[i] += v;
        q[i] += v * v;
      }
    for (int i = 0; i < 4; ++i)
      sum[col + i] = s[i], sumSq[col + i] = q[i];
  }
  // The cells left over: up to three whole ones, and a last one cut at the picture's edge.
  for (; col < grid_.cols; ++col) {
    const int end = std::min(grid_.width, (col + 1) * cell);
    double s = sum[col], q = sumSq[col];
    for (int x = col * cell; x < end; ++x) {
      s += guides[x];
      q += guides[x] * guides[x];
    }
    sum[col] = s;
    sumSq[col] = q;
  }
}

// Each cell gets a line, a * guide + b, that passes through its local mean M. In a flat area the
// variance is 0, so a is 0 and b is M: the result is the plain mean. Across a strong edge with
// variance 0.08 and eps 0.02, a is 0.8, so the base follows the guide and the edge isn't smeared.
void ToneBase::solve() {
  const int cols = grid_.cols;
  const int rows = grid_.rows;
  std::vector<double> m(sum_.size()), q(sum_.size());
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      const size_t i = size_t(r) * size_t(cols) + size_t(k);
      const double area = grid_.area(r, k);
      m[i] = sum_[i] / area;
      q[i] = sumSq_[i] / area;
    }
  const std::vector<double> M = boxMean(m, cols, rows);
  const std::vector<double> Q = boxMean(q, cols, rows);
  std::vector<double> a(sum_.size()), b(sum_.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Rounding can leave this difference slightly below 0 in flat areas; the floor keeps the gain
    // from going negative.
    const double var = std::max(Q[i] - M[i] * M[i], 0.0);
    a[i] = var / (var + eps_);
    b[i] = M[i] * (1 - a[i]);
  }
  a_ = boxMean(a, cols, rows);
  b_ = boxMean(b, cols, rows);
}

// Needs solve first, and replaces the row loaded before: smoothed answers only for the last y
// given here.
void ToneBase::loadRow(int y) {
  int upper = 0, lower = 0;
  double t = 0;
  grid_.rowBlend(y, upper, lower, t);
  blendRows(a_, grid_.cols, upper, lower, t, rowA_);
  blendRows(b_, grid_.cols, upper, lower, t, rowB_);
}

SkyGrid::SkyGrid(int width, int height)
    : grid_(width, height, cellSizeFor(width, height, 32)),
      sumLuma_(size_t(grid_.cols) * size_t(grid_.rows)),
      sumLuma2_(sumLuma_.size()),
      sumBlueRed_(sumLuma_.size()),
      sumGreen_(sumLuma_.size()) {}

// Beside luma and its square (for the variance), two colour sums are kept: blue minus red, and
// green minus the larger of red and blue. The second is above 0 only for pixels where green leads.
void SkyGrid::addRow(int y, const double* lumas, const uint8_t* pixels) {
  const auto& u = unitTable();
  const size_t rowStart = size_t(y / grid_.cell) * size_t(grid_.cols);
  const int cell = grid_.cell;
  // Two whole cells at a time, as the bases do: each sum still takes its cell's columns in order.
  int col = 0;
  for (; (col + 2) * cell <= grid_.width; col += 2) {
    double luma[2], luma2[2], blueRed[2], green[2];
    for (int i = 0; i < 2; ++i) {
      const size_t index = rowStart + size_t(col + i);
      luma[i] = sumLuma_[index], luma2[i] = sumLuma2_[index], blueRed[i] = sumBlueRed_[index],
      green[i] = sumGreen_[index];
    }
    for (int j = 0; j < cell; ++j)
      for (int i = 0; i < 2; ++i) {
        const size_t x = size_t((col + i) * cell + j);
        const uint8_t* pixel = pixels + x * 4;
        luma[i] += lumas[x];
        luma2[i] += lumas[x] * lumas[x];
        blueRed[i] += u[pixel[2]] - u[pixel[0]];
        green[i] += u[pixel[1]] - u[std::max(pixel[0], pixel[2])];
      }
    for (int i = 0; i < 2; ++i) {
      const size_t index = rowStart + size_t(col + i);
      sumLuma_[index] = luma[i], sumLuma2_[index] = luma2[i], sumBlueRed_[index] = blueRed[i],
      sumGreen_[index] = green[i];
    }
  }
  for (; col < grid_.cols; ++col) {
    const size_t index = rowStart + size_t(col);
    const int end = std::min(grid_.width, (col + 1) * cell);
    double luma = sumLuma_[index], luma2 = sumLuma2_[index], blueRed = sumBlueRed_[index],
           green = sumGreen_[index];
    for (int x = col * cell; x < end; ++x) {
      const uint8_t* pixel = pixels + size_t(x) * 4;
      luma += lumas[x];
      luma2 += lumas[x] * lumas[x];
      blueRed += u[pixel[2]] - u[pixel[0]];
      green += u[pixel[1]] - u[std::max(pixel[0], pixel[2])];
    }
    sumLuma_[index] = luma;
    sumLuma2_[index] = luma2;
    sumBlueRed_[index] = blueRed;
    sumGreen_[index] = green;
  }
}

// Scores each cell, grows a mask from the top row, fills what it encloses, then spreads the result
// for soft reading. Either early return leaves found_ false and the read-back grids empty.
void SkyGrid::measure() {
  const int cols = grid_.cols;
  const int rows = grid_.rows;
  const size_t cells = size_t(cols) * size_t(rows);
  std::vector<double> likelihood(cells), luma(cells), blueRed(cells);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      const size_t i = size_t(r) * size_t(cols) + size_t(k);
      const double area = grid_.area(r, k);
      const double f = sumLuma_[i] / area;
      const double var = std::max(sumLuma2_[i] / area - f * f, 0.0);
      const double br = sumBlueRed_[i] / area;
      const double gm = sumGreen_[i] / area;
      // A cell needs to be bright or blue, and also smooth, not warm and not green. With mean luma
      // 0.55, blue minus red 0.02, deviation 0.03 and no green lead: bright is 0.75, blue 0,
      // texture 0, notWarm 0.75, so the likelihood is 0.5625 and the cell passes the 0.5 limit.
      const double bright = clamp01((f - 0.4) / (0.6 - 0.4));
      const double blue = clamp01((br - 0.08) / 0.08) * clamp01((f - 0.15) / 0.15);
      const double tone = std::max(bright, blue);
      const double texture = clamp01((std::sqrt(var) - 0.035) / 0.045);
      const double notWarm = clamp01((br + 0.04) / 0.08);
      const double green = clamp01(gm / 0.05);
      likelihood[i] = tone * (1 - texture) * notWarm * (1 - green);
      luma[i] = f;
      blueRed[i] = br;
    }

  std::vector<uint8_t> sky(cells, 0);
  std::vector<size_t> stack;
  for (int k = 0; k < cols; ++k)
    if (likelihood[size_t(k)] > 0.5) {
      sky[size_t(k)] = 1;
      stack.push_back(size_t(k));
    }
  // At least a quarter of the top row must look like sky: 8 cells of 32.
  if (double(stack.size()) < cols * 0.25) return;

  // Neighbours in the order right, left, below, above.
  const auto flood = [&](std::vector<uint8_t>& mask, auto admits) {
    // Starts from whatever the caller left on the stack and ends with it empty, so both floods can
    // share it. Cells are marked when pushed, so none is pushed twice.
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int r = int(i / size_t(cols));
      const int k = int(i % size_t(cols));
      const int steps[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
      for (const auto& step : steps) {
        const int nr = r + step[0];
        const int nk = k + step[1];
        if (nr < 0 || nr >= rows || nk < 0 || nk >= cols) continue;
        const size_t n = size_t(nr) * size_t(cols) + size_t(nk);
        if (mask[n] || !admits(nr, n)) continue;
        mask[n] = 1;
        stack.push_back(n);
      }
    }
  };
  // Of 24 rows, growth may enter only the first 20, which keeps pale ground near the bottom out.
  const int growRows = int(std::ceil(rows * 0.8));
  flood(sky, [&](int r, size_t n) { return r < growRows && likelihood[n] > 0.5; });

  // What sky encloses (a cloud, a bird) joins it; what reaches the bottom or the sides stays out.
  std::vector<uint8_t> reached(cells, 0);
  const auto seed = [&](size_t i) {
    if (!sky[i] && !reached[i]) {
      reached[i] = 1;
      stack.push_back(i);
    }
  };
  // The top edge isn't seeded, apart from its corners, so a cloud cut off by it still counts as
  // enclosed.
  for (int k = 0; k < cols; ++k)
    seed(size_t(rows - 1) * size_t(cols) + size_t(k));
  for (int r = 0; r < rows; ++r) {
    seed(size_t(r) * size_t(cols));
    seed(size_t(r) * size_t(cols) + size_t(cols - 1));
  }
  flood(reached, [&](int, size_t n) { return !sky[n]; });
  size_t count = 0;
  double lumaSum = 0;
  for (size_t i = 0; i < cells; ++i) {
    if (!reached[i]) sky[i] = 1;
    if (sky[i]) {
      ++count;
      lumaSum += luma[i];
    }
  }
  // A patch under 8% of the cells is dropped. Past this point count is above 0, so the mean below
  // has a divisor.
  if (double(count) < 0.08 * double(cells)) return;
  found_ = true;
  fraction_ = double(count) / double(cells);
  meanLuma_ = lumaSum / double(count);

  gridFrac_.assign(cells, 0);
  gridLuma_.assign(cells, 0);
  gridBlueRed_.assign(cells, 0);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      const size_t i = size_t(r) * size_t(cols) + size_t(k);
      int inWindow = 0, skyCells = 0;
      double skyLuma = 0, skyBlueRed = 0;
      for (int wr = std::max(0, r - 1); wr <= std::min(rows - 1, r + 1); ++wr)
        for (int wk = std::max(0, k - 1); wk <= std::min(cols - 1, k + 1); ++wk) {
          const size_t n = size_t(wr) * size_t(cols) + size_t(wk);
          ++inWindow;
          if (!sky[n]) continue;
          ++skyCells;
          skyLuma += luma[n];
          skyBlueRed += blueRed[n];
        }
      // The share of sky in the 3 x 3 window softens the border: along a straight horizon it falls
      // from 1 to 6/9, 3/9 and 0.
      gridFrac_[i] = double(skyCells) / inWindow;
      if (sky[i]) {
        gridLuma_[i] = luma[i];
        gridBlueRed_[i] = blueRed[i];
      } else if (skyCells > 0) {
        // Cells just outside borrow their sky neighbours' mean; left at 0, they would drag down
        // the reference brightness when a row is blended across the border.
        gridLuma_[i] = skyLuma / skyCells;
        gridBlueRed_[i] = skyBlueRed / skyCells;
      }
    }
  // The row buffers get their size only here, which is why loadRow and weightAt need found().
  rowFrac_.assign(size_t(cols), 0);
  rowLuma_.assign(size_t(cols), 0);
  rowBlueRed_.assign(size_t(cols), 0);
}

void SkyGrid::loadRow(int y) {
  int upper = 0, lower = 0;
  double t = 0;
  grid_.rowBlend(y, upper, lower, t);
  blendRows(gridFrac_, grid_.cols, upper, lower, t, rowFrac_);
  blendRows(gridLuma_, grid_.cols, upper, lower, t, rowLuma_);
  blendRows(gridBlueRed_, grid_.cols, upper, lower, t, rowBlueRed_);
}

double SkyGrid::weightAt(int x, uint8_t red, uint8_t blue, double luma) const {
  const double frac = grid_.at(rowFrac_, x);
  if (frac <= 0) return 0;
  const double L = grid_.at(rowLuma_, x);
  if (L <= 0) return 0;
  const double br = grid_.at(rowBlueRed_, x);
  const auto& u = unitTable();
  // A ramp at 0 or 1 needs no division: the quotient would clamp to the same value.
  const double lo = 0.6 * L, hi = 0.85 * L;
  if (luma - lo <= 0) return 0;
  const double bright = luma - lo >= hi - lo ? 1 : unitRamp(luma, lo, hi);
  const double blueRed = u[blue] - u[red];
  const double blueLo = br - 0.12, blueHi = br - 0.04;
  if (blueRed - blueLo <= 0) return 0;
  const double bluish = blueRed - blueLo >= blueHi - blueLo ? 1 : unitRamp(blueRed, blueLo, blueHi);
  return frac * bright * bluish;
}

lanes::D2 SkyGrid::weightAt(size_t a, size_t b, lanes::D2 red, lanes::D2 blue, lanes::D2 luma) const {
  using lanes::D2;
  const D2 frac = grid_.at(rowFrac_, a, b);
  if (!lanes::any(frac > 0.0)) return D2{0, 0};
  const D2 L = grid_.at(rowLuma_, a, b);
  const D2 br = grid_.at(rowBlueRed_, a, b);
  // Both lanes are computed even if one lies outside the sky. Where L is 0 the division has no
  // usable result, and the mask at the end drops it.
  const D2 lo = 0.6 * L, hi = 0.85 * L;
  const D2 bright = lanes::select(luma - lo >= hi - lo, D2{1, 1}, lanes::clamp01((luma - lo) / (hi - lo)));
  const D2 blueRed = blue - red;
  const D2 blueLo = br - 0.12, blueHi = br - 0.04;
  const D2 bluish = lanes::select(blueRed - blueLo >= blueHi - blueLo, D2{1, 1},
                                  lanes::clamp01((blueRed - blueLo) / (blueHi - blueLo)));
  // Where the pixel version returns early the weight is 0; elsewhere the ramps above are its ramps.
  const lanes::M2 inSky = (frac > 0.0) & (L > 0.0) & (luma - lo > 0.0) & (blueRed - blueLo > 0.0);
  return lanes::select(inSky, frac * bright * bluish, D2{0, 0});
}

void measureToneBases(const uint8_t* rgba, int width, int height, ToneBase* toneBase, ToneBase* clarityBase,
                      SkyGrid* sky) {
  const auto& u = unitTable();
  // A row at a time, one grid after another: each cell still sums its pixels in picture order.
  std::vector<double> lumas(size_t(std::max(width, 0))), guides(toneBase ? lumas.size() : 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgba + size_t(y) * size_t(width) * 4;
    // Lumas are worked out once per row and shared by the three grids.
    for (int x = 0; x < width; ++x)
      lumas[size_t(x)] = lumaOf(row + size_t(x) * 4);
    if (toneBase) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* pixel = row + size_t(x) * 4;
        // The guide is halfway between the largest channel and luma: pure red gives (1 + 0.299) /
        // 2 = 0.6495. Whoever reads the tone base must build its guide the same way, or the solved
        // gains won't fit.
        guides[size_t(x)] = (u[std::max({pixel[0], pixel[1], pixel[2]})] + lumas[size_t(x)]) / 2;
      }
      toneBase->addRow(y, guides.data());
    }
    if (clarityBase) clarityBase->addRow(y, lumas.data());
    if (sky) sky->addRow(y, lumas.data(), row);
  }
}

}  // namespace ombrel::media::tone
