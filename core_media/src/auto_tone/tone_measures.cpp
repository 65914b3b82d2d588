#include "core_media/src/auto_tone/tone_measures.h"

#include <immintrin.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core_media/src/edit/double_lanes.h"
#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace {

using tone::lumaOf;
using tone::unitTable;

std::optional<double> noiseOfSitesAt(const double* responses, const double* energies, size_t count,
                                     double fraction);

// Room for n doubles borrowed from its thread's spares and given back when done, holding whatever the last
// user left there: the smallest spare that is large enough, else a new one, never filled first. Each thread
// keeps its own, so measures in several workers never share one.
class ScratchRoom {
 public:
  explicit ScratchRoom(size_t n) {
    auto& kept = spares();
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i].size >= n && (best == kept.size() || kept[i].size < kept[best].size)) best = i;
    if (best < kept.size()) {
      buffer_ = std::move(kept[best]);
      kept.erase(kept.begin() + std::ptrdiff_t(best));
    } else {
      buffer_ = {std::make_unique_for_overwrite<double[]>(n), n};
    }
  }
  ~ScratchRoom() {
    auto& kept = spares();
    if (kept.size() < kSpares) {
      kept.push_back(std::move(buffer_));
      return;
    }
    // Full: the largest are the ones worth keeping.
    auto smallest = std::min_element(kept.begin(), kept.end(),
                                     [](const Buffer& a, const Buffer& b) { return a.size < b.size; });
    if (smallest->size < buffer_.size) *smallest = std::move(buffer_);
  }
  ScratchRoom(const ScratchRoom&) = delete;
  ScratchRoom& operator=(const ScratchRoom&) = delete;

  double* data() { return buffer_.values.get(); }

 private:
  struct Buffer {
    std::unique_ptr<double[]> values;
    size_t size = 0;
  };
  // measureDetail holds the most at once: two planes' responses and energies, the flattest sites' energies
  // and responses, and a selection's partitions.
  static constexpr size_t kSpares = 8;
  static std::vector<Buffer>& spares() {
    thread_local std::vector<Buffer> kept;
    return kept;
  }
  Buffer buffer_;
};

// A list of doubles borrowed from its thread's spares and given back when done: a measure's lists are
// hundreds of kilobytes, and fresh ones cost more in first-touch page faults than the figures themselves.
// Each thread keeps its own, so measures in several workers never share one.
class ScratchList {
 public:
  ScratchList() {
    if (!spares().empty()) {
      values_ = std::move(spares().back());
      spares().pop_back();
    }
  }
  ~ScratchList() {
    if (spares().size() < kSpares) spares().push_back(std::move(values_));
  }
  ScratchList(const ScratchList&) = delete;
  ScratchList& operator=(const ScratchList&) = delete;

  // The list emptied first.
  std::vector<double>& operator*() {
    if (!used_) values_.clear();
    used_ = true;
    return values_;
  }
  std::vector<double>* operator->() { return &**this; }

 private:
  // measureNoise holds the most at once: its responses and energies and the flattest sites' two lists.
  static constexpr size_t kSpares = 4;
  static std::vector<std::vector<double>>& spares() {
    thread_local std::vector<std::vector<double>> kept;
    return kept;
  }
  std::vector<double> values_;
  bool used_ = false;
};

// The border of the 5 x 5 square around a site.
constexpr std::array<int32_t, 16> kRingX{-2, -1, 0, 1, 2, -2, 2, -2, 2, -2, 2, -2, -1, 0, 1, 2};
constexpr std::array<int32_t, 16> kRingY{-2, -2, -2, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 2, 2, 2};

// The widest vectors the processor has, for the loops built once for each.
enum class VectorWidth { sse2, avx2, avx512 };
VectorWidth widestVectors() {
  if (__builtin_cpu_supports("avx512f")) return VectorWidth::avx512;
  return __builtin_cpu_supports("avx2") ? VectorWidth::avx2 : VectorWidth::sse2;
}

// The red and green terms of a luma already added, at green * 256 + red: lumaOf adds those two first, so
// adding the blue term gives its double with one load and one addition fewer.
const std::vector<double>& redGreenLumas() {
  static const std::vector<double> table = [] {
    const auto& luma = tone::lumaTable();
    std::vector<double> sums(65536);
    for (size_t i = 0; i < sums.size(); ++i)
      sums[i] = luma[i & 0xff] + luma[256 + (i >> 8)];
    return sums;
  }();
  return table;
}

// Two pixels side by side as one number, the first in the low half, its red in the lowest byte.
uint64_t pixelPair(const uint8_t* pixels) {
  uint64_t pair;
  std::memcpy(&pair, pixels, 8);
  if constexpr (std::endian::native == std::endian::big) pair = __builtin_bswap64(pair);
  return pair;
}

// The luma of the pixel in the low half of a pair, as lumaOf gives it.
double pairedLuma(const double* redGreen, uint64_t pair) {
  return redGreen[pair & 0xffff] + tone::kLumaTable[512 + ((pair >> 16) & 0xff)];
}

bool measuresUsable(ByteView rgba, int width, int height) {
  return width >= 1 && height >= 1 && rgba.size() / 4 / size_t(width) >= size_t(height);
}

// A histogram counted in four copies taken in turn, so that samples in one bin one after another do not
// wait for each other's counts.
class Bins {
 public:
  void add(size_t bin, int64_t turn) { ++copies_[size_t(turn & 3)][bin]; }
  std::array<int64_t, 256> total() const {
    std::array<int64_t, 256> sum{};
    for (const auto& copy : copies_)
      for (size_t k = 0; k < 256; ++k)
        sum[k] += copy[k];
    return sum;
  }

 private:
  std::array<std::array<int32_t, 256>, 4> copies_{};
};

