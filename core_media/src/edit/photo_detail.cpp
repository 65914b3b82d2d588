/*
 * Removes noise from and sharpens RGBA pixels in place, judging the noise from the picture itself.
 * Colour is cleaned on a coarse grid of cells and luma at full size, both by splitting the plane
 * into wavelet levels and shrinking detail that does not stand out from the noise measured at its
 * level and brightness. Luma may then be sharpened under the same kind of gate. The large luma
 * filters run in horizontal bands to bound memory, measuring over all bands before applying to
 * any. Planes and grids are computed from the untouched pixels first; only then does each finished
 * luma row overwrite its pixels together with the corrected colour.
 */
#include "core_media/src/edit/photo_detail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core_media/src/edit/tone_rendering.h"

namespace ombrel::media {
namespace {

using Plane = std::vector<float>;
using Profile = std::array<double, 8>;
using Table = std::array<float, 256>;

// These are 0.299 / 0.587 and 0.114 / 0.587, from solving lumaOfBytes for green. They must change
// along with its weights, or the composed pixel no longer has the intended luma.
constexpr double kGreenFromRed = 0.5093696763202726;
constexpr double kGreenFromBlue = 0.19420783645655879;

// Mirrored without repeating the edge, then clamped.
inline int mirrored(int i, int n) {
  // With n = 10, -2 reads 2 and 11 reads 7. The clamp covers a reach longer than the row itself,
  // where one reflection is not enough.
  if (i < 0) i = -i;
  if (i > n - 1) i = 2 * (n - 1) - i;
  return std::clamp(i, 0, n - 1);
}

int levelCount(int limit, double x) {
  // The result is at least 1, since log2 of anything above 2 rounds to 1 or more. With a limit of
  // 4, x = 16 gives 4 levels and x = 4 gives 2.
  if (x <= 2) return 1;
  return std::min(limit, int(std::round(std::log2(x))));
}

// One undecimated wavelet level: the 1 4 6 4 1 kernel at taps 0, +-step, +-2 step, rows then columns.
void atrousLevel(const Plane& src, Plane& dst, int w, int h, int step) {
  // The weights add up to 16, so flat areas pass through unchanged. Rows are filtered into a plane
  // of their own because the column pass needs unmodified neighbours above and below.
  Plane across(src.size());
  for (int y = 0; y < h; ++y) {
    const float* row = src.data() + size_t(y) * size_t(w);
    float* out = across.data() + size_t(y) * size_t(w);
    // Only the ends of a row reach past it and need mirroring.
    const int inner = std::min(2 * step, w), outer = std::max(w - 2 * step, inner);
    const auto mirroredAt = [&](int x) {
      const double sum = double(row[mirrored(x - 2 * step, w)]) + 4.0 * row[mirrored(x - step, w)] +
                         6.0 * row[x] + 4.0 * row[mirrored(x + step, w)] +
                         double(row[mirrored(x + 2 * step, w)]);
      out[x] = float(sum / 16);
    };
    for (int x = 0; x < inner; ++x)
      mirroredAt(x);
    for (int x = inner; x < outer; ++x) {
      const double sum = double(row[x - 2 * step]) + 4.0 * row[x - step] + 6.0 * row[x] +
                         4.0 * row[x + step] + double(row[x + 2 * step]);
      out[x] = float(sum / 16);
    }
    for (int x = outer; x < w; ++x)
      mirroredAt(x);
  }
  dst.resize(src.size());
  for (int y = 0; y < h; ++y) {
    const float* r0 = across.data() + size_t(mirrored(y - 2 * step, h)) * size_t(w);
    const float* r1 = across.data() + size_t(mirrored(y - step, h)) * size_t(w);
    const float* r2 = across.data() + size_t(y) * size_t(w);
    const float* r3 = across.data() + size_t(mirrored(y + step, h)) * size_t(w);
    const float* r4 = across.data() + size_t(mirrored(y + 2 * step, h)) * size_t(w);
    float* out = dst.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = float((double(r0[x]) + 4.0 * r1[x] + 6.0 * r2[x] + 4.0 * r3[x] + double(r4[x])) / 16);
  }
}

// Per row, the sum of a value at -step, 0 and +step.
Plane tripleSums(const Plane& energy, int w, int h, int step) {
  // Callers add three of these rows, `step` apart, to get the energy of a 3 by 3 neighbourhood
  // without reading nine values per pixel.
  Plane sums(energy.size());
  for (int y = 0; y < h; ++y) {
    const float* row = energy.data() + size_t(y) * size_t(w);
    float* out = sums.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = float(double(row[mirrored(x - step, w)]) + row[x] + double(row[mirrored(x + step, w)]));
  }
  return sums;
}

// Tile statistics: squared detail and brightness per tile, tiles addressed by absolute position.
struct Blocks {
  // The initialisers build on each other (perRow, then sumSq, then the others' sizes), so this
  // order of declaration matters.
  int width, size, perRow;
  std::vector<double> sumSq, sumBright;
  std::vector<int32_t> count;
  Blocks(int w, int h, int tileSize)
      : width(w),
        size(tileSize),
        perRow((w + tileSize - 1) / tileSize),
        sumSq(size_t(perRow) * size_t((h + tileSize - 1) / tileSize)),
        sumBright(sumSq.size()),
        count(sumSq.size()) {}
  void add(int x, int y, double squared, double brightness) {
    // Bands pass picture coordinates, so a tile cut by a band border still collects all its
    // pixels.
    const size_t i = size_t(y / size) * size_t(perRow) + size_t(x / size);
    sumSq[i] += squared;
    sumBright[i] += brightness;
    ++count[i];
  }
};

double tenthPercentile(std::vector<double> values) {
  // `values` must not be empty. Textured tiles measure high, so a low rank lies nearer the noise
  // alone: 25 values give index 2, the third smallest, and fewer than 10 give the smallest.
  std::sort(values.begin(), values.end());
  return values[size_t(std::floor(double(values.size()) * 0.1))];
}

Profile noiseProfile(const Blocks& tiles, const std::optional<Profile>& previous = std::nullopt,
                     double cap = 1.0, double darkRate = 1.25) {
  // Tiles are sorted into eight brightness bands of 32 levels each, as noise differs between
  // shadows and highlights. The result is a noise amplitude per band.
  std::array<std::vector<double>, 8> bands;
  std::vector<double> all;
  for (size_t i = 0; i < tiles.count.size(); ++i) {
    const int32_t n = tiles.count[i];
    // Tiles less than half filled, as at the right and bottom edges, are too small a sample. The
    // next test drops tiles near black or white, where clipping hides noise.
    if (n == 0 || double(n) * 2 < double(tiles.size) * tiles.size) continue;
    const double mean = tiles.sumBright[i] / n;
    if (mean < 3 || mean > 252) continue;
    const double noise = std::sqrt(tiles.sumSq[i] / n);
    bands[size_t(std::min(int(mean / 32), 7))].push_back(noise);
    all.push_back(noise);
  }
  std::array<std::optional<double>, 8> measured;
  bool any = false;
  for (size_t j = 0; j < 8; ++j)
    if (bands[j].size() > 3) {
      measured[j] = tenthPercentile(bands[j]);
      any = true;
    }
  Profile profile{};
  if (any) {
    for (int j = 0; j < 8; ++j) {
      // A band's noise is held to what each measured band allows at its distance. If band 2
      // measures 4 and band 5 measures 1, band 2 becomes 1 * 1.25^3 = 1.95 at the default rate,
      // but stays 4 with darkRate 2, which lets darker bands be noisier.
      double best = std::numeric_limits<double>::infinity();
      for (int k = 0; k < 8; ++k) {
        if (!measured[size_t(k)]) continue;
        const double rate = j < k ? darkRate : 1.25;
        best = std::min(best, *measured[size_t(k)] * std::pow(rate, std::abs(j - k)));
      }
      profile[size_t(j)] = best;
    }
  } else if (!all.empty()) {
    // With no band measured, one value from all tiles serves every brightness. With no usable tile
    // at all the profile stays zero and the filters keep practically everything.
    profile.fill(tenthPercentile(all));
  }
  if (previous)
    for (size_t j = 0; j < 8; ++j)
      profile[j] = std::min(profile[j], cap * (*previous)[j]);
  return profile;
}

Table thresholdTable(const Profile& profile, double k) {
  Table table{};
  for (int i = 0; i < 256; ++i) {
    // Bands are centred at 16, 48, 80 and so on, and the values between are interpolated, so the
    // threshold does not jump at a band's border. Brightness 63 gives 1.48, about halfway between
    // bands 1 and 2.
    const double a = std::clamp((i + 0.5) / 32 - 0.5, 0.0, 7.0);
    const int low = int(std::floor(a));
    const int high = std::min(low + 1, 7);
    const double v = profile[size_t(low)] + (profile[size_t(high)] - profile[size_t(low)]) * (a - low);
    // The fourth power matches the squared energies it is compared with: detail of amplitude v * k
    // has energy (v * k)^2 and is kept by half. The small floor avoids 0 / 0 where both noise and
    // energy are zero.
    table[size_t(i)] = float(std::max(std::pow(v * k, 4), 1e-9));
  }
  return table;
}

inline int brightIndex(double v) {
  return std::clamp(int(v), 0, 255);
}

double lumaOfBytes(const uint8_t* p) {
  return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// The columns of the picture on a grid n pixels a cell.
struct Upsample {
  std::vector<int32_t> low, high;
  std::vector<float> weight;
  Upsample(int w, int n, int gridWidth) : low(size_t(w)), high(size_t(w)), weight(size_t(w)) {
    for (int x = 0; x < w; ++x) {
      // Cells are sampled at their centres. With n = 4, pixel 5 lies at 5.5 / 4 - 0.5 = 0.875, so
      // it takes 0.125 of cell 0 and 0.875 of cell 1. Pixels outside the outer centres take the
      // edge cell's value.
      const double c = std::clamp((x + 0.5) / n - 0.5, 0.0, double(gridWidth - 1));
      low[size_t(x)] = int(std::floor(c));
      high[size_t(x)] = std::min(low[size_t(x)] + 1, gridWidth - 1);
      weight[size_t(x)] = float(c - std::floor(c));
    }
  }
  double at(const std::vector<double>& row, int x) const {
    // `row` is a row of cells that gridRow has already blended vertically; this adds the
    // horizontal half.
    const double a = row[size_t(low[size_t(x)])];
    return a + (row[size_t(high[size_t(x)])] - a) * weight[size_t(x)];
  }
};

// The colour result on the grid, as B - Y and R - Y. The means are the cells as measured, the
// changes are what denoising adds to them, and `residual` holds thresholds for colour noise finer
// than a cell.
struct Chroma {
  int n = 0, gw = 0, gh = 0;
  Plane meanBY, meanRY, changeBY, changeRY;
  Table residual{};
};

// Blends a grid's two cell rows for pixel row y.
void gridRow(const Plane& grid, int gw, int gh, int n, int y, std::vector<double>& row) {
  // The same centring as Upsample, but along y. `row` must already hold gw values.
  const double e = std::clamp((y + 0.5) / n - 0.5, 0.0, double(gh - 1));
  const int upper = int(std::floor(e));
  const int lower = std::min(upper + 1, gh - 1);
  const double t = e - upper;
  for (int k = 0; k < gw; ++k) {
    const double a = grid[size_t(upper) * size_t(gw) + size_t(k)];
    row[size_t(k)] = a + (grid[size_t(lower) * size_t(gw) + size_t(k)] - a) * t;
  }
}

Chroma denoiseChroma(const uint8_t* px, int w, int h, double denoise, double scale) {
  Chroma c;
  // The cell is about 4 full-size pixels wide: 4 at scale 1, and the minimum of 2 from scale 2 up.
  // It then shrinks until the picture has at least 8 cells each way, or reaches one pixel.
  int n = std::max(2, int(std::round(4 / scale)));
  while (n > 1 && (w < 8 * n || h < 8 * n))
    --n;
  c.n = n;
  c.gw = (w + n - 1) / n;
  c.gh = (h + n - 1) / n;
  const size_t cells = size_t(c.gw) * size_t(c.gh);
  Plane pY(cells), pBY(cells), pRY(cells), sY, sBY, sRY;
  {
    // One row of cells at a time: its pixel rows are all the sums need.
    std::vector<double> sumY(size_t(c.gw)), sumBY(size_t(c.gw)), sumRY(size_t(c.gw));
    std::vector<int> count(size_t(c.gw));
    for (int cellY = 0; cellY < c.gh; ++cellY) {
      std::fill(sumY.begin(), sumY.end(), 0.0);
      std::fill(sumBY.begin(), sumBY.end(), 0.0);
      std::fill(sumRY.begin(), sumRY.end(), 0.0);
      std::fill(count.begin(), count.end(), 0);
      for (int y = cellY * n; y < std::min(h, (cellY + 1) * n); ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
          const double Y = lumaOfBytes(p);
          const size_t i = size_t(x / n);
          sumY[i] += Y;
          sumBY[i] += p[2] - Y;
          sumRY[i] += p[0] - Y;
          ++count[i];
        }
      for (size_t k = 0; k < size_t(c.gw); ++k) {
        const size_t i = size_t(cellY) * size_t(c.gw) + k;
        // The count is never zero: the grid sizes are rounded up, so even the last cell covers at
        // least one pixel.
        pY[i] = float(sumY[k] / count[k]);
        pBY[i] = float(sumBY[k] / count[k]);
        pRY[i] = float(sumRY[k] / count[k]);
      }
    }
  }
  c.meanBY = pBY;
  c.meanRY = pRY;
  std::vector<double> accBY(cells), accRY(cells);
  // The grid has already merged n pixels, so only the remaining width is left to the levels: at
  // scale 1, 48 / 4 = 12 gives 4 of them.
  const int levels = levelCount(5, 48 / (n * scale));
  std::optional<Profile> lumaPrevious, colourPrevious;
  const int gw = c.gw, gh = c.gh;
  for (int k = 0; k < levels; ++k) {
    const int step = 1 << k;
    atrousLevel(pY, sY, gw, gh, step);
    atrousLevel(pBY, sBY, gw, gh, step);
    atrousLevel(pRY, sRY, gw, gh, step);
    const int tile = k == 0 ? 8 : 16;
    Blocks lumaTiles(gw, gh, tile), colourTiles(gw, gh, tile);
    Plane lumaEnergy(cells), colourEnergy(cells);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        const size_t i = size_t(y) * size_t(gw) + size_t(x);
        const double dY = double(pY[i]) - sY[i];
        const double dB = double(pBY[i]) - sBY[i];
        const double dR = double(pRY[i]) - sRY[i];
        lumaEnergy[i] = float(dY * dY);
        colourEnergy[i] = float((dB * dB + dR * dR) / 2);
        // Both kinds of energy are filed under the smoothed luma, the same value that looks up the
        // thresholds below.
        lumaTiles.add(x, y, lumaEnergy[i], sY[i]);
        colourTiles.add(x, y, colourEnergy[i], sY[i]);
      }
    const Plane lumaSums = tripleSums(lumaEnergy, gw, gh, step);
    const Plane colourSums = tripleSums(colourEnergy, gw, gh, step);
    // Each level's profile is capped by the one before, so the levels must run from fine to
    // coarse.
    const Profile lumaProfile = noiseProfile(lumaTiles, lumaPrevious, 1.5, 2.0);
    const Profile colourProfile = noiseProfile(colourTiles, colourPrevious, 1.5, 2.0);
    lumaPrevious = lumaProfile;
    colourPrevious = colourProfile;
    const Table lumaTable = thresholdTable(lumaProfile, 3);
    const Table colourTable = thresholdTable(colourProfile, 5 * denoise);
    for (int y = 0; y < gh; ++y) {
      const size_t up = size_t(mirrored(y - step, gh)) * size_t(gw);
      const size_t mid = size_t(y) * size_t(gw);
      const size_t down = size_t(mirrored(y + step, gh)) * size_t(gw);
      for (int x = 0; x < gw; ++x) {
        const size_t i = mid + size_t(x);
        const int b = brightIndex(sY[i]);
        const double Ec = (double(colourSums[mid + size_t(x)]) + colourSums[up + size_t(x)] +
                           double(colourSums[down + size_t(x)])) /
                          9;
        const double El = (double(lumaSums[mid + size_t(x)]) + lumaSums[up + size_t(x)] +
                           double(lumaSums[down + size_t(x)])) /
                          9;
        const double Tl = lumaTable[size_t(b)];
        // Where luma shows structure, the colour there is likely real too, so its threshold falls
        // towards a fifth. In flat luma El is small and the full threshold applies.
        const double Tc = colourTable[size_t(b)] * (0.2 + 0.8 * Tl / (El * El + Tl));
        // Close to 1 where colour detail clearly exceeds the noise and close to 0 below it; the
        // neighbourhood's energy decides, so single outliers count for less.
        const double gain = Ec * Ec / (Tc + Ec * Ec + 1e-9);
        accBY[i] += (double(pBY[i]) - sBY[i]) * gain;
        accRY[i] += (double(pRY[i]) - sRY[i]) * gain;
      }
    }
    // The smoothed planes become the next level's input, so each level sees only what the finer
    // ones left.
    pY.swap(sY);
    pBY.swap(sBY);
    pRY.swap(sRY);
  }
  c.changeBY.resize(cells);
  c.changeRY.resize(cells);
  for (size_t i = 0; i < cells; ++i) {
    // The kept detail plus the last smooth plane is the denoised cell. With every gain at 1 the
    // levels add up to the mean again and the change is zero.
    c.changeBY[i] = float(accBY[i] + pBY[i] - c.meanBY[i]);
    c.changeRY[i] = float(accRY[i] + pRY[i] - c.meanRY[i]);
  }

  // What is left of colour noise finer than the grid, measured at half resolution.
  const int sw = w / 2, sh = h / 2;
  Blocks residualTiles(std::max(sw, 1), std::max(sh, 1), 8);
  const Upsample columns(w, n, gw);
  std::vector<double> rowBY(static_cast<size_t>(gw)), rowRY(static_cast<size_t>(gw));
  for (int j = 0; j < sh; ++j) {
    const int y = 2 * j;
    gridRow(c.meanBY, gw, gh, n, y, rowBY);
    gridRow(c.meanRY, gw, gh, n, y, rowRY);
    for (int i = 0; i < sw; ++i) {
      const int x = 2 * i;
      const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
      const double Y = lumaOfBytes(p);
      // What the blended cell mean does not explain of this pixel's colour. It has to be formed
      // exactly as `compose` forms rR and rB, as the table made from it is applied to those.
      const double r = p[0] - Y - columns.at(rowRY, x);
      const double b = p[2] - Y - columns.at(rowBY, x);
      residualTiles.add(i, j, (r * r + b * b) / 2, Y);
    }
  }
  c.residual = thresholdTable(noiseProfile(residualTiles, std::nullopt, 1.0, 2.0), 5 * denoise);
  return c;
}

// A band's pass of a filter whose noise is measured over the whole picture: measure it, apply the measured
// thresholds, or both at once when the band is the whole picture.
enum class Pass { measure, apply, both };

// A run of rows worked on alone: rows [from, to) are read, rows [top, bottom) come out as from the whole
// picture. The halo rows between them absorb what the band's own mirrored edges get wrong.
struct Band {
  int from, to, top, bottom;
};

// Bands whose planes hold at most `mostPixels` pixels each, or one band of the whole picture when that fits.
std::vector<Band> bandsOf(int w, int h, int halo, size_t mostPixels) {
  // At least one row, even when the budget is smaller than the picture's width.
  const size_t rows = std::max<size_t>(mostPixels / size_t(w), 1);
  if (rows >= size_t(h)) return {{0, h, 0, h}};
  // The lower bound keeps the bands advancing and takes precedence over a small pixel budget. With
  // 200 rows allowed and a halo of 38, each band yields 124 rows: the second reads rows 86 to 286
  // and returns 124 to 248.
  const int inner = std::max(int(std::min<size_t>(rows, size_t(h))) - 2 * halo, std::max(halo, 16));
  std::vector<Band> bands;
  for (int top = 0; top < h; top += inner) {
    const int bottom = std::min(h, top + inner);
    bands.push_back({std::max(0, top - halo), std::min(h, bottom + halo), top, bottom});
  }
  return bands;
}

// What every band of one filter shares: per level the tile statistics while measuring, then the thresholds.
struct LevelTables {
  // `previous` carries the last level's profile to the next as its cap, and only while thresholds
  // are being made.
  std::vector<Blocks> tiles;
  std::vector<Table> tables;
  std::optional<Profile> previous;
};

// The rows the luma filter reaches from a band's edge: each level's kernel spreads what is wrong by twice
// its step, and its shrinkage reads energies a step further.
int denoiseHalo(int levels) {
  // For 4 levels the kernels reach 2 * (1 + 2 + 4 + 8) = 30 rows and the last level's energies 8
  // more, 38 in all. A wider kernel or energy window needs a larger halo, or seams appear between
  // bands.
  return 2 * ((1 << levels) - 1) + (1 << (levels - 1));
}

// Luma of one band with the detail of each wavelet level shrunk against that level's noise. Measuring adds
// the band's rows to each level's tiles; applying writes the band's rows of the result into `dest` (the
// whole picture's plane). A band of the whole picture does both, level by level.
void denoiseLumaBand(const uint8_t* px, int w, const Band& band, int levels, double denoise,
                     LevelTables& levelTables, Pass pass, float* dest) {
  const bool measure = pass != Pass::apply;
  const bool apply = pass != Pass::measure;
  const int n = band.to - band.from;
  const size_t size = size_t(w) * size_t(n);
  const int inner = band.bottom - band.top;
  const int offset = band.top - band.from;
  // `p` holds what is still to be split and `q` its smoothed version; their difference is the
  // level's detail. Both cover the band with its halo.
  Plane p(size), q;
  for (size_t i = 0; i < size; ++i)
    p[i] = float(lumaOfBytes(px + (size_t(band.from) * size_t(w) + i) * 4));
  Plane out;
  if (apply) out.assign(size_t(w) * size_t(inner), 0.0f);
  Plane energy(size);
  for (int k = 0; k < levels; ++k) {
    const int step = 1 << k;
    atrousLevel(p, q, w, n, step);
    if (measure) {
      Blocks& tiles = levelTables.tiles[size_t(k)];
      // Only the band's own rows are counted. The halo rows belong to neighbouring bands and would
      // be counted twice.
      for (int y = band.top; y < band.bottom; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = size_t(y - band.from) * size_t(w) + size_t(x);
          const double d = double(p[i]) - q[i];
          tiles.add(x, y, float(d * d), q[i]);
        }
      // Reached only when the band is the whole picture: the level's tiles are complete here, so
      // its thresholds can be made at once.
      if (apply) {
        const Profile profile = noiseProfile(tiles, levelTables.previous, 1.5, 2.0);
        levelTables.previous = profile;
        levelTables.tables[size_t(k)] = thresholdTable(profile, 2.5 * denoise);
      }
    }
    if (apply) {
      for (size_t i = 0; i < size; ++i) {
        const double d = double(p[i]) - q[i];
        energy[i] = float(d * d);
      }
      const Plane sums = tripleSums(energy, w, n, step);
      const Table& table = levelTables.tables[size_t(k)];
      for (int y = offset; y < offset + inner; ++y) {
        const size_t up = size_t(mirrored(y - step, n)) * size_t(w);
        const size_t mid = size_t(y) * size_t(w);
        const size_t down = size_t(mirrored(y + step, n)) * size_t(w);
        float* to = out.data() + size_t(y - offset) * size_t(w);
        for (int x = 0; x < w; ++x) {
          const size_t i = mid + size_t(x);
          const double d = double(p[i]) - q[i];
          // The centre's energy counts half, hence the divisor of 8.5 rather than 9, so a lone
          // noisy pixel has less say in keeping itself.
          const double E =
              (double(sums[i]) + sums[up + size_t(x)] + double(sums[down + size_t(x)]) - d * d / 2) / 8.5;
          const double T = table[size_t(brightIndex(q[i]))];
          to[x] = float(to[x] + d * (E * E / (E * E + T)));
        }
      }
    }
    // Needed in a measuring pass as well, since the next level splits this level's smooth plane.
    p.swap(q);
  }
  if (!apply) return;
  float* to = dest + size_t(band.top) * size_t(w);
  // The last smooth plane is never shrunk. Added to the kept detail it restores the luma, overall
  // brightness included.
  const float* last = p.data() + size_t(offset) * size_t(w);
  for (size_t i = 0; i < out.size(); ++i)
    to[i] = float(double(out[i]) + last[i]);
}

// The denoised luma of the whole picture into `dest`: thresholds measured over every band first, then
// applied band by band, so bands give the whole picture's values.
void denoiseLuma(const uint8_t* px, int w, int h, int levels, double denoise, size_t mostPixels,
                 float* dest) {
  LevelTables levelTables;
  // Tiles are 16 pixels wide at the finest level and 32 after it, where detail is broader and a
  // tile holds fewer independent values.
  for (int k = 0; k < levels; ++k)
    levelTables.tiles.emplace_back(w, h, k == 0 ? 16 : 32);
  levelTables.tables.resize(size_t(levels));
  const std::vector<Band> bands = bandsOf(w, h, denoiseHalo(levels), mostPixels);
  if (bands.size() == 1) {
    denoiseLumaBand(px, w, bands[0], levels, denoise, levelTables, Pass::both, dest);
    return;
  }
  for (const Band& band : bands)
    denoiseLumaBand(px, w, band, levels, denoise, levelTables, Pass::measure, dest);
  // All bands must have been measured by now. The levels go in order because each profile caps the
  // next.
  for (int k = 0; k < levels; ++k) {
    const Profile profile = noiseProfile(levelTables.tiles[size_t(k)], levelTables.previous, 1.5, 2.0);
    levelTables.previous = profile;
    levelTables.tables[size_t(k)] = thresholdTable(profile, 2.5 * denoise);
  }
  // The tiles have served their purpose; dropping them frees their memory before the applying
  // pass.
  levelTables.tiles.clear();
  for (const Band& band : bands)
    denoiseLumaBand(px, w, band, levels, denoise, levelTables, Pass::apply, dest);
}

// An unsharp mask gated by the measured noise and held to the local range of values.
struct Sharpening {
  int radius;
  std::vector<double> weights;
  double amount;
  // One half of a Gaussian, centre first, cut at three sigma: sigma 1.2 gives radius 4. The sum
  // counts every weight but the centre twice, so the whole kernel adds up to 1 and flat areas stay
  // as they are.
  Sharpening(double sigma, double amount) : radius(std::max(int(std::ceil(3 * sigma)), 1)), amount(amount) {
    weights.resize(size_t(radius) + 1);
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
      weights[size_t(i)] = std::exp(-double(i * i) / (2 * sigma * sigma));
      total += i == 0 ? weights[0] : 2 * weights[size_t(i)];
    }
    for (double& weight : weights)
      weight /= total;
  }
};

// One band of the sharpening of `Y` (the whole picture's plane). Measuring adds the band's rows to `tiles`;
// applying hands each of the band's rows, sharpened, to `row(y, values)`.
template <typename Row>
void sharpenBand(const float* whole, int w, const Band& band, const Sharpening& s, Pass pass, Blocks& tiles,
                 Table& table, Row&& row) {
  const int n = band.to - band.from;
  const size_t size = size_t(w) * size_t(n);
  // `Y` starts at the band's first row, so the code below indexes it, `blur` and `detail` by band
  // row; only the tiles and `row` get picture rows.
  const float* Y = whole + size_t(band.from) * size_t(w);
  const int r = s.radius;
  const auto& weights = s.weights;
  Plane across(size), blur(size);
  // Tap by tap over whole rows, in doubles, so each pixel sums in the same order as tap by tap per pixel;
  // only the ends of a row need mirroring.
  std::vector<double> sums(static_cast<size_t>(w));
  for (int y = 0; y < n; ++y) {
    const float* line = Y + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      sums[size_t(x)] = weights[0] * line[x];
    for (int i = 1; i <= r; ++i) {
      const double weight = weights[size_t(i)];
      const int inner = std::min(i, w), outer = std::max(w - i, inner);
      for (int x = 0; x < inner; ++x)
        sums[size_t(x)] += weight * (double(line[mirrored(x - i, w)]) + line[mirrored(x + i, w)]);
      for (int x = inner; x < outer; ++x)
        sums[size_t(x)] += weight * (double(line[x - i]) + line[x + i]);
      for (int x = outer; x < w; ++x)
        sums[size_t(x)] += weight * (double(line[mirrored(x - i, w)]) + line[mirrored(x + i, w)]);
    }
    float* out = across.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = float(sums[size_t(x)]);
  }
  for (int y = 0; y < n; ++y) {
    const float* mid = across.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      sums[size_t(x)] = weights[0] * mid[x];
    for (int i = 1; i <= r; ++i) {
      const double weight = weights[size_t(i)];
      const float* up = across.data() + size_t(mirrored(y - i, n)) * size_t(w);
      const float* down = across.data() + size_t(mirrored(y + i, n)) * size_t(w);
      for (int x = 0; x < w; ++x)
        sums[size_t(x)] += weight * (double(up[x]) + down[x]);
    }
    float* out = blur.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x)
      out[x] = float(sums[size_t(x)]);
  }
  // Swapping with an empty plane releases the memory at once, before `detail` is allocated.
  Plane().swap(across);
  Plane detail(size);
  for (size_t i = 0; i < size; ++i) {
    const double d = double(Y[i]) - blur[i];
    detail[i] = float(d * d);
  }
  const int offset = band.top - band.from;
  if (pass != Pass::apply)
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y - band.from) * size_t(w) + size_t(x);
        tiles.add(x, y, detail[i], blur[i]);
      }
  if (pass == Pass::measure) return;
  // A band that is the whole picture makes its own table; otherwise sharpenLuma has filled it
  // before the applying pass.
  if (pass == Pass::both) table = thresholdTable(noiseProfile(tiles), 2.5);
  Plane out(static_cast<size_t>(w));
  for (int y = offset; y < offset + band.bottom - band.top; ++y) {
    for (int x = 0; x < w; ++x) {
      // The 3 by 3 neighbourhood supplies both the energy for the gate and the range that limits
      // overshoot.
      double lo = 1e30, hi = -1e30, energy = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const size_t j =
              size_t(std::clamp(y + dy, 0, n - 1)) * size_t(w) + size_t(std::clamp(x + dx, 0, w - 1));
          lo = std::min(lo, double(Y[j]));
          hi = std::max(hi, double(Y[j]));
          energy += detail[j];
        }
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const double E = energy / 9;
      // Detail at noise level gets little sharpening, so the filter does not bring grain back up.
      const double g = E * E / (E * E + table[size_t(brightIndex(blur[i]))]);
      const double sharpened = Y[i] + 2 * s.amount * (double(Y[i]) - blur[i]) * g;
      // Limits halos along edges: between neighbours of 100 and 200 the allowance is 9, so the
      // result stays within 91..209. The 1 lets faint texture in nearly flat areas move as well.
      const double allowance = 0.08 * (hi - lo) + 1;
      out[size_t(x)] = float(std::min(std::max(sharpened, lo - allowance), hi + allowance));
    }
    // `out` is reused for the next row, so the callee must finish with the values before it
    // returns.
    row(band.from + y, out.data());
  }
}

