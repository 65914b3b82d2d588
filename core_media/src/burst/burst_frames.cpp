/*
 * Reduces RGBA frames to block statistics and luma pyramids, and finds how a frame is displaced
 * from the reference. A Scan holds linear 8 x 8 block means, from which measureEv and gainFor
 * derive an exposure gain that planesOf can apply while building a pyramid. alignTiles searches
 * two pyramids from coarse to fine and returns a Field of displacements in full-resolution pixels,
 * on nodes 16 pixels apart. fitAffine can replace those with one weighted affine motion, and
 * displacementAt and fieldRow interpolate between the nodes. The pyramid factors, node spacing and
 * cosine weights are repeated in several functions and must stay in agreement.
 */
#include "core_media/src/burst/burst_frames.h"

#include <algorithm>
#include <cmath>

namespace ombrel::media::burst {
namespace {

// Shrink factor of each level relative to the one before. As the base is already half size, the
// levels stand at 1/2, 1/4, 1/16 and 1/64 of the image. alignTiles repeats these factors when it
// scales displacements.
constexpr std::array<int, 3> kLevelFactors{2, 4, 4};

double roundAwayBurst(double v) {
  return std::round(v);
}

// SAD or SSD of a window, or the zero-mean SSD; `Clamped` repeats the frame's edge pixels.
template <bool Clamped>
int64_t windowCost(const Search& s, int dx, int dy, int64_t bound, bool squared) {
  const Plane& ref = *s.reference;
  const Plane& frame = *s.frame;
  int64_t sum = 0;
  for (int y = s.y0; y < s.y1; ++y) {
    const uint8_t* r = ref.pixels.data() + size_t(y) * size_t(ref.width);
    // Without clamping the caller must have checked that the shifted window lies inside the frame.
    const int fy = Clamped ? std::clamp(y + dy, 0, frame.height - 1) : y + dy;
    const uint8_t* f = frame.pixels.data() + size_t(fy) * size_t(frame.width);
    int64_t row = 0;
    for (int x = s.x0; x < s.x1; ++x) {
      const int fx = Clamped ? std::clamp(x + dx, 0, frame.width - 1) : x + dx;
      const int d = int(r[x]) - int(f[fx]);
      row += squared ? d * d : std::abs(d);
    }
    sum += row;
    // Once the bound is reached the sum is only partial, so a caller may conclude no more than
    // that this shift is not better.
    if (sum >= bound) return sum;
  }
  return sum;
}

// The sum of squared differences about their mean, so a constant brightness offset costs nothing.
// Differences 3 and 5 give 34 - 64 / 2 = 2. It clamps to the frame's edges for any shift.
int64_t zeroMeanCost(const Search& s, int dx, int dy) {
  const Plane& ref = *s.reference;
  const Plane& frame = *s.frame;
  int64_t sum = 0, sumSq = 0, n = 0;
  for (int y = s.y0; y < s.y1; ++y) {
    const int fy = std::clamp(y + dy, 0, frame.height - 1);
    for (int x = s.x0; x < s.x1; ++x) {
      const int d = int(ref.at(x, y)) - int(frame.at(std::clamp(x + dx, 0, frame.width - 1), fy));
      sum += d;
      sumSq += d * d;
      ++n;
    }
  }
  return n == 0 ? 0 : sumSq - sum * sum / n;
}

// A correction in pixels of the searched plane, and how firmly the window's texture pins it down.
struct Step {
  double x = 0, y = 0, weight = 0;
};

// One Gauss-Newton step of the window from displacement (u, v), with the reference's gradients.
Step gradientStep(const Search& s, double u, double v) {
  const Plane& ref = *s.reference;
  const Plane& frame = *s.frame;
  // Flooring keeps the fractions in 0 to 1 for negative shifts as well: u = -1.25 gives ex = -2
  // and fx = 0.75.
  const int ex = int(std::floor(u)), ey = int(std::floor(v));
  const double fx = u - ex, fy = v - ey;
  // Keeps the pixels whose reference neighbours exist on both sides for the central gradients, and
  // whose four interpolation samples lie inside the frame. The range may come out empty.
  const int yFirst = std::max({s.y0, 1, -ey}), yEnd = std::min({s.y1, ref.height - 1, frame.height - ey - 1});
  const int xFirst = std::max({s.x0, 1, -ex}), xEnd = std::min({s.x1, ref.width - 1, frame.width - ex - 1});
  double sr = 0, sgx = 0, sgy = 0, sgxr = 0, sgyr = 0, sgxx = 0, sgyy = 0, sgxy = 0, n = 0;
  const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  for (int y = yFirst; y < yEnd; ++y)
    for (int x = xFirst; x < xEnd; ++x) {
      const int X = x + ex, Y = y + ey;
      const double sampled = w00 * frame.at(X, Y) + w10 * frame.at(X + 1, Y) + w01 * frame.at(X, Y + 1) +
                             w11 * frame.at(X + 1, Y + 1);
      const double r = ref.at(x, y) - sampled;
      const double gx = (double(ref.at(x + 1, y)) - ref.at(x - 1, y)) / 2;
      const double gy = (double(ref.at(x, y + 1)) - ref.at(x, y - 1)) / 2;
      sr += r;
      sgx += gx;
      sgy += gy;
      sgxr += gx * r;
      sgyr += gy * r;
      sgxx += gx * gx;
      sgyy += gy * gy;
      sgxy += gx * gy;
      n += 1;
    }
  // Nothing overlaps, so there is no correction and no weight.
  if (n == 0) return {};
  if (s.zeroMean) {
    // Subtracting the products of the means fits a constant brightness offset along with the
    // shift, to match the zero-mean cost.
    sgxr -= sgx * sr / n;
    sgyr -= sgy * sr / n;
    sgxx -= sgx * sgx / n;
    sgyy -= sgy * sgy / n;
    sgxy -= sgx * sgy / n;
  }
  // Adding n raises both mean squared gradients by 1. This damps the step in flat windows, where
  // the equations would otherwise be nearly singular.
  const double sxx = sgxx + n, syy = sgyy + n, sxy = sgxy;
  const double det = sxx * syy - sxy * sxy;
  if (!(det > 0)) return {};
  Step step;
  // Solves the 2 x 2 system directly. The linear model holds only near the start, so the step is
  // limited to half a pixel per axis.
  step.x = std::clamp((syy * sgxr - sxy * sgyr) / det, -0.5, 0.5);
  step.y = std::clamp((sxx * sgyr - sxy * sgxr) / det, -0.5, 0.5);
  const double half = (sxx - syy) / 2;
  // The smaller eigenvalue measures texture in the weakest direction, and the 1 subtracted below
  // undoes the damping. A straight vertical edge with sxx = 5n and syy = n gives lambda = n and
  // weight 0, since it says nothing about vertical motion.
  const double lambda = (sxx + syy) / 2 - std::sqrt(half * half + sxy * sxy);
  step.weight = std::max(lambda, 0.0) / n - 1;
  return step;
}

// Nodes stand every 8 plane pixels, from 0 to at least the plane's far edge: width 64 gives 9 and
// width 65 gives 10. There are at least two per axis, which the interpolation between neighbouring
// nodes relies on.
struct TileGrid {
  int cols, rows;
  TileGrid(const Plane& plane) : cols((plane.width - 1) / 8 + 2), rows((plane.height - 1) / 8 + 2) {}
};

// A window of up to 16 x 16 pixels centred on node (8k, 8j), overlapping its neighbours by half.
// It is cut at the plane's edges but not emptied, because the last node's window starts before the
// final pixel.
Search tileSearch(const Plane& ref, const Plane& frame, bool zeroMean, int k, int j) {
  return Search{&ref,
                &frame,
                zeroMean,
                std::max(8 * k - 8, 0),
                std::max(8 * j - 8, 0),
                std::min(8 * k + 8, ref.width),
                std::min(8 * j + 8, ref.height)};
}

// Level 0: descent on a cache of costs, a parabola through the last 3 x 3 costs, one gradient step.
void refineTile(const Search& s, int startX, int startY, float& outX, float& outY, float& outWeight) {
  // Covers shifts up to 5 from the start: four moves plus the ring around the last centre. Raising
  // the limit on moves needs a larger cache. Costs are not negative, so -1 can mark an empty slot.
  std::array<int64_t, 121> cache;
  cache.fill(-1);
  const auto cost = [&](int dx, int dy) {
    int64_t& slot = cache[size_t((dy - startY + 5) * 11 + (dx - startX + 5))];
    if (slot < 0) slot = tileCost(s, dx, dy, kNoBound, true);
    return slot;
  };
  const double area = double(s.x1 - s.x0) * double(s.y1 - s.y0);
  int X = startX, Y = startY;
  std::array<double, 9> around{};
  for (int moves = 0;; ++moves) {
    int bestX = X, bestY = Y;
    int64_t best = -1;
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox) {
        const int64_t c = cost(X + ox, Y + oy);
        around[size_t((oy + 1) * 3 + ox + 1)] = double(c);
        if (best < 0 || c < best) {
          best = c;
          bestX = X + ox;
          bestY = Y + oy;
        }
      }
    const double centre = around[4];
    // Moves only for a clear gain of 1/32 of the cost plus one per pixel. With centre 6400 and
    // area 256 the best must fall below 5944, so noise in flat tiles does not pull them away.
    // Leaving before X and Y change keeps the nine costs centred on them, as the fit below
    // requires.
    if (moves == 4 || !(double(best) < centre - centre / 32 - area)) break;
    X = bestX;
    Y = bestY;
  }
  const auto c = [&](int dy, int dx) { return around[size_t((dy + 1) * 3 + dx + 1)]; };
  // Least-squares fit of a quadratic to the nine costs. For a pure A * x * x each row's second
  // difference is 2A, so three rows sum to 6A and the division by 6 restores A.
  double axx = 0, ayy = 0, bx = 0, by = 0;
  for (int r = -1; r <= 1; ++r) {
    axx += c(r, -1) + c(r, 1) - 2 * c(r, 0);
    bx += c(r, 1) - c(r, -1);
  }
  for (int q = -1; q <= 1; ++q) {
    ayy += c(-1, q) + c(1, q) - 2 * c(0, q);
    by += c(1, q) - c(-1, q);
  }
  axx /= 6;
  ayy /= 6;
  bx /= 6;
  by /= 6;
  const double axy = (c(-1, -1) - c(-1, 1) - c(1, -1) + c(1, 1)) / 4;
  double px = 0, py = 0;
  const double D = 4 * axx * ayy - axy * axy;
  // Only a surface curving upward in all directions has a minimum to solve for. Otherwise each
  // axis is treated alone, and one without upward curvature stays at the centre.
  if (axx > 0 && ayy > 0 && D > 0) {
    px = (axy * by - 2 * ayy * bx) / D;
    py = (axy * bx - 2 * axx * by) / D;
  } else {
    px = axx > 0 ? -bx / (2 * axx) : 0;
    py = ayy > 0 ? -by / (2 * ayy) : 0;
  }
  px = std::clamp(px, -0.6, 0.6);
  py = std::clamp(py, -0.6, 0.6);
  const double u = X + px, v = Y + py;
  // The parabola supplies a start close enough for the gradient step, which then also yields the
  // tile's weight.
  const Step step = gradientStep(s, u, v);
  // The result stays within one plane pixel of the best whole shift. Doubling converts from the
  // half-size plane to image pixels: 3.5 becomes 7.
  outX = float(2 * std::clamp(u + step.x, X - 1.0, X + 1.0));
  outY = float(2 * std::clamp(v + step.y, Y - 1.0, Y + 1.0));
  outWeight = float(step.weight);
}

}  // namespace