double histogramAt(const std::array<int64_t, 256>& bins, int64_t total, double q) {
  const double goal = q * double(total);
  int64_t running = 0;
  for (int k = 0; k < 256; ++k) {
    running += bins[size_t(k)];
    if (double(running) >= goal) return k / 255.0;
  }
  return 1.0;
}

// The axes are halved logarithms of ratios. The logarithm keeps order, so the k-th axis value is the one of
// the k-th ratio: four logarithms in place of two a colour sample.
double axisAt(double* ratios, size_t n, double q) {
  if (n < 256) return 0;
  return std::log(selectKth(ratios, n, size_t(std::round(q * double(n - 1))))) / 2;
}

// The second difference in both directions and what the ring keeps once its mean and a plane are taken
// out, for 2 x N sites at once, two in the lanes of each group: `value(g, dx, dy)` gives group g's
// values at an offset. Each site's sums still add its ring in order; the groups' sums run side by side.
template <size_t N, class Value>
void siteFigures(Value value, lanes::D2 (&response)[N], lanes::D2 (&energy)[N], lanes::M2 (&kept)[N]) {
  using lanes::D2;
  D2 sum[N], sumSq[N], sumX[N], sumY[N];
  for (size_t g = 0; g < N; ++g) {
    response[g] = lanes::abs(value(g, -1, -1) + value(g, 1, -1) + value(g, -1, 1) + value(g, 1, 1) -
                             2 * (value(g, 0, -1) + value(g, -1, 0) + value(g, 1, 0) + value(g, 0, 1)) +
                             4 * value(g, 0, 0));
    sum[g] = sumSq[g] = sumX[g] = sumY[g] = lanes::splat(0);
  }
  // Unrolled, each offset is a constant of its own load.
#pragma GCC unroll 16
  for (size_t i = 0; i < 16; ++i)
    for (size_t g = 0; g < N; ++g) {
      const D2 v = value(g, kRingX[i], kRingY[i]);
      sum[g] += v;
      sumSq[g] += v * v;
      // Offsets of 0 are left out, as in blockFigures.
      if (kRingX[i] != 0) sumX[g] += double(kRingX[i]) * v;
      if (kRingY[i] != 0) sumY[g] += double(kRingY[i]) * v;
    }
  for (size_t g = 0; g < N; ++g) {
    // Dividing by 16 and multiplying by 1/16 give the same double.
    energy[g] = sumSq[g] - sum[g] * sum[g] * 0.0625 - (sumX[g] * sumX[g] + sumY[g] * sumY[g]) / 44;
    kept[g] = (response[g] == response[g]) & (energy[g] == energy[g]);
  }
}

// The figures of a row's sites eight at a time (past its end the last again), handed to `take` in site order
// with whether the site's ring was whole. `read(site, dx, dy)` is the value at an offset from a site.
template <class Site, class Read, class Take>
void figuresOfRow(const std::vector<Site>& row, Read read, Take take) {
  constexpr size_t kGroups = 4;
  for (size_t i = 0; i < row.size(); i += 2 * kGroups) {
    Site at[2 * kGroups];
    for (size_t k = 0; k < 2 * kGroups; ++k)
      at[k] = row[std::min(i + k, row.size() - 1)];
    lanes::D2 response[kGroups], energy[kGroups];
    lanes::M2 kept[kGroups];
    siteFigures(
        [&](size_t g, int dx, int dy) {
          return lanes::D2{read(at[2 * g], dx, dy), read(at[2 * g + 1], dx, dy)};
        },
        response, energy, kept);
    for (size_t k = 0; k < 2 * kGroups && i + k < row.size(); ++k)
      take(response[k / 2][k % 2], energy[k / 2][k % 2], kept[k / 2][k % 2] != 0);
  }
}

int64_t sampleStepOf(int64_t pixels) {
  return std::max<int64_t>(1, int64_t(std::ceil(std::sqrt(double(pixels) / 65536))));
}

// The sites of a plane that arrives a row at a time: the last five rows are kept, and a sampled row's sites
// are taken once the two rows below it have come, so no plane is held whole. A kept row lies column by
// column within its step's phases (column c at c mod step, then c div step), so that the same offset from
// neighbouring sites is one load of two lanes.
class PlaneSites {
 public:
  PlaneSites(int width, int height)
      : width_(width),
        height_(height),
        step_(sampleStepOf(int64_t(width) * height)),
        // More at the end of each phase for the lanes past the row's last site.
        stripe_((width + step_ - 1) / step_ + 16),
        rows_(5 * size_t(step_) * size_t(stripe_)),
        plain_(2 * size_t(width)),
        // Every block's figures are written at the end and kept by counting them; room for a block past
        // the last site.
        responses_(sitesOf(width, height, step_) + 16),
        energies_(sitesOf(width, height, step_) + 16) {
    responseAt_ = responses_.data();
    energyAt_ = energies_.data();
    // Where column step div 2 + k * step + dx lies in a kept row, less k.
    for (int64_t dx = -2; dx <= 2; ++dx) {
      const int64_t a = step_ / 2 + dx;
      const int64_t down = a >= 0 ? a / step_ : -((step_ - 1 - a) / step_);
      offset_[size_t(dx + 2)] = down + (a - down * step_) * stripe_;
    }
  }

  static size_t sitesOf(int width, int height, int64_t step) {
    return size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  }

  // The row to fill next; `rowDone` once it is filled. The row filled before stays as it was until then.
  double* nextRow() { return plain_.data() + size_t(arrived_ % 2) * size_t(width_); }

  void rowDone() {
    const double* plain = nextRow();
    double* kept = keptRow();
    if (step_ == 1) {
      std::copy_n(plain, width_, kept);
    } else {
      for (int64_t phase = 0; phase < step_; ++phase) {
        double* out = kept + phase * stripe_;
        for (int64_t c = phase; c < width_; c += step_)
          *out++ = plain[c];
      }
    }
    keptRowDone();
  }