// Sharpens the whole plane `Y`, handing each row of the result to `row(y, values)` in order: the noise is
// measured over every band before any row is made.
template <typename Row>
void sharpenLuma(const float* Y, int w, int h, double sigma, double amount, size_t mostPixels, Row&& row) {
  // The halo is the blur's radius plus one row, because the 3 by 3 window reads blurred detail one
  // row further out.
  const Sharpening s(sigma, amount);
  const std::vector<Band> bands = bandsOf(w, h, s.radius + 1, mostPixels);
  Blocks tiles(w, h, 16);
  Table table{};
  if (bands.size() == 1) {
    sharpenBand(Y, w, bands[0], s, Pass::both, tiles, table, row);
    return;
  }
  for (const Band& band : bands)
    sharpenBand(Y, w, band, s, Pass::measure, tiles, table, row);
  table = thresholdTable(noiseProfile(tiles), 2.5);
  for (const Band& band : bands)
    sharpenBand(Y, w, band, s, Pass::apply, tiles, table, row);
}

inline uint8_t channelByte(double v) {
  // Limited before the conversion, as turning a double outside the byte's range into one is
  // undefined. In between it rounds to nearest.
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return uint8_t(v + 0.5);
}

// The detail filters over the pixels themselves, `length` bytes of them.
void detailInPlace(uint8_t* px, size_t length, int width, int height, double denoise, double scale,
                   double sharpen, size_t planePixels) {
  // NaN, infinite and negative strengths count as off, and those above 1 as 1.
  const auto strength = [](double v) { return std::isfinite(v) && v > 0 ? std::min(v, 1.0) : 0.0; };
  denoise = strength(denoise);
  sharpen = strength(sharpen);
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1;
  const double sigma = 1.2 / scale;
  // Sharpening fades out as the blur becomes narrower than the pixels can show: full up to scale
  // 2.4 (sigma 0.5), 0.6 of it at scale 3 and none from scale 4.8.
  const double amount = sharpen * std::clamp((sigma - 0.25) / 0.25, 0.0, 1.0);
  // Nothing is done for tiny pictures or a buffer too short for its size. Width is tested before
  // it divides, and dividing the length avoids a product that could overflow.
  if ((denoise == 0 && amount == 0) || width < 8 || height < 8 || length / 4 / size_t(width) < size_t(height))
    return;
  planePixels = std::max<size_t>(planePixels, 1);
  const int w = width, h = height;
  // The luma plane is the one whole-picture plane; the filters' own planes are a band's.
  std::optional<Chroma> chroma;
  Plane luma(size_t(w) * size_t(h));
  if (denoise > 0) {
    // Colour and luma are both read from the original pixels, so neither result depends on the
    // other; writing starts only in `compose`.
    chroma = denoiseChroma(px, w, h, denoise, scale);
    denoiseLuma(px, w, h, levelCount(4, 16 / scale), denoise, planePixels, luma.data());
  } else {
    for (size_t i = 0; i < luma.size(); ++i)
      luma[i] = float(lumaOfBytes(px + i * 4));
  }

  std::optional<Upsample> columns;
  std::vector<double> mBY, mRY, cBY, cRY;
  if (chroma) {
    columns.emplace(w, chroma->n, chroma->gw);
    for (auto* row : {&mBY, &mRY, &cBY, &cRY})
      row->resize(size_t(chroma->gw));
  }
  // Each row is written over the pixels once its new luma is known: nothing reads them after that.
  const auto compose = [&](int y, const float* values) {
    if (chroma) {
      gridRow(chroma->meanBY, chroma->gw, chroma->gh, chroma->n, y, mBY);
      gridRow(chroma->meanRY, chroma->gw, chroma->gh, chroma->n, y, mRY);
      gridRow(chroma->changeBY, chroma->gw, chroma->gh, chroma->n, y, cBY);
      gridRow(chroma->changeRY, chroma->gw, chroma->gh, chroma->n, y, cRY);
    }
    uint8_t* p = px + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; ++x, p += 4) {
      // Rounded to float like the luma plane, so a pixel whose luma did not change gives a
      // difference of exactly zero.
      const double Ys = float(lumaOfBytes(p));
      const double Yp = values[x];
      if (!chroma) {
        // Moving all three channels by the same amount changes luma and keeps the colour
        // differences, apart from clipping. Alpha is not touched.
        for (int c = 0; c < 3; ++c)
          p[c] = channelByte(p[c] + (Yp - Ys));
        continue;
      }
      const double rR = (p[0] - Ys) - columns->at(mRY, x);
      const double rB = (p[2] - Ys) - columns->at(mBY, x);
      const double e = (rR * rR + rB * rB) / 2;
      const double t = chroma->residual[size_t(brightIndex(Ys))];
      // The share of fine colour deviation to remove: near 1 when it is below the noise, one half
      // when e * e equals t, near 0 for real colour detail.
      const double k = t / (e * e + t);
      // The original colour difference, plus the grid's correction, less the part of the fine
      // deviation taken for noise.
      const double cR = (p[0] - Ys) + columns->at(cRY, x) - rR * k;
      const double cB = (p[2] - Ys) + columns->at(cBY, x) - rB * k;
      p[0] = channelByte(Yp + cR);
      // Green follows from the other two, so that before clipping the pixel's luma is exactly Yp.
      p[1] = channelByte(Yp - kGreenFromRed * cR - kGreenFromBlue * cB);
      p[2] = channelByte(Yp + cB);
    }
  };
  if (amount > 0) {
    sharpenLuma(luma.data(), w, h, sigma, amount, planePixels, compose);
  } else {
    for (int y = 0; y < h; ++y)
      compose(y, luma.data() + size_t(y) * size_t(w));
  }
}

}  // namespace