// Decodes 8-bit sRGB to linear 0 to 1. The table is built on first use, so other tables can depend
// on it whatever the initialisation order.
const std::array<float, 256>& linearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      t[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// The same curve scaled to 0 to 65535, which lets the luma and block sums run in exact integers.
const std::array<int32_t, 256>& linear16Table() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    for (size_t i = 0; i < 256; ++i)
      t[i] = int32_t(roundAwayBurst(double(linearTable()[i]) * 65535));
    return t;
  }();
  return table;
}

// The inverse curve, from 16-bit linear to 8-bit sRGB, rounded to the nearest code. An index must
// not exceed 65535.
const std::array<uint8_t, 65536>& encodeTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int i = 0; i < 65536; ++i) {
      const double v = i / 65535.0;
      const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[size_t(i)] = uint8_t(std::clamp(std::floor(e * 255 + 0.5), 0.0, 255.0));
    }
    return t;
  }();
  return table;
}

// Sorts the caller's vector in place. An empty one gives 0, and an even count gives the mean of
// the middle two.
double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Precomputes for each pixel column the node to its left and the raised-cosine weight of the next
// one. Column 24 lies halfway between nodes 1 and 2, so it gets tile 1 and weight 0.5.
Columns::Columns(int width) : tile(size_t(width)), weight(size_t(width)) {
  for (int x = 0; x < width; ++x) {
    tile[size_t(x)] = x / 16;
    weight[size_t(x)] = float(0.5 - 0.5 * std::cos(M_PI * (x % 16) / 16));
  }
}