  // The same row filled in place, already laid out by phases (column c at `at(c)`), for a writer that
  // can make it in that order; `keptRowDone` once it is filled. The rows filled before stay as they were.
  double* keptRow() { return rows_.data() + size_t(arrived_ % 5) * size_t(step_) * size_t(stripe_); }
  int64_t step() const { return step_; }
  int64_t stripe() const { return stripe_; }
  int64_t at(int64_t c) const {
    if (step_ == 1) return c;
    if (step_ == 2) return (c & 1) * stripe_ + (c >> 1);
    return (c % step_) * stripe_ + c / step_;
  }
  void keptRowDone() {
    ++arrived_;
    const int64_t y = arrived_ - 3;
    if (y > 1 && y < height_ - 2 && y >= step_ / 2 && (y - step_ / 2) % step_ == 0) take(y);
  }

  std::optional<double> noise(double fraction) const {
    return noiseOfSitesAt(responseAt_, energyAt_, kept_, fraction);
  }

 private:
  void take(int64_t y) {
    static const VectorWidth width = widestVectors();
    if (width == VectorWidth::avx512)
      takeWidest(y);
    else if (width == VectorWidth::avx2)
      takeWide(y);
    else
      takeNarrow(y);
  }

  // Built three times, and the widest vectors taken that the processor has. No fused multiply-add (the
  // widest target has one, so contraction is turned off in blockFigures), so each step rounds alike on
  // every processor and the figures are the same doubles.
  [[gnu::noinline, gnu::target("avx512f")]] void takeWidest(int64_t y) { takeSites<8>(y); }
  [[gnu::noinline, gnu::target("avx2")]] void takeWide(int64_t y) { takeSites<8>(y); }
  [[gnu::noinline]] void takeNarrow(int64_t y) { takeSites<4>(y); }

  // The figures of `Block` neighbouring sites k, k + 1, ..., lane by lane in plain loops the compiler
  // vectorises; `at[dy][dx]` is where offset (dx - 2, dy - 2) lies for the site 0.
  template <int64_t Block>
  [[gnu::always_inline]] static void blockFigures(const double* const (&at)[5][5], int64_t k,
                                                  double* __restrict response, double* __restrict energy) {
    // Where the target has fused multiply-add, clang would fuse a product and a sum into one rounding.
#ifdef __clang__
#pragma clang fp contract(off)
#endif
    const auto lanes = [&](int dx, int dy) { return at[dy + 2][dx + 2] + k; };
    const double *nw = lanes(-1, -1), *ne = lanes(1, -1), *sw = lanes(-1, 1), *se = lanes(1, 1);
    const double *n = lanes(0, -1), *w = lanes(-1, 0), *e = lanes(1, 0), *s = lanes(0, 1), *c = lanes(0, 0);
    for (int64_t j = 0; j < Block; ++j)
      response[j] = std::abs(nw[j] + ne[j] + sw[j] + se[j] - 2 * (n[j] + w[j] + e[j] + s[j]) + 4 * c[j]);
    double sum[Block] = {}, sumSq[Block] = {}, sumX[Block] = {}, sumY[Block] = {};
    // A term of offset 0 adds a zero, which leaves a sum as it was; with a NaN in the ring the sum of the
    // values makes the energy NaN all the same. So those four terms are left out.
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) {
      const double* v = lanes(kRingX[i], kRingY[i]);
      for (int64_t j = 0; j < Block; ++j) {
        sum[j] += v[j];
        sumSq[j] += v[j] * v[j];
        if (kRingX[i] != 0) sumX[j] += double(kRingX[i]) * v[j];
        if (kRingY[i] != 0) sumY[j] += double(kRingY[i]) * v[j];
      }
    }
    // Dividing by 16 and multiplying by 1/16 give the same double.
    for (int64_t j = 0; j < Block; ++j)
      energy[j] = sumSq[j] - sum[j] * sum[j] * 0.0625 - (sumX[j] * sumX[j] + sumY[j] * sumY[j]) / 44;
  }

  template <int64_t Block>
  [[gnu::always_inline]] void takeSites(int64_t y) {
    const double* row[5];
    for (int64_t dy = -2; dy <= 2; ++dy)
      row[dy + 2] = rows_.data() + size_t((y + dy) % 5) * size_t(step_) * size_t(stripe_);
    // Sites k, at column step div 2 + k * step, from the first past column 1 to the last before width - 2.
    const int64_t half = step_ / 2;
    const int64_t first = half > 1 ? 0 : (2 - half + step_ - 1) / step_;
    const int64_t last = width_ - 3 - half < 0 ? -1 : (width_ - 3 - half) / step_;
    // Each offset's place in the kept rows, for the site k = 0.
    const double* at[5][5];
    for (size_t dy = 0; dy < 5; ++dy)
      for (size_t dx = 0; dx < 5; ++dx)
        at[dy][dx] = row[dy] + offset_[dx];
    for (int64_t k = first; k <= last; k += Block) {
      // Written straight after the sites kept so far, and usually all kept: a block read back value by
      // value right after its vector stores would wait on them.
      double* const response = responseAt_ + kept_;
      double* const energy = energyAt_ + kept_;
      blockFigures<Block>(at, k, response, energy);
      // A NaN fails every comparison, so a site is kept when its value is inside and both figures are
      // numbers; the tests run without branching on the values.
      bool keep[Block];
      bool all = true;
      const double* centre = at[2][2] + k;
      for (int64_t j = 0; j < Block; ++j) {
        keep[j] =
            (centre[j] > 0.03) & (centre[j] < 0.97) & (response[j] == response[j]) & (energy[j] == energy[j]);
        all &= keep[j];
      }
      const int64_t count = std::min(Block, last + 1 - k);
      if (all && count == Block) {
        kept_ += size_t(Block);
        continue;
      }
      size_t at = kept_;
      for (int64_t j = 0; j < count; ++j) {
        responseAt_[at] = response[j];
        energyAt_[at] = energy[j];
        at += keep[j];
      }
      kept_ = at;
    }
  }

  int64_t width_, height_, step_, stripe_;
  int64_t arrived_ = 0;
  std::array<int64_t, 5> offset_{};
  std::vector<double> rows_, plain_;
  ScratchRoom responses_, energies_;
  double* responseAt_;
  double* energyAt_;
  size_t kept_ = 0;
};

}  // namespace