Bytes applyPhotoDetail(ByteView rgba, int width, int height, double denoise, double scale, double sharpen,
                       size_t planePixels) {
  // Works on a copy, so the caller's pixels stay as they are. `planePixels` sets the size of the
  // bands and so the memory used, not the intended result.
  Bytes out(rgba.begin(), rgba.end());
  detailInPlace(out.data(), out.size(), width, height, denoise, scale, sharpen, planePixels);
  return out;
}

void applyPhotoDetailInPlace(std::span<uint8_t> rgba, int width, int height, double denoise, double scale,
                             double sharpen) {
  detailInPlace(rgba.data(), rgba.size(), width, height, denoise, scale, sharpen, kDetailPlanePixels);
}

void applyToneAndDetailInPlace(std::span<uint8_t> rgba, int width, int height, const PhotoTone& tone,
                               double scale) {
  // Tone comes first, so noise is measured on the toned pixels, at the strength it will have in
  // the picture. Swapping the two steps would let tone amplify noise after the thresholds were
  // set.
  if (tone.changesTone()) applyPhotoToneInPlace(rgba, width, height, tone);
  if (tone.denoise != 0 || tone.sharpen != 0)
    applyPhotoDetailInPlace(rgba, width, height, tone.denoise, scale, tone.sharpen);
}

Bytes applyToneAndDetail(ByteView rgba, int width, int height, const PhotoTone& tone, double scale) {
  Bytes out(rgba.begin(), rgba.end());
  // Goes through the in-place version, so both entry points apply the same steps in the same
  // order.
  applyToneAndDetailInPlace(out, width, height, tone, scale);
  return out;
}

}  // namespace ombrel::media