namespace {

// A pixel's 16-bit linear luma.
inline int64_t linearLuma(const std::array<int32_t, 256>& lin, const uint8_t* p) {
  // The three weights sum to 65536, so white stays exactly 65535 after the shift; 32768 rounds to
  // nearest.
  return (int64_t(lin[p[0]]) * 13933 + int64_t(lin[p[1]]) * 46871 + int64_t(lin[p[2]]) * 4732 + 32768) >> 16;
}

// The linear luma of each 2 x 2 cell, one row of cells at a time: `take(row, lumas)`.
template <class Take>
void halfLumaRows(const uint8_t* rgba, int width, int height, Take take) {
  const auto& lin = linear16Table();
  const int halfWidth = (width + 1) >> 1;
  std::vector<int64_t> cells(static_cast<size_t>(halfWidth));
  std::vector<uint16_t> lumas(static_cast<size_t>(halfWidth));
  for (int y = 0; y < height; ++y) {
    if (y % 2 == 0) std::fill(cells.begin(), cells.end(), 0);
    const uint8_t* p = rgba + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, p += 4)
      cells[size_t(x / 2)] += linearLuma(lin, p);
    // A cell row is complete after its second pixel row, or after the last one when the height is
    // odd.
    if (y % 2 == 1 || y == height - 1) {
      const int down = y % 2 == 1 ? 2 : 1;
      for (int cx = 0; cx < halfWidth; ++cx) {
        // Cells on an odd edge hold fewer pixels. At width 5 the third cell has one column, so n
        // is 2, or 1 in a lone last row.
        const int64_t n = int64_t(std::min(2, width - 2 * cx)) * down;
        lumas[size_t(cx)] = uint16_t((cells[size_t(cx)] + n / 2) / n);
      }
      // The buffer is reused for the next row, so the callback must consume or copy it before
      // returning.
      take(y / 2, lumas.data());
    }
  }
}

}  // namespace