int64_t sampleStep(int64_t pixels) {
  return sampleStepOf(pixels);
}

namespace {

// The k-th smallest of n values that are never NaN, read without moving them. Each pass writes every value
// twice, below the pivot at the low cursor and above it at the high one, and moves the cursors by the
// comparisons, so no branch depends on the values; values equal to the pivot drop out, and the pass goes
// on with the side that holds k.
double kthOfNumbers(const double* values, size_t n, size_t k) {
  ScratchRoom partitions(2 * n);
  double* const first = partitions.data();
  double* const second = first + n;
  const double* from = values;
  double* to = first;
  for (int pass = 0; n > 32 && pass < 64; ++pass) {
    // The median of five spread values as the pivot.
    double five[5] = {from[0], from[n / 4], from[n / 2], from[n - 1 - n / 4], from[n - 1]};
    std::sort(five, five + 5);
    const double pivot = five[2];
    size_t low = 0, high = n - 1;
    for (size_t i = 0; i < n; ++i) {
      const double v = from[i];
      to[low] = v;
      to[high] = v;
      low += v < pivot;
      high -= v > pivot;
    }
    // [0, low) is below the pivot, (high, n) above it, and what lies between equals it.
    if (k < low) {
      from = to;
      n = low;
    } else if (k > high) {
      from = to + high + 1;
      k -= high + 1;
      n -= high + 1;
    } else {
      return pivot;
    }
    to = to == first ? second : first;
  }
  std::copy_n(from, n, to);
  std::nth_element(to, to + k, to + n);
  return to[k];
}

// The values of keys[0, n) at most the pivot (at least it, when `Above`), in order, written from out[0] on
// with the values of `paired` at the same places from pairedOut[0] when there are any, until `room` are kept:
// how many are. Each value is written where the next kept one goes and kept by counting it, without a
// branch on the values.
template <bool Above>
size_t keepBeyond(const double* keys, const double* paired, size_t n, double pivot, size_t room, double* out,
                  double* pairedOut, size_t i = 0, size_t kept = 0) {
  for (; i < n && kept < room; ++i) {
    out[kept] = keys[i];
    if (paired) pairedOut[kept] = paired[i];
    kept += Above ? keys[i] >= pivot : keys[i] <= pivot;
  }
  return kept;
}

// The same eight values at a time while the room takes all eight: the kept ones of each eight packed to the
// front of a register and stored whole, the next eight's written over what lies past them.
template <bool Above>
[[gnu::noinline, gnu::target("avx512f")]] size_t keepBeyondWidest(const double* keys, const double* paired,
                                                                  size_t n, double pivot, size_t room,
                                                                  double* out, double* pairedOut) {
  const auto bound = _mm512_set1_pd(pivot);
  size_t i = 0, kept = 0;
  for (; i + 8 <= n && kept + 8 <= room; i += 8) {
    const auto v = _mm512_loadu_pd(keys + i);
    // An ordered comparison, so a NaN is never kept, as in the plain loop.
    const auto take = Above ? _mm512_cmple_pd_mask(bound, v) : _mm512_cmple_pd_mask(v, bound);
    _mm512_storeu_pd(out + kept, _mm512_maskz_compress_pd(take, v));
    if (paired)
      _mm512_storeu_pd(pairedOut + kept, _mm512_maskz_compress_pd(take, _mm512_loadu_pd(paired + i)));
    kept += size_t(std::popcount(unsigned(take)));
  }
  return keepBeyond<Above>(keys, paired, n, pivot, room, out, pairedOut, i, kept);
}

template <bool Above>
size_t keptBeyond(const double* keys, const double* paired, size_t n, double pivot, size_t room, double* out,
                  double* pairedOut = nullptr) {
  static const VectorWidth vectors = widestVectors();
  if (vectors == VectorWidth::avx512)
    return keepBeyondWidest<Above>(keys, paired, n, pivot, room, out, pairedOut);
  return keepBeyond<Above>(keys, paired, n, pivot, room, out, pairedOut);
}

// The near-end selections read their pivots off every kSampleStride-th value.
constexpr size_t kSampleStride = 64;
void takeSample(const double* values, size_t n, std::vector<double>& sample) {
  sample.reserve(sample.size() + n / kSampleStride + 1);
  for (size_t i = 0; i < n; i += kSampleStride)
    sample.push_back(values[i]);
}

// The k-th smallest of n values near either end, read without moving them: one pass keeps the values on k's
// side of a pivot read off a sample of them, and only those are partitioned. Every value left out lies
// beyond every value kept, so when k falls among the kept ones its value is theirs; otherwise nothing.
std::optional<double> nearEndKth(const double* values, size_t n, size_t k) {
  constexpr size_t kStride = kSampleStride;
  const bool low = k < n / 8, high = n - 1 - k < n / 8;
  if (n < 64 * kStride || !(low || high)) return std::nullopt;
  std::vector<double> sample;
  takeSample(values, n, sample);
  const size_t m = sample.size();
  // k's place in the sample, moved a 32nd of the sample outwards so that the pivot is very likely past k.
  const size_t fromEnd = (low ? k : n - 1 - k) * m / n + m / 32 + 1;
  const size_t at = low ? std::min(m - 1, fromEnd) : m - 1 - std::min(m - 1, fromEnd);
  std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(at), sample.end());
  const double pivot = sample[at];
  // Each value is written at the end and kept by counting it, without a branch on the values. Room for
  // twice the values expected; more (many equal to the pivot) go to the whole selection.
  const size_t room = std::min(n, (std::min(at, m - 1 - at) + 2) * kStride * 2);
  const std::unique_ptr<double[]> kept(new double[room]);
  const size_t count = low ? keptBeyond<false>(values, nullptr, n, pivot, room, kept.get())
                           : keptBeyond<true>(values, nullptr, n, pivot, room, kept.get());
  if (count == room && room < n) return std::nullopt;
  const size_t before = low ? 0 : n - count;
  if (k < before || k - before >= count) return std::nullopt;
  std::nth_element(kept.get(), kept.get() + (k - before), kept.get() + count);
  return kept[k - before];
}

}  // namespace

double selectKth(double* values, size_t n, size_t k) {
  if (const auto near = nearEndKth(values, n, k)) return *near;
  return kthOfNumbers(values, n, k);
}

namespace {

// The k-th smallest of n values for a k near each end, read without moving them: as nearEndKth, with both
// pivots read off one sample and the values past either kept in one pass. Nothing when a pivot does not
// leave its k among the values it keeps.
std::optional<std::pair<double, double>> bothEndsKth(const double* values, size_t n, size_t kLow,
                                                     size_t kHigh) {
  constexpr size_t kStride = kSampleStride;
  if (n < 64 * kStride || kLow >= n / 8 || n - 1 - kHigh >= n / 8) return std::nullopt;
  ScratchList sampleList;
  std::vector<double>& sample = *sampleList;
  takeSample(values, n, sample);
  const size_t m = sample.size();
  // Each k's place in the sample, moved a 32nd of the sample outwards so that its pivot is very likely past
  // k.
  const size_t atLow = std::min(m - 1, kLow * m / n + m / 32 + 1);
  const size_t atHigh = m - 1 - std::min(m - 1, (n - 1 - kHigh) * m / n + m / 32 + 1);
  if (atLow >= atHigh) return std::nullopt;
  const double pivotLow = kthOfNumbers(sample.data(), m, atLow),
               pivotHigh = kthOfNumbers(sample.data(), m, atHigh);
  const size_t roomLow = std::min(n, (atLow + 2) * kStride * 2);
  const size_t roomHigh = std::min(n, (m - atHigh + 1) * kStride * 2);
  ScratchRoom lowRoom(roomLow), highRoom(roomHigh);
  double* const low = lowRoom.data();
  double* const high = highRoom.data();
  // A side that fills its room sends both to the whole selection, so each side takes a pass of its own.
  const size_t lows = keptBeyond<false>(values, nullptr, n, pivotLow, roomLow, low);
  if (lows == roomLow && roomLow < n) return std::nullopt;
  const size_t highs = keptBeyond<true>(values, nullptr, n, pivotHigh, roomHigh, high);
  if (highs == roomHigh && roomHigh < n) return std::nullopt;
  // Every value left out lies beyond every value kept on that side.
  const size_t before = n - highs;
  if (kLow >= lows || kHigh < before) return std::nullopt;
  return std::pair{kthOfNumbers(low, lows, kLow), kthOfNumbers(high, highs, kHigh - before)};
}

// The low and high axis values of a list of ratios, as axisAt gives each.
std::pair<double, double> axesAt(double* ratios, size_t n, double qLow, double qHigh) {
  if (n < 256) return {0.0, 0.0};
  const size_t kLow = size_t(std::round(qLow * double(n - 1))),
               kHigh = size_t(std::round(qHigh * double(n - 1)));
  if (const auto both = bothEndsKth(ratios, n, kLow, kHigh))
    return {std::log(both->first) / 2, std::log(both->second) / 2};
  return {axisAt(ratios, n, qLow), axisAt(ratios, n, qHigh)};
}

// Up to 64 opaque samples of a row, in order: their channel values and lumas from the tables, and the
// bins of their largest and smallest channels.
struct ToneChunk {
  static constexpr size_t kSize = 64;
  size_t count = 0;
  double r[kSize], g[kSize], b[kSize], luma[kSize];
  uint8_t high[kSize], low[kSize];
};

// What each sample of a chunk adds, in a plain loop without branches that the compiler vectorises: every
// lane is the scalar figure with the same operations in the same order, and a sample that fails a test
// adds 0 or is not counted.
struct ToneTerms {
  int32_t bin[ToneChunk::kSize];
  double warm[ToneChunk::kSize], tint[ToneChunk::kSize];
  int64_t colour[ToneChunk::kSize];
  double greyR[ToneChunk::kSize], greyG[ToneChunk::kSize], greyB[ToneChunk::kSize],
      greyWeight[ToneChunk::kSize], saturation[ToneChunk::kSize];
  int64_t deep = 0, shadow = 0, highlight = 0, clipped = 0, mids = 0, skin = 0, vivid = 0;
};

[[gnu::always_inline]] inline void toneTermsOf(const ToneChunk& in, ToneTerms& t) {
  // Where the target has fused multiply-add, clang would fuse a product and a sum into one rounding.
#ifdef __clang__
#pragma clang fp contract(off)
#endif
  int64_t deep = 0, shadow = 0, highlight = 0, clipped = 0, mids = 0, skin = 0, vivid = 0;
  // Past the chunk's count the slots hold what they held; they are worked out and never counted.
  for (size_t i = 0; i < ToneChunk::kSize; ++i) {
    const bool valid = i < in.count;
    const double r = in.r[i], g = in.g[i], b = in.b[i], luma = in.luma[i];
    const double largest = std::max(std::max(r, g), b), smallest = std::min(std::min(r, g), b);
    // Halving is exact, as dividing by 2 is.
    const double brightness = (luma + largest) * 0.5;
    // Truncation is the floor of a value of at least 0.
    t.bin[i] = int32_t(brightness * 255 + 0.5);
    deep += valid & (brightness < 0.06);
    shadow += valid & (brightness < 0.22);
    highlight += valid & (brightness > 0.85);
    clipped += valid & (largest >= 0.985);
    const bool mid = valid & (luma >= 0.08) & (luma <= 0.95);
    const double saturation = (largest - smallest) / largest;
    // The channel values rise with their bytes, so they order as the bytes do.
    const bool ordered = (r >= g) & (g >= b) & (r > b);
    const double hue = (g - b) / (r - b);
    skin += mid & ordered & (saturation > 0.15) & (saturation < 0.6) & (std::abs(hue - 0.42) < 0.25);
    vivid += mid & ordered & (saturation > 0.5) & (luma > 0.45) & (hue < 0.6);
    t.warm[i] = r / b;
    t.tint[i] = g * g / (r * b);
    t.colour[i] = mid & (luma > 0.12) & (largest < 0.97) & (smallest > 0.02) & (saturation < 0.7);
    const bool grey = mid & (luma > 0.15) & (luma < 0.92) & (saturation < 0.22);
    const double weight = grey ? (1 - saturation / 0.22) * (1 - std::abs(2 * luma - 1)) : 0.0;
    t.greyR[i] = r * weight;
    t.greyG[i] = g * weight;
    t.greyB[i] = b * weight;
    t.greyWeight[i] = weight;
    t.saturation[i] = mid ? saturation : 0.0;
    mids += mid;
  }
  t.deep += deep;
  t.shadow += shadow;
  t.highlight += highlight;
  t.clipped += clipped;
  t.mids += mids;
  t.skin += skin;
  t.vivid += vivid;
}

// Built three times, and the widest vectors taken that the processor has; no fused multiply-add in any.
[[gnu::noinline, gnu::target("avx512f")]] void toneTermsWidest(const ToneChunk& in, ToneTerms& t) {
  toneTermsOf(in, t);
}
[[gnu::noinline, gnu::target("avx2")]] void toneTermsWide(const ToneChunk& in, ToneTerms& t) {
  toneTermsOf(in, t);
}
[[gnu::noinline]] void toneTermsNarrow(const ToneChunk& in, ToneTerms& t) {
  toneTermsOf(in, t);
}

}  // namespace