std::vector<uint16_t> halfLumas(const uint8_t* rgba, int width, int height) {
  const size_t halfWidth = size_t((width + 1) >> 1);
  std::vector<uint16_t> half(halfWidth * size_t((height + 1) >> 1));
  halfLumaRows(rgba, width, height, [&](int row, const uint16_t* lumas) {
    std::copy_n(lumas, halfWidth, half.begin() + ptrdiff_t(size_t(row) * halfWidth));
  });
  return half;
}

Scan Scan::of(const uint8_t* rgba, int width, int height) {
  Scan s;
  s.width = width;
  s.height = height;
  // Rounded up so that partial blocks at the right and bottom edges get entries of their own.
  s.blockCols = (width + 7) / 8;
  s.blockRows = (height + 7) / 8;
  s.blocks.resize(size_t(s.blockCols) * size_t(s.blockRows) * 3);
  s.texture.resize(size_t(s.blockCols) * size_t(s.blockRows));
  const auto& lin = linear16Table();
  // One row of block sums at a time.
  std::vector<int64_t> sumR(size_t(s.blockCols)), sumG(sumR.size()), sumB(sumR.size()), sumL(sumR.size()),
      sumLL(sumR.size());
  for (int by = 0; by < s.blockRows; ++by) {
    std::fill(sumR.begin(), sumR.end(), 0);
    std::fill(sumG.begin(), sumG.end(), 0);
    std::fill(sumB.begin(), sumB.end(), 0);
    std::fill(sumL.begin(), sumL.end(), 0);
    std::fill(sumLL.begin(), sumLL.end(), 0);
    const int yEnd = std::min(height, 8 * by + 8);
    for (int y = 8 * by; y < yEnd; ++y) {
      const uint8_t* p = rgba + size_t(y) * size_t(width) * 4;
      for (int x = 0; x < width; ++x, p += 4) {
        const int64_t L = linearLuma(lin, p);
        const size_t b = size_t(x / 8);
        sumR[b] += lin[p[0]];
        sumG[b] += lin[p[1]];
        sumB[b] += lin[p[2]];
        sumL[b] += L;
        sumLL[b] += L * L;
      }
    }
    for (int bx = 0; bx < s.blockCols; ++bx) {
      // Counts the pixels really present: at width 20 the third block is 4 columns wide, so its
      // mean is not darkened by missing ones.
      const double n = double(std::min(8, width - 8 * bx)) * double(yEnd - 8 * by);
      const size_t at = size_t(by) * size_t(s.blockCols) + size_t(bx);
      s.blocks[at * 3] = float(double(sumR[size_t(bx)]) / (n * 65535));
      s.blocks[at * 3 + 1] = float(double(sumG[size_t(bx)]) / (n * 65535));
      s.blocks[at * 3 + 2] = float(double(sumB[size_t(bx)]) / (n * 65535));
      const double mean = double(sumL[size_t(bx)]) / n;
      // Variance as the mean square less the squared mean. The divisor is 65535 squared, which
      // brings it to the scale of luma 0 to 1.
      s.texture[at] = float((double(sumLL[size_t(bx)]) / n - mean * mean) / 4294836225.0);
    }
  }
  return s;
}