std::optional<ToneMeasures> measureTone(ByteView rgba, int width, int height) {
  if (!measuresUsable(rgba, width, height)) return std::nullopt;
  static const VectorWidth vectors = widestVectors();
  const auto& u = unitTable();
  const int64_t step = sampleStep(int64_t(width) * height);
  Bins brightCounts, largestCounts, smallestCounts;
  int64_t samples = 0;
  double saturationSum = 0;
  ToneMeasures m;
  const size_t sampled = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  // Every sample's ratios are written at the end and kept by counting them; one slot past the last.
  ScratchRoom warmRoom(sampled + 1), tintRoom(sampled + 1);
  double* const warm = warmRoom.data();
  double* const tint = tintRoom.data();
  size_t colours = 0;
  ToneChunk chunk{};
  ToneTerms terms{};
  // The chunk's sums in sample order, so each adds exactly what one sample at a time would.
  const auto takeChunk = [&] {
    if (vectors == VectorWidth::avx512)
      toneTermsWidest(chunk, terms);
    else if (vectors == VectorWidth::avx2)
      toneTermsWide(chunk, terms);
    else
      toneTermsNarrow(chunk, terms);
    // The sums in registers while a chunk is added.
    double greyR = m.greyR, greyG = m.greyG, greyB = m.greyB, greyWeight = m.greyWeight,
           saturations = saturationSum;
    for (size_t i = 0; i < chunk.count; ++i) {
      brightCounts.add(size_t(std::min(terms.bin[i], 255)), int64_t(i));
      // A channel's value v / 255 falls into bin v.
      largestCounts.add(chunk.high[i], int64_t(i));
      smallestCounts.add(chunk.low[i], int64_t(i));
      warm[colours] = terms.warm[i];
      tint[colours] = terms.tint[i];
      colours += size_t(terms.colour[i]);
      // Adding 0 leaves the non-negative sums as they were.
      greyR += terms.greyR[i];
      greyG += terms.greyG[i];
      greyB += terms.greyB[i];
      greyWeight += terms.greyWeight[i];
      saturations += terms.saturation[i];
    }
    m.greyR = greyR;
    m.greyG = greyG;
    m.greyB = greyB;
    m.greyWeight = greyWeight;
    saturationSum = saturations;
    samples += int64_t(chunk.count);
    chunk.count = 0;
  };
  for (int64_t y = step / 2; y < height; y += step) {
    const uint8_t* row = rgba.data() + size_t(y) * size_t(width) * 4;
    // The next sampled row is rows away, where no stream of loads leads the processor to fetch it early.
    if (y + step < height) {
      const uint8_t* const next = row + size_t(step) * size_t(width) * 4;
      for (size_t at = 0; at < size_t(width) * 4; at += 64)
        __builtin_prefetch(next + at);
    }
    for (int64_t x = step / 2; x < width; x += step) {
      const uint8_t* p = row + size_t(x) * 4;
      if (p[3] < 128) continue;
      const size_t i = chunk.count++;
      chunk.high[i] = std::max({p[0], p[1], p[2]});
      chunk.low[i] = std::min({p[0], p[1], p[2]});
      chunk.r[i] = u[p[0]];
      chunk.g[i] = u[p[1]];
      chunk.b[i] = u[p[2]];
      // Three small tables that stay in the nearest cache, where the large one of red and green sums would
      // be fetched from afar after other work: the same double, as the sum of the red and green terms comes
      // first either way.
      chunk.luma[i] = lumaOf(p);
      if (chunk.count == ToneChunk::kSize) takeChunk();
    }
  }
  takeChunk();
  const int64_t deep = terms.deep, shadow = terms.shadow, highlight = terms.highlight,
                clipped = terms.clipped, mids = terms.mids, skin = terms.skin, vivid = terms.vivid;
  if (samples == 0) return std::nullopt;
  m.samples = samples;
  const std::array<int64_t, 256> brightBins = brightCounts.total(), largestBins = largestCounts.total(),
                                 smallestBins = smallestCounts.total();
  m.brightP05 = histogramAt(brightBins, samples, 0.05);
  m.brightP50 = histogramAt(brightBins, samples, 0.5);
  m.brightP95 = histogramAt(brightBins, samples, 0.95);
  m.brightP99 = histogramAt(brightBins, samples, 0.99);
  m.darkFloor = histogramAt(smallestBins, samples, 0.005);
  m.maxMedian = histogramAt(largestBins, samples, 0.5);
  m.brightCeiling = histogramAt(largestBins, samples, 0.995);
  const double all = double(samples);
  m.deepShadowShare = double(deep) / all;
  m.shadowShare = double(shadow) / all;
  m.highlightShare = double(highlight) / all;
  m.clippedShare = double(clipped) / all;
  if (mids > 0) {
    m.meanSaturation = saturationSum / double(mids);
    m.skinShare = double(skin) / double(mids);
    m.vividShare = double(vivid) / double(mids);
  }
  const auto [warmLow, warmHigh] = axesAt(warm, colours, 0.06, 0.94);
  const auto [tintLow, tintHigh] = axesAt(tint, colours, 0.06, 0.94);
  m.warmP06 = warmLow;
  m.warmP94 = warmHigh;
  m.tintSpread = tintHigh - tintLow;
  return m;
}

namespace {

// The median response of the sites whose energy is at most the k-th smallest, for a k near the low end, in
// one pass: the sites at most a pivot read off every 64th energy are kept with their responses, in site
// order, and both selections run on those few. Nothing when the pivot does not leave k among them.
std::optional<double> flatResponses(const double* responses, const double* energies, size_t count, size_t k) {
  constexpr size_t kStride = kSampleStride;
  if (count < 64 * kStride || k >= count / 8) return std::nullopt;
  ScratchList sampleList;
  std::vector<double>& sample = *sampleList;
  takeSample(energies, count, sample);
  const size_t m = sample.size();
  // As nearEndKth: k's place in the sample moved a 32nd of the sample up, so the pivot is very likely past k.
  const size_t at = std::min(m - 1, k * m / count + m / 32 + 1);
  const double pivot = kthOfNumbers(sample.data(), m, at);
  const size_t room = std::min(count, (at + 2) * kStride * 2);
  ScratchRoom keptEnergyRoom(room), keptResponseRoom(room);
  double* const keptEnergies = keptEnergyRoom.data();
  double* const keptResponses = keptResponseRoom.data();
  const size_t kept = keptBeyond<false>(energies, responses, count, pivot, room, keptEnergies, keptResponses);
  if ((kept == room && room < count) || k >= kept) return std::nullopt;
  // Every site left out has more energy than every one kept, so the k-th smallest is the kept ones' k-th,
  // and every site at most that far is among them.
  const double threshold = kthOfNumbers(keptEnergies, kept, k);
  size_t flat = 0;
  for (size_t i = 0; i < kept; ++i) {
    keptResponses[flat] = keptResponses[i];
    flat += keptEnergies[i] <= threshold;
  }
  return kthOfNumbers(keptResponses, flat, flat / 2);
}

std::optional<double> noiseOfSitesAt(const double* responses, const double* energies, size_t count,
                                     double fraction) {
  if (count < 256) return std::nullopt;
  // The energies pair with the responses, so they are selected among without being moved.
  const size_t k = size_t(std::floor(double(count) * fraction));
  if (const auto flat = flatResponses(responses, energies, count, k)) return *flat / 4.047 * 255;
  const double threshold = kthOfNumbers(energies, count, k);
  ScratchRoom flatRoom(count);
  double* const flat = flatRoom.data();
  size_t flats = 0;
  for (size_t i = 0; i < count; ++i)
    if (energies[i] <= threshold) flat[flats++] = responses[i];
  return kthOfNumbers(flat, flats, flats / 2) / 4.047 * 255;
}

}  // namespace

std::optional<double> noiseOfSites(const std::vector<double>& responses, const std::vector<double>& energies,
                                   size_t count, double fraction) {
  return noiseOfSitesAt(responses.data(), energies.data(), count, fraction);
}

std::optional<double> measureNoise(ByteView rgba, int width, int height) {
  if (!measuresUsable(rgba, width, height)) return std::nullopt;
  const int64_t step = sampleStep(int64_t(width) * height);
  const size_t stride = size_t(width) * 4;
  ScratchList responses, energies;
  const size_t sites = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  responses->reserve(sites);
  energies->reserve(sites);
  std::vector<const uint8_t*> row;
  row.reserve(size_t(width));
  for (int64_t y = step / 2; y < height; y += step) {
    if (y <= 1 || y >= height - 2) continue;
    row.clear();
    for (int64_t x = step / 2; x < width; x += step) {
      if (x <= 1 || x >= width - 2) continue;
      const uint8_t* site = rgba.data() + size_t(y) * stride + size_t(x) * 4;
      if (site[3] < 128) continue;
      const double luma = lumaOf(site);
      if (luma <= 0.03 || luma >= 0.97) continue;
      row.push_back(site);
    }
    // Lumas are never NaN, so every site is kept.
    figuresOfRow(
        row,
        [&](const uint8_t* site, int dx, int dy) {
          return lumaOf(site + std::ptrdiff_t(dy) * std::ptrdiff_t(stride) + dx * 4);
        },
        [&](double response, double energy, bool) {
          responses->push_back(response);
          energies->push_back(energy);
        });
  }
  return noiseOfSites(*responses, *energies, responses->size(), 0.1);
}