// Exposure difference in stops, positive when the frame is brighter: twice the light gives 1. It
// pairs blocks at equal positions without alignment, so both scans need the same block grid, and
// relies on the median to absorb motion. Fewer than 32 usable blocks give 0.
double measureEv(const Scan& reference, const Scan& frame) {
  std::vector<double> ratios;
  const size_t blocks = size_t(reference.blockCols) * size_t(reference.blockRows);
  for (size_t i = 0; i < blocks; ++i) {
    const float* r = reference.blocks.data() + i * 3;
    const float* f = frame.blocks.data() + i * 3;
    const double a = luma709(r[0], r[1], r[2]), b = luma709(f[0], f[1], f[2]);
    if (a > 0.004 && a < 0.9 && b > 0.004 && b < 0.9) ratios.push_back(std::log2(b / a));
  }
  return ratios.size() >= 32 ? median(ratios) : 0;
}

// The factor that brings a frame back to the reference's exposure: 1 stop brighter gives 0.5.
// Differences up to 0.05 stops give exactly 1, which lets callers skip the scaling.
double gainFor(double ev) {
  return ev == 0 || std::abs(ev) <= 0.05 ? 1 : std::pow(2.0, -ev);
}

// Builds the half-size luma plane with gain and clip applied in linear light before encoding, then
// shrinks it level by level. The gain is held as a 16.16 fixed-point number.
Pyramid planesOf(const uint8_t* rgba, int width, int height, double gain, double clip) {
  // Exposures of far-apart frames can ask for any gain; one that would overflow the fixed-point product
  // saturates instead.
  const int64_t g = int64_t(roundAwayBurst(std::clamp(gain * 65536, 0.0, 140737488355328.0)));
  // The clip level also bounds the index into the encoding table, however large the gain. A clip
  // of 0.5 becomes 32768, and brighter cells are flattened to it.
  const int64_t c = std::min<int64_t>(int64_t(roundAwayBurst(std::clamp(clip, 0.0, 1.0) * 65535)), 65535);
  const auto& encode = encodeTable();
  Pyramid pyramid(1);
  Plane& base = pyramid[0];
  base.width = (width + 1) >> 1;
  base.height = (height + 1) >> 1;
  base.pixels.resize(size_t(base.width) * size_t(base.height));
  // The cells' lumas go straight into the base plane; they are never held whole.
  halfLumaRows(rgba, width, height, [&](int row, const uint16_t* lumas) {
    uint8_t* out = base.pixels.data() + size_t(row) * size_t(base.width);
    for (int cx = 0; cx < base.width; ++cx)
      out[cx] = encode[size_t(std::min((g * lumas[cx]) >> 16, c))];
  });
  for (int f : kLevelFactors) {
    const Plane& last = pyramid.back();
    // Stops before a level would fall below 32 pixels on either side. A base 200 wide allows 100
    // but not 25, leaving two levels; a small image keeps just the base.
    if (last.width / f < 32 || last.height / f < 32) break;
    Plane next;
    next.width = (last.width + f - 1) / f;
    next.height = (last.height + f - 1) / f;
    next.pixels.resize(size_t(next.width) * size_t(next.height));
    for (int y = 0; y < next.height; ++y)
      for (int x = 0; x < next.width; ++x) {
        // Edge cells may cover fewer than f * f pixels, so the mean divides by the number actually
        // read, with rounding.
        int64_t sum = 0, n = 0;
        for (int sy = y * f; sy < std::min(last.height, y * f + f); ++sy)
          for (int sx = x * f; sx < std::min(last.width, x * f + f); ++sx, ++n)
            sum += last.at(sx, sy);
        next.pixels[size_t(y) * size_t(next.width) + size_t(x)] = uint8_t((sum + n / 2) / n);
      }
    // Growing the vector can move its planes, so the references last and base must not be used
    // after this.
    pyramid.push_back(std::move(next));
  }
  return pyramid;
}