std::optional<double> noiseOfPlane(const std::vector<double>& plane, int width, int height) {
  if (width < 1 || height < 1 || plane.size() / size_t(width) < size_t(height)) return std::nullopt;
  PlaneSites sites(width, height);
  for (int y = 0; y < height; ++y) {
    std::copy_n(plane.data() + size_t(y) * size_t(width), width, sites.nextRow());
    sites.rowDone();
  }
  return sites.noise(0.03);
}

std::optional<double> measureDetail(ByteView rgba, int width, int height) {
  if (width <= 15 || height <= 15 || !measuresUsable(rgba, width, height)) return std::nullopt;
  const double unlessOpaque[2] = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  const int halfW = width / 2, halfH = height / 2;
  const int quarterW = width / 4, quarterH = height / 4;
  // The half plane's rows are made one after another and each pair of them gives a quarter row.
  PlaneSites half(halfW, halfH), quarter(quarterW, quarterH);
  const size_t stride = size_t(width) * 4;
  const double* const redGreen = redGreenLumas().data();
  const double* above = nullptr;
  const int64_t halfStep = half.step(), halfStripe = half.stripe();
  // The mean luma of the two pixels at `top` and the two below them.
  const auto halfValue = [&](const uint8_t* top) {
    const uint64_t upper = pixelPair(top), lower = pixelPair(top + stride);
    // Opaque is an alpha of 128 or more: its top bit set, in all four. A mean of lumas is never -0, so
    // adding 0 leaves it as it is, and adding a NaN makes it one, without a branch on the alphas.
    const uint64_t alphas = upper & lower;
    const double mean = (pairedLuma(redGreen, upper) + pairedLuma(redGreen, upper >> 32) +
                         pairedLuma(redGreen, lower) + pairedLuma(redGreen, lower >> 32)) /
                        4;
    return mean + unlessOpaque[(alphas & (alphas >> 32)) >> 31 & 1];
  };
  for (int i = 0; i < halfH; ++i) {
    // Made straight into the kept row's phases, so no copy lays it out again.
    double* const kept = half.keptRow();
    const uint8_t* const rowTop = rgba.data() + size_t(2 * i) * stride;
    if (halfStep == 2) {
      // Columns 2j and 2j + 1 side by side: the j-th values of the first and second phase.
      const int pairs = halfW / 2;
      for (int j = 0; j < pairs; ++j) {
        kept[j] = halfValue(rowTop + size_t(j) * 16);
        kept[halfStripe + j] = halfValue(rowTop + size_t(j) * 16 + 8);
      }
      if (halfW % 2 == 1) kept[pairs] = halfValue(rowTop + size_t(pairs) * 16);
    } else {
      for (int64_t phase = 0; phase < halfStep; ++phase) {
        double* out = kept + phase * halfStripe;
        for (int64_t j = phase; j < halfW; j += halfStep)
          *out++ = halfValue(rowTop + size_t(j) * 8);
      }
    }
    if (i % 2 == 1 && i / 2 < quarterH) {
      double* q = quarter.keptRow();
      if (halfStep == 2 && quarter.step() == 1) {
        // Column 2j of a half row is the first phase's j-th value, 2j + 1 the second's.
        for (int j = 0; j < quarterW; ++j)
          q[j] = (above[j] + above[halfStripe + j] + kept[j] + kept[halfStripe + j]) / 4;
      } else {
        for (int j = 0; j < quarterW; ++j) {
          const int64_t left = half.at(2 * j), right = half.at(2 * j + 1);
          q[quarter.at(j)] = (above[left] + above[right] + kept[left] + kept[right]) / 4;
        }
      }
      quarter.keptRowDone();
    }
    above = kept;
    half.keptRowDone();
  }
  const auto a = half.noise(0.03);
  const auto b = quarter.noise(0.03);
  if (!a || !b) return std::nullopt;
  return *a - 0.5 * *b;
}

std::optional<FaceLight> measureFaceLight(ByteView rgba, int width, int height,
                                          const std::vector<FaceBox>& faces) {
  if (faces.empty() || !measuresUsable(rgba, width, height)) return std::nullopt;
  const auto& u = unitTable();
  struct Sample {
    double value;
    double weight;
  };
  std::vector<Sample> samples;
  FaceLight light;
  const double w = width, h = height;
  for (const FaceBox& box : faces) {
    // Boxes come from other devices' face rows: a NaN passes every size test and an overflow would reach the
    // integer conversions below.
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h))
      continue;
    const double area = box.w * box.h;
    if (box.w <= 0 || box.h <= 0 || area < 0.0001 || !std::isfinite(area)) continue;
    const double x0 = std::clamp(std::floor((box.x + 0.2 * box.w) * w), 0.0, w - 1);
    const double x1 = std::clamp(std::ceil((box.x + 0.8 * box.w) * w), x0 + 1, w);
    const double y0 = std::clamp(std::floor((box.y + 0.3 * box.h) * h), 0.0, h - 1);
    const double y1 = std::clamp(std::ceil((box.y + 0.85 * box.h) * h), y0 + 1, h);
    const int left = int(x0), right = int(x1), top = int(y0), bottom = int(y1);
    const int step = std::max(1, int(std::floor(std::sqrt((x1 - x0) * (y1 - y0) / 400))));
    const size_t first = samples.size();
    for (int y = top; y < bottom; y += step)
      for (int x = left; x < right; x += step) {
        const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (p[3] >= 128) samples.push_back({u[std::max({p[0], p[1], p[2]})], 0});
      }
    const size_t count = samples.size() - first;
    for (size_t i = first; i < samples.size(); ++i)
      samples[i].weight = area / double(count);
    light.area += area;
  }
  if (samples.size() < 16) return std::nullopt;
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.value < b.value; });
  double total = 0;
  for (const Sample& s : samples)
    total += s.weight;
  double running = 0;
  light.level = samples.back().value;
  for (const Sample& s : samples) {
    running += s.weight;
    if (running >= total / 2) {
      light.level = s.value;
      break;
    }
  }
  return light;
}

}  // namespace ombrel::media