// Picks the cheapest cost routine that is valid for the shift. In zero-mean mode the bound and the
// squared flag have no effect, and the full cost is returned.
int64_t tileCost(const Search& s, int dx, int dy, int64_t bound, bool squared) {
  if (s.zeroMean) return zeroMeanCost(s, dx, dy);
  const Plane& frame = *s.frame;
  const bool inside =
      s.x0 + dx >= 0 && s.y0 + dy >= 0 && s.x1 + dx <= frame.width && s.y1 + dy <= frame.height;
  return inside ? windowCost<false>(s, dx, dy, bound, squared) : windowCost<true>(s, dx, dy, bound, squared);
}

Field alignTiles(const Pyramid& reference, const Pyramid& frame, bool zeroMean) {
  // Starts at the deepest level present in both pyramids.
  const int coarsest = int(std::min(reference.size(), frame.size())) - 1;
  // Whole-pixel displacements of the level just finished, in that level's own pixels.
  std::vector<int32_t> coarserX, coarserY;
  int coarserCols = 0, coarserRows = 0;
  Field field;
  for (int level = coarsest; level >= 0; --level) {
    const Plane& ref = reference[size_t(level)];
    const Plane& frm = frame[size_t(level)];
    const TileGrid grid(ref);
    std::vector<int32_t> tileX(size_t(grid.cols) * size_t(grid.rows)), tileY(tileX.size());
    if (level == 0) {
      field.cols = grid.cols;
      field.rows = grid.rows;
      field.dx.resize(tileX.size());
      field.dy.resize(tileX.size());
      field.weight.resize(tileX.size());
    }
    // The shrink factor between this level and the coarser one. Nodes are 8 pixels apart at each
    // level, so it scales both node indices and displacements.
    const int f = level == 0 ? 2 : 4;
    for (int j = 0; j < grid.rows; ++j)
      for (int k = 0; k < grid.cols; ++k) {
        const Search s = tileSearch(ref, frm, zeroMean, k, j);
        const int64_t area = int64_t(s.x1 - s.x0) * int64_t(s.y1 - s.y0);
        std::vector<std::pair<int, int>> candidates;
        if (level == coarsest) {
          candidates.push_back({0, 0});
        } else {
          const int t = std::min(k / f, coarserCols - 1), u = std::min(j / f, coarserRows - 1);
          // A node between two coarser ones tries both. With f = 4, node 5 looks at coarser nodes
          // 1 and 2, while node 4 sits exactly on node 1 and needs only that.
          const int t2 = k % f != 0 ? std::min(t + 1, coarserCols - 1) : t;
          const int u2 = j % f != 0 ? std::min(u + 1, coarserRows - 1) : u;
          for (auto [ct, cu] : {std::pair{t, u}, std::pair{t2, u}, std::pair{t, u2}, std::pair{t2, u2}}) {
            const size_t at = size_t(cu) * size_t(coarserCols) + size_t(ct);
            const std::pair<int, int> c{coarserX[at] * f, coarserY[at] * f};
            // Neighbours often agree, and skipping repeats saves a whole window cost each time.
            if (std::find(candidates.begin(), candidates.end(), c) == candidates.end())
              candidates.push_back(c);
          }
        }
        const size_t at = size_t(j) * size_t(grid.cols) + size_t(k);
        if (level > 0) {
          std::pair<int, int> best = candidates.front();
          int64_t bestCost = tileCost(s, best.first, best.second, kNoBound, false);
          for (size_t i = 1; i < candidates.size(); ++i) {
            const int64_t c = tileCost(s, candidates[i].first, candidates[i].second, kNoBound, false);
            if (c < bestCost) {
              bestCost = c;
              best = candidates[i];
            }
          }
          // The coarsest level has no prediction, so it searches wider. With all four levels, 4
          // pixels there span 256 image pixels.
          const int radius = level == coarsest ? 4 : 2;
          const std::pair<int, int> centre = best;
          // A neighbour must beat the best candidate by 1/32 plus half a unit per pixel: cost 3200
          // over 256 pixels requires less than 2972. This holds flat tiles to their prediction.
          // After one is accepted, later ones need only beat its cost.
          int64_t bound = bestCost - (bestCost >> 5) - (area >> 1);
          for (int oy = -radius; oy <= radius; ++oy)
            for (int ox = -radius; ox <= radius; ++ox) {
              if (ox == 0 && oy == 0) continue;
              const int64_t c = tileCost(s, centre.first + ox, centre.second + oy, bound, false);
              if (c < bound) {
                bound = c;
                best = {centre.first + ox, centre.second + oy};
              }
            }
          tileX[at] = best.first;
          tileY[at] = best.second;
        } else {
          std::pair<int, int> start = candidates.front();
          // A single candidate needs no cost here. Several are compared by squared differences,
          // the measure refineTile goes on to use.
          if (candidates.size() >= 2) {
            int64_t bestCost = tileCost(s, start.first, start.second, kNoBound, true);
            for (size_t i = 1; i < candidates.size(); ++i) {
              const int64_t c = tileCost(s, candidates[i].first, candidates[i].second, kNoBound, true);
              if (c < bestCost) {
                bestCost = c;
                start = candidates[i];
              }
            }
          }
          refineTile(s, start.first, start.second, field.dx[at], field.dy[at], field.weight[at]);
        }
      }
    coarserX = std::move(tileX);
    coarserY = std::move(tileY);
    coarserCols = grid.cols;
    coarserRows = grid.rows;
  }
  return field;
}

// Fits one affine motion to all tiles by repeated weighted least squares, reducing the pull of
// tiles that disagree, then overwrites the displacements with it. Weights are left as they were.
void fitAffine(Field& field) {
  const size_t tiles = field.dx.size();
  // Centres the tile coordinates and scales the longer axis to -1 to 1, which keeps the normal
  // matrix well conditioned.
  const double c = (field.cols - 1) / 2.0, d = (field.rows - 1) / 2.0, e = std::max(c, d);
  std::vector<double> xs(tiles), ys(tiles), working(tiles);
  for (int row = 0; row < field.rows; ++row)
    for (int col = 0; col < field.cols; ++col) {
      const size_t at = size_t(row) * size_t(field.cols) + size_t(col);
      xs[at] = (col - c) / e;
      ys[at] = (row - d) / e;
      working[at] = field.weight[at];
    }
  std::array<double, 3> a{}, b{};
  for (int i = 1; i <= 12; ++i) {
    double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    std::array<double, 3> rx{}, ry{};
    for (size_t t = 0; t < tiles; ++t) {
      const double w = working[t];
      if (!(w > 0)) continue;
      s += w;
      sx += w * xs[t];
      sy += w * ys[t];
      sxx += w * xs[t] * xs[t];
      sxy += w * xs[t] * ys[t];
      syy += w * ys[t] * ys[t];
      rx[0] += w * field.dx[t];
      rx[1] += w * xs[t] * field.dx[t];
      rx[2] += w * ys[t] * field.dx[t];
      ry[0] += w * field.dy[t];
      ry[1] += w * xs[t] * field.dy[t];
      ry[2] += w * ys[t] * field.dy[t];
    }
    // Cramer's rule on the shared normal matrix of 1, x, y.
    const double m[3][3] = {{s, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
    const auto det3 = [](const double q[3][3]) {
      return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
             q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
             q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double det = det3(m);
    // Too few weighted tiles, or tiles all on one line, cannot fix an affine motion. The field has
    // not been written yet, so the individual displacements survive.
    if (det == 0 || std::abs(det) < 1e-12 || !std::isfinite(det)) return;
    for (int k = 0; k < 3; ++k) {
      double mx[3][3], my[3][3];
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) {
          mx[r][q] = q == k ? rx[size_t(r)] : m[r][q];
          my[r][q] = q == k ? ry[size_t(r)] : m[r][q];
        }
      a[size_t(k)] = det3(mx) / det;
      b[size_t(k)] = det3(my) / det;
    }
    // The tolerance shrinks from 8 pixels in the first round to 1 from the eighth on, so early
    // rounds admit many tiles and later ones settle on the majority.
    const double K = std::max(8.0 / i, 1.0);
    for (size_t t = 0; t < tiles; ++t) {
      const double resX = field.dx[t] - (a[0] + a[1] * xs[t] + a[2] * ys[t]);
      const double resY = field.dy[t] - (b[0] + b[1] * xs[t] + b[2] * ys[t]);
      // A residual of 8 pixels halves the weight when K is 8 and cuts it to 1/65 when K is 1.
      // Starting again from the tile's own weight lets a tile rejected early come back.
      working[t] = field.weight[t] / ((resX * resX + resY * resY) / (K * K) + 1);
    }
  }
  for (size_t t = 0; t < tiles; ++t) {
    field.dx[t] = float(a[0] + a[1] * xs[t] + a[2] * ys[t]);
    field.dy[t] = float(b[0] + b[1] * xs[t] + b[2] * ys[t]);
  }
}

// Displacement at an image position, blended from the four surrounding nodes. Positions outside
// the grid take the value at its edge.
std::pair<double, double> displacementAt(const Field& field, double x, double y) {
  const double a = std::clamp(x / 16, 0.0, double(field.cols - 1));
  // At the last node this picks the pair before it, with fraction 1, so node i + 1 exists.
  const int i = std::min(int(std::floor(a)), field.cols - 2);
  // The raised cosine has zero slope at the nodes, so the motion has no kinks there. At x = 20 the
  // fraction 0.25 becomes about 0.15.
  const double sx = 0.5 - 0.5 * std::cos(M_PI * (a - i));
  const double b = std::clamp(y / 16, 0.0, double(field.rows - 1));
  const int j = std::min(int(std::floor(b)), field.rows - 2);
  const double sy = 0.5 - 0.5 * std::cos(M_PI * (b - j));
  const auto blend = [&](const std::vector<float>& v) {
    const auto at = [&](int col, int row) {
      return double(v[size_t(row) * size_t(field.cols) + size_t(col)]);
    };
    const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * sx;
    const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
  };
  return {blend(field.dx), blend(field.dy)};
}

// Does the vertical half of displacementAt once for pixel row y, leaving one value per node
// column. Blending those with the weights in Columns gives the same surface without a cosine per
// pixel. The row y must not be negative.
void fieldRow(const Field& field, int y, std::vector<double>& dxRow, std::vector<double>& dyRow) {
  int j = y / 16;
  double w = 0.5 - 0.5 * std::cos(M_PI * (y % 16) / 16);
  // At or below the last node row, that row is used whole, matching the clamp in displacementAt.
  if (j >= field.rows - 1) {
    j = field.rows - 2;
    w = 1;
  }
  dxRow.resize(size_t(field.cols));
  dyRow.resize(size_t(field.cols));
  for (int c = 0; c < field.cols; ++c) {
    const size_t top = size_t(j) * size_t(field.cols) + size_t(c), bottom = top + size_t(field.cols);
    dxRow[size_t(c)] = field.dx[top] + (double(field.dx[bottom]) - field.dx[top]) * w;
    dyRow[size_t(c)] = field.dy[top] + (double(field.dy[bottom]) - field.dy[top]) * w;
  }
}

}  // namespace ombrel::media::burst
