#include <algorithm>
#include <array>
#include <cmath>

#include "core_media/src/burst/burst_modes.h"

namespace ombrel::media::burst {
namespace {

constexpr int kFusionBand = 128;
// A merged row reads the colours of at most 30 rows either side of its band, and the weights of at most
// 14 (three levels of 5-tap halvings and doublings, with the detail's own halving); 32 keeps band starts
// on the level-3 grid. Columns reach as far.
constexpr int kFusionMargin = 32;
// Both passes go through a band in tiles of this many columns, so that its colours, weights and detail
// sums are held for a tile, not for the picture's width.
constexpr int kFusionTile = 512;
// Bands go through both passes two at a time, so that fewer rows are margins; progress still comes a band
// at a time.
constexpr int kBandsAtOnce = 2;

const std::array<float, 1024>& wellExposedTable() {
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
      const double d = i / 1023.0 - 0.5;
      t[size_t(i)] = float(std::exp(-12.5 * d * d));
    }
    return t;
  }();
  return table;
}

// A single-precision image of n interleaved channels. Reshaping keeps its storage, so a band's levels are
// allocated (and first touched) once for the whole merge.
struct FusionImage {
  int width = 0, height = 0, channels = 1;
  std::vector<float> v;
  FusionImage() = default;
  FusionImage(int w, int h, int n) { reshape(w, h, n); }
  void reshape(int w, int h, int n) {
    width = w;
    height = h;
    channels = n;
    v.resize(size_t(w) * size_t(h) * size_t(n));
  }
  float* at(int x, int y) { return v.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
  const float* at(int x, int y) const {
    return v.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
  }
};

// Band colours are kept as 16-bit values and read as floats where they are used.
inline float valueOf(float v) {
  return v;
}
inline float valueOf(uint16_t v) {
  return v * (1.f / 65535);
}

int reflectIndex(int i, int size) {
  if (i < 0) i = -i;
  if (i >= size) i = 2 * size - i - 2;
  return std::clamp(i, 0, size - 1);
}

int halved(int n) {
  return (n + 1) >> 1;
}

// `out` = the W x H image `in` blurred and halved; `across` holds the last eight rows halved only, enough
// for the five (or their reflections) each output row reads.
template <int N, class T>
void reduceInto(const T* in, int W, int H, FusionImage& across, FusionImage& out) {
  const int w = halved(W), h = halved(H);
  constexpr float k[5] = {1.f / 16, 4.f / 16, 6.f / 16, 4.f / 16, 1.f / 16};
  // The five source columns of every output column, reflected once.
  std::vector<int32_t> taps(static_cast<size_t>(w) * 5);
  for (int x = 0; x < w; ++x)
    for (int t = 0; t < 5; ++t)
      taps[size_t(x) * 5 + size_t(t)] = reflectIndex(2 * x + t - 2, W);
  across.reshape(w, 8, N);
  const auto halve = [&](int y) {
    const T* row = in + size_t(y) * size_t(W) * N;
    float* o = across.at(0, y & 7);
    for (int x = 0; x < w; ++x) {
      const int32_t* tap = taps.data() + size_t(x) * 5;
      for (int c = 0; c < N; ++c)
        o[x * N + c] = k[0] * valueOf(row[tap[0] * N + c]) + k[1] * valueOf(row[tap[1] * N + c]) +
                       k[2] * valueOf(row[tap[2] * N + c]) + k[3] * valueOf(row[tap[3] * N + c]) +
                       k[4] * valueOf(row[tap[4] * N + c]);
    }
  };
  out.reshape(w, h, N);
  const size_t values = size_t(w) * N;
  int halvedRows = 0;
  for (int y = 0; y < h; ++y) {
    while (halvedRows <= std::min(2 * y + 2, H - 1))
      halve(halvedRows++);
    const float* r[5];
    for (int t = 0; t < 5; ++t)
      r[t] = across.at(0, reflectIndex(2 * y + t - 2, H) & 7);
    float* o = out.at(0, y);
    for (size_t i = 0; i < values; ++i)
      o[i] = k[0] * r[0][i] + k[1] * r[1][i] + k[2] * r[2][i] + k[3] * r[3][i] + k[4] * r[4][i];
  }
}

template <class T>
void reduceInto(const T* in, int W, int H, int channels, FusionImage& across, FusionImage& out) {
  if (channels == 3)
    reduceInto<3>(in, W, H, across, out);
  else
    reduceInto<1>(in, W, H, across, out);
}

FusionImage reduceImage(const FusionImage& in) {
  FusionImage across, out;
  reduceInto(in.v.data(), in.width, in.height, in.channels, across, out);
  return out;
}

// `in` doubled to W x H, one row at a time: `row(j)` names where row j goes, `done(j, row)` takes it.
// `across` holds the last four rows doubled across, enough for the three each output row reads.
template <int N, class Target, class Done>
void expandRows(const FusionImage& in, int W, int H, FusionImage& across, Target row, Done done) {
  const int w = in.width, h = in.height;
  across.reshape(W, 4, N);
  std::vector<int32_t> before(static_cast<size_t>(W)), centre(before), next(before);
  for (int i = 0; i < W; ++i) {
    const int b = i >> 1;
    before[size_t(i)] = reflectIndex(b - 1, w);
    centre[size_t(i)] = reflectIndex(b, w);
    next[size_t(i)] = reflectIndex(b + 1, w);
  }
  const auto widen = [&](int y) {
    const float* source = in.at(0, y);
    float* out = across.at(0, y & 3);
    for (int i = 0; i < W; ++i) {
      const float* pc = source + centre[size_t(i)] * N;
      const float* pn = source + next[size_t(i)] * N;
      if (i & 1) {
        for (int c = 0; c < N; ++c)
          out[i * N + c] = (pc[c] + pn[c]) * 0.5f;
      } else {
        const float* pb = source + before[size_t(i)] * N;
        for (int c = 0; c < N; ++c)
          out[i * N + c] = (pb[c] + pn[c]) * 0.125f + pc[c] * 0.75f;
      }
    }
  };
  const size_t values = size_t(W) * N;
  int widened = 0;
  for (int j = 0; j < H; ++j) {
    const int b = j >> 1;
    while (widened <= std::min(b + 1, h - 1))
      widen(widened++);
    const float* pc = across.at(0, reflectIndex(b, h) & 3);
    const float* pn = across.at(0, reflectIndex(b + 1, h) & 3);
    float* o = row(j);
    if (j & 1) {
      for (size_t i = 0; i < values; ++i)
        o[i] = (pc[i] + pn[i]) * 0.5f;
    } else {
      const float* pb = across.at(0, reflectIndex(b - 1, h) & 3);
      for (size_t i = 0; i < values; ++i)
        o[i] = (pb[i] + pn[i]) * 0.125f + pc[i] * 0.75f;
    }
    done(j, o);
  }
}

FusionImage expandImage(const FusionImage& in, int W, int H) {
  FusionImage across, out(W, H, 3);
  expandRows<3>(
      in, W, H, across, [&](int j) { return out.at(0, j); }, [](int, const float*) {});
  return out;
}

// Scratch a band's pyramid reuses from band to band.
struct PyramidScratch {
  // Rows halved across, rows doubled across, and one expanded row.
  FusionImage halvedRows, doubledRows, back;
};

// sum += weight x (image - expand(reduce(image))) for the W x H colour image; its reduction goes to
// `smaller`, the next level's image.
template <class T>
void addDetail(FusionImage& sum, const T* image, int W, int H, const float* weight, FusionImage& smaller,
               PyramidScratch& scratch) {
  reduceInto<3>(image, W, H, scratch.halvedRows, smaller);
  scratch.back.reshape(W, 1, 3);
  expandRows<3>(
      smaller, W, H, scratch.doubledRows, [&](int) { return scratch.back.v.data(); },
      [&](int j, const float* back) {
        const size_t first = size_t(j) * size_t(W);
        float* s = sum.at(0, j);
        const T* in = image + first * 3;
        const float* wt = weight + first;
        for (size_t x = 0; x < size_t(W); ++x)
          for (size_t c = 0; c < 3; ++c)
            s[x * 3 + c] += wt[x] * (valueOf(in[x * 3 + c]) - back[x * 3 + c]);
      });
}

FusionImage addDetail(FusionImage& sum, const FusionImage& image, const FusionImage& weight) {
  FusionImage smaller;
  PyramidScratch scratch;
  addDetail(sum, image.v.data(), image.width, image.height, weight.v.data(), smaller, scratch);
  return smaller;
}

void addWeighted(FusionImage& sum, const FusionImage& image, const FusionImage& weight) {
  for (size_t p = 0; p < weight.v.size(); ++p)
    for (size_t c = 0; c < 3; ++c)
      sum.v[p * 3 + c] += weight.v[p] * image.v[p * 3 + c];
}

std::vector<float> ghostMask(const Scan& scan, const uint8_t* ref, const uint8_t* frame, const Field& field,
                             double gain) {
  const int w = scan.width, h = scan.height, cols = w / 8, rows = h / 8;
  const auto& lin = linearTable();
  std::vector<float> mask(size_t(cols) * size_t(rows), 1);
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      const int x0 = 8 * bx, y0 = 8 * by;
      const auto [dx, dy] = displacementAt(field, x0 + 3.5, y0 + 3.5);
      const int dxi = wholeShift(dx), dyi = wholeShift(dy);
      if (x0 + dxi < 0 || y0 + dyi < 0 || x0 + dxi + 8 > w || y0 + dyi + 8 > h) continue;
      std::array<double, 3> refSum{}, frameSum{};
      int k = 0, l = 0, m = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const uint8_t* r = ref + (size_t(y0 + v) * size_t(w) + size_t(x0 + u)) * 4;
          const uint8_t* f = frame + (size_t(y0 + dyi + v) * size_t(w) + size_t(x0 + dxi + u)) * 4;
          const bool refSaturated = std::max({r[0], r[1], r[2]}) >= 240;
          const bool frameSaturated = std::max({f[0], f[1], f[2]}) >= 240;
          if (!refSaturated && !frameSaturated) {
            for (size_t c = 0; c < 3; ++c) {
              refSum[c] += lin[r[c]];
              frameSum[c] += lin[f[c]];
            }
            ++k;
          } else if (refSaturated != frameSaturated) {
            ++l;
            const double lf = luma709(lin[f[0]], lin[f[1]], lin[f[2]]) * gain;
            const double lr = luma709(lin[r[0]], lin[r[1]], lin[r[2]]);
            if (frameSaturated ? lr < lf / 2 : lf < lr / 2) ++m;
          }
        }
      double d = 0;
      if (k >= 16)
        for (size_t c = 0; c < 3; ++c) {
          const double r = refSum[c] / k, f = frameSum[c] / k;
          if (r < 0.02 || f < 0.02) continue;
          d = std::max(d, std::abs(std::log2(gain * f / r)));
        }
      if (l >= 16 && 2 * m > l) d = std::max(d, 1.0);
      mask[size_t(by) * size_t(cols) + size_t(bx)] = float(d <= 0.35 ? 1 : d >= 0.7 ? 0 : (0.7 - d) / 0.35);
    }
  std::vector<float> least(mask.size());
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      float v = 1;
      for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, rows - 1); ++ny)
        for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, cols - 1); ++nx)
          v = std::min(v, mask[size_t(ny) * size_t(cols) + size_t(nx)]);
      least[size_t(by) * size_t(cols) + size_t(bx)] = v;
    }
  return least;
}

FusionImage blendCoarse(std::vector<FusionImage> coarse, std::vector<FusionImage> coarseWeights) {
  std::vector<std::pair<int, int>> sizes{{coarse[0].width, coarse[0].height}};
  while (std::min(sizes.back().first, sizes.back().second) >= 9)
    sizes.push_back({halved(sizes.back().first), halved(sizes.back().second)});
  std::vector<FusionImage> sums;
  for (auto [sw, sh] : sizes)
    sums.emplace_back(sw, sh, 3);
  for (size_t i = 0; i < coarse.size(); ++i) {
    FusionImage image = std::move(coarse[i]), weight = std::move(coarseWeights[i]);
    for (size_t level = 0; level + 1 < sizes.size(); ++level) {
      image = addDetail(sums[level], image, weight);
      weight = reduceImage(weight);
    }
    addWeighted(sums.back(), image, weight);
  }
  FusionImage blended = sums.back();
  for (size_t level = sizes.size() - 1; level-- > 0;) {
    blended = expandImage(blended, sizes[level].first, sizes[level].second);
    for (size_t p = 0; p < blended.v.size(); ++p)
      blended.v[p] += sums[level].v[p];
  }
  return blended;
}

class Fusion {
 public:
  Fusion(const MergeFrame& reference, const Scan& scan, const std::vector<Aligned>& kept)
      : reference_(reference), kept_(kept), w_(scan.width), h_(scan.height), columns_(scan.width) {
    const int cols = w_ / 8;
    for (int x = 0; x < w_; ++x) {
      const double u = std::clamp((x - 3.5) / 8, 0.0, double(cols - 1));
      maskColumn_.push_back(std::min(int(std::floor(u)), cols - 2));
      maskFraction_.push_back(u - maskColumn_.back());
    }
    for (const Aligned& a : kept)
      masks_.push_back(
          ghostMask(scan, reference.rgba.data(), a.frame.rgba.data(), a.field, gainFor(a.check.ev)));
    colour_.resize(size_t(w_) * 3 * 3);
    grey_.resize(size_t(w_) * 3);
    outside_.resize(size_t(w_) * 3);
  }

  size_t frames() const { return kept_.size() + 1; }

  // Band buffers for up to `columns` x `rows` pixels of each frame; those held before are let go first.
  void hold(int columns, int rows) {
    const size_t most = size_t(columns) * size_t(rows);
    buffers_.clear();
    weights_.clear();
    for (size_t i = 0; i < frames(); ++i) {
      buffers_.emplace_back(most * 3);
      weights_.emplace_back(most);
    }
    heldFirst_ = heldEnd_ = 0;
  }

  // Warped colours into the band buffers and normalised weights for rows [first, end) of columns
  // [x0, x1). The rows the band before already holds are moved up, not warped again, but for its last
  // row, which lacked its lower neighbour. A moved first row keeps the weight it took with its upper
  // neighbour: no merged row reaches back to a band's first row (the coarse pass needs 14 rows of its 16,
  // the fine pass at most 30 of its 32). A tile's edge columns lack a neighbour the same way.
  void fusionWeights(int first, int end, int x0, int x1) {
    const int rows = end - first;
    const size_t W = size_t(x1 - x0), pixels = W * size_t(rows);
    int from = first;
    if (x0 != x0_ || x1 != x1_) heldFirst_ = heldEnd_ = 0;
    x0_ = x0;
    x1_ = x1;
    if (first > heldFirst_ && first < heldEnd_ - 1 && end >= heldEnd_) {
      from = heldEnd_ - 1;
      const size_t shift = size_t(first - heldFirst_) * W, kept = size_t(from - first) * W;
      for (size_t i = 0; i < frames(); ++i) {
        std::copy_n(buffers_[i].begin() + ptrdiff_t(shift * 3), kept * 3, buffers_[i].begin());
        std::copy_n(weights_[i].begin() + ptrdiff_t(shift), kept, weights_[i].begin());
      }
    }
    heldFirst_ = first;
    heldEnd_ = end;
    // The row above the first new one is warped again for its greys.
    const int warpFrom = std::max(from - 1, first);
    const size_t fresh = size_t(from - first) * W;
    for (size_t i = 0; i < frames(); ++i) {
      uint16_t* buffer = buffers_[i].data();
      float* weight = weights_[i].data();
      // A row is weighed once the row below it is warped.
      for (int y = warpFrom; y <= end; ++y) {
        if (y < end) {
          float* c = colourRow(y);
          uint8_t* outside = outsideRow(y);
          float* grey = greyRow(y);
          std::fill_n(outside, W, 0);
          warpRow(i, y, c, outside);
          uint16_t* out = buffer + size_t(y - first) * W * 3;
          for (size_t x = 0; x < W; ++x) {
            for (size_t k = 0; k < 3; ++k)
              out[x * 3 + k] = uint16_t(c[x * 3 + k] * 65535 + 0.5f);
            grey[x] = (c[x * 3] + c[x * 3 + 1] + c[x * 3 + 2]) / 3;
          }
        }
        if (y - 1 >= from) weighRow(i, y - 1, first, end, weight + size_t(y - 1 - first) * W);
      }
    }
    // Each pixel's weights over their sum, summed in frame order.
    for (size_t p = fresh; p < pixels; ++p) {
      float total = 0;
      for (size_t i = 0; i < frames(); ++i)
        total += weights_[i][p];
      for (size_t i = 0; i < frames(); ++i)
        weights_[i][p] /= total;
    }
  }

  // The last band's 16-bit colours and normalised weights of frame i, rows of x1 - x0 pixels.
  const uint16_t* colours(size_t i) const { return buffers_[i].data(); }
  const float* weights(size_t i) const { return weights_[i].data(); }

 private:
  // Block values stand at block centres: where a pixel row falls between two block rows.
  void maskRow(int y, int& j, double& fraction) const {
    const int rows = h_ / 8;
    const double v = std::clamp((y - 3.5) / 8, 0.0, double(rows - 1));
    j = std::min(int(std::floor(v)), rows - 2);
    fraction = v - j;
  }
  float maskAt(const std::vector<float>& mask, int x, int j, double fy) const {
    const size_t cols = size_t(w_ / 8);
    const size_t i = size_t(maskColumn_[size_t(x)]);
    const double fx = maskFraction_[size_t(x)];
    const float* top = mask.data() + size_t(j) * cols + i;
    const float* bottom = top + cols;
    const double upper = top[0] + (double(top[1]) - top[0]) * fx;
    const double lower = bottom[0] + (double(bottom[1]) - bottom[0]) * fx;
    return float(upper + (lower - upper) * fy);
  }

  // The last three warped rows: colours, greys and where the warp fell outside its frame.
  float* colourRow(int y) { return colour_.data() + size_t(y % 3) * size_t(w_) * 3; }
  float* greyRow(int y) { return grey_.data() + size_t(y % 3) * size_t(w_); }
  uint8_t* outsideRow(int y) { return outside_.data() + size_t(y % 3) * size_t(w_); }

  // Frame i's weights of row y in the band [first, end), whose rows y - 1 to y + 1 are warped.
  void weighRow(size_t i, int y, int first, int end, float* weight) {
    const auto& well = wellExposedTable();
    const float* grey = greyRow(y);
    const float* above = y > first ? greyRow(y - 1) : nullptr;
    const float* below = y + 1 < end ? greyRow(y + 1) : nullptr;
    const float* colour = colourRow(y);
    const uint8_t* outside = outsideRow(y);
    int maskRowIndex = 0;
    double maskRowFraction = 0;
    maskRow(y, maskRowIndex, maskRowFraction);
    const int n = x1_ - x0_;
    for (int x = 0; x < n; ++x) {
      if (outside[x]) {
        weight[x] = 0;
        continue;
      }
      const float m = grey[x];
      const float left = x > 0 ? grey[x - 1] : m, right = x + 1 < n ? grey[x + 1] : m;
      const float up = above ? above[x] : m, down = below ? below[x] : m;
      const float contrast = std::abs(4 * m - left - right - up - down);
      const float* c = colour + size_t(x) * 3;
      const float saturation =
          std::sqrt(((c[0] - m) * (c[0] - m) + (c[1] - m) * (c[1] - m) + (c[2] - m) * (c[2] - m)) / 3);
      const auto k = [](float v) { return size_t(std::clamp(int(v * 1023 + 0.5f), 0, 1023)); };
      const float exposed = well[k(c[0])] * well[k(c[1])] * well[k(c[2])];
      float value = contrast * saturation * exposed + 1e-12f;
      if (i > 0) value *= maskAt(masks_[i - 1], x0_ + x, maskRowIndex, maskRowFraction);
      weight[x] = value;
    }
  }

  // Row y of frame i in columns [x0, x1), warped onto the reference.
  void warpRow(size_t i, int y, float* c, uint8_t* outside) {
    if (i == 0) {
      const uint8_t* p = reference_.rgba.data() + (size_t(y) * size_t(w_) + size_t(x0_)) * 4;
      for (int x = 0; x < x1_ - x0_; ++x)
        for (int k = 0; k < 3; ++k)
          c[x * 3 + k] = p[x * 4 + k] * (1.f / 255);
      return;
    }
    const Aligned& frame = kept_[i - 1];
    const uint8_t* pixels = frame.frame.rgba.data();
    fieldRow(frame.field, y, dxRow_, dyRow_);
    for (int x = x0_; x < x1_; ++x) {
      const int at = x - x0_;
      double dx = 0, dy = 0;
      displacementAcross(dxRow_, dyRow_, columns_, x, dx, dy);
      double sx = x + dx, sy = y + dy;
      if (sx < 0 || sx > w_ - 1 || sy < 0 || sy > h_ - 1) {
        outside[at] = 1;
        sx = std::clamp(sx, 0.0, double(w_ - 1));
        sy = std::clamp(sy, 0.0, double(h_ - 1));
      }
      const int X = std::min(int(std::floor(sx)), w_ - 2), Y = std::min(int(std::floor(sy)), h_ - 2);
      const double fx = sx - X, fy = sy - Y;
      const uint8_t* p00 = pixels + (size_t(Y) * size_t(w_) + size_t(X)) * 4;
      const uint8_t* p01 = p00 + size_t(w_) * 4;
      for (int k = 0; k < 3; ++k) {
        const double top = p00[k] + (p00[4 + k] - p00[k]) * fx;
        const double bottom = p01[k] + (p01[4 + k] - p01[k]) * fx;
        c[at * 3 + k] = float((top + (bottom - top) * fy) * (1.0 / 255));
      }
    }
  }

  const MergeFrame& reference_;
  const std::vector<Aligned>& kept_;
  int w_, h_;
  Columns columns_;
  std::vector<std::vector<float>> masks_;
  std::vector<int32_t> maskColumn_;
  std::vector<double> maskFraction_;
  std::vector<std::vector<uint16_t>> buffers_;
  std::vector<std::vector<float>> weights_;
  // Three rows of warped colours, their greys and where a warp fell outside its frame.
  std::vector<float> colour_, grey_;
  std::vector<uint8_t> outside_;
  // The rows and columns the buffers hold.
  int heldFirst_ = 0, heldEnd_ = 0;
  int x0_ = 0, x1_ = 0;
  std::vector<double> dxRow_, dyRow_;
};

}  // namespace

BurstMergeResult fuseFrames(const MergeFrame& reference, Scan scan, const std::vector<Aligned>& kept,
                            const MergeProgress& report, const CancelToken& stop) {
  const int w = scan.width, h = scan.height;
  Fusion fusion(reference, scan, kept);
  scan = Scan();
  const size_t frames = fusion.frames();
  const int w3 = halved(halved(halved(w))), h3 = halved(halved(halved(h)));
  std::vector<FusionImage> coarse(frames, FusionImage(w3, h3, 3)),
      coarseWeights(frames, FusionImage(w3, h3, 1));
  const int bands = (h + kFusionBand - 1) / kFusionBand;
  // The rows bands [b, last) read and the rows they give.
  const auto bandRows = [&](int b, int last, int& start, int& end, int& outEnd) {
    start = std::max(kFusionBand * b - kFusionMargin, 0);
    end = std::min(h, kFusionBand * last + kFusionMargin);
    outEnd = std::min(h, kFusionBand * last);
  };

  // The level-3 rows a band gives need 14 rows beyond it (three 5-tap halvings); 16 keeps its start on the
  // level-3 grid. Further rows would not change them. Columns go in tiles the same way.
  constexpr int kCoarseMargin = 16;
  const int tiles = (w + kFusionTile - 1) / kFusionTile;
  // Both passes share one tile's band buffers, so that the fine pass finds them already in use.
  fusion.hold(std::min(w, kFusionTile + 2 * kFusionMargin), kBandsAtOnce * kFusionBand + 2 * kFusionMargin);
  {
    FusionImage across, weightAcross, image[3], weight[3];
    for (int b = 0; b < bands; b += kBandsAtOnce) {
      const int last = std::min(bands, b + kBandsAtOnce);
      const int start = std::max(kFusionBand * b - kCoarseMargin, 0);
      const int end = std::min(h, kFusionBand * last + kCoarseMargin);
      const int outEnd = std::min(h, kFusionBand * last);
      for (int t = 0; t < tiles; ++t) {
        const int x0 = std::max(kFusionTile * t - kCoarseMargin, 0);
        const int x1 = std::min(w, kFusionTile * t + kFusionTile + kCoarseMargin);
        const int outX1 = std::min(w, kFusionTile * t + kFusionTile);
        const int cols = x1 - x0;
        fusion.fusionWeights(start, end, x0, x1);
        for (size_t i = 0; i < frames; ++i) {
          reduceInto<3>(fusion.colours(i), cols, end - start, across, image[0]);
          reduceInto<3>(image[0].v.data(), image[0].width, image[0].height, across, image[1]);
          reduceInto<3>(image[1].v.data(), image[1].width, image[1].height, across, image[2]);
          reduceInto<1>(fusion.weights(i), cols, end - start, weightAcross, weight[0]);
          reduceInto<1>(weight[0].v.data(), weight[0].width, weight[0].height, weightAcross, weight[1]);
          reduceInto<1>(weight[1].v.data(), weight[1].width, weight[1].height, weightAcross, weight[2]);
          const int firstRow = kFusionBand * b / 8, lastRow = (outEnd + 7) / 8, offset = start / 8;
          const int firstCol = kFusionTile * t / 8, lastCol = (outX1 + 7) / 8, colOffset = x0 / 8;
          for (int r = firstRow; r < lastRow; ++r) {
            std::copy_n(image[2].at(firstCol - colOffset, r - offset), size_t(lastCol - firstCol) * 3,
                        coarse[i].at(firstCol, r));
            std::copy_n(weight[2].at(firstCol - colOffset, r - offset), size_t(lastCol - firstCol),
                        coarseWeights[i].at(firstCol, r));
          }
        }
      }
      for (int done = b; done < last; ++done) {
        stop.throwIfCancelled();
        report(0.3 + 0.7 * 0.4 * (done + 1) / bands);
      }
    }
  }

  // The coarse blend: a full Laplacian pyramid of the level-3 images, which then go.
  const FusionImage blended = blendCoarse(std::move(coarse), std::move(coarseWeights));

  BurstMergeResult result;
  result.width = w;
  result.height = h;
  result.rgba.resize(size_t(w) * size_t(h) * 4);
  // Each level's detail sums, the levels of one frame's colours and weights, and the scratch between them.
  std::array<FusionImage, 3> detail;
  std::array<FusionImage, 3> smaller;
  std::array<FusionImage, 2> weight;
  FusionImage picture, weightAcross;
  PyramidScratch scratch;
  for (int b = 0; b < bands; b += kBandsAtOnce) {
    const int last = std::min(bands, b + kBandsAtOnce);
    int start = 0, end = 0, outEnd = 0;
    bandRows(b, last, start, end, outEnd);
    const int rows = end - start;
    for (int t = 0; t < tiles; ++t) {
      const int x0 = std::max(kFusionTile * t - kFusionMargin, 0);
      const int x1 = std::min(w, kFusionTile * t + kFusionTile + kFusionMargin);
      const int outX0 = kFusionTile * t, outX1 = std::min(w, kFusionTile * t + kFusionTile);
      const int cols = x1 - x0;
      fusion.fusionWeights(start, end, x0, x1);
      std::array<std::pair<int, int>, 4> levels{{{cols, rows}}};
      for (size_t l = 1; l < 4; ++l)
        levels[l] = {halved(levels[l - 1].first), halved(levels[l - 1].second)};
      for (size_t l = 0; l < 3; ++l) {
        detail[l].reshape(levels[l].first, levels[l].second, 3);
        std::fill(detail[l].v.begin(), detail[l].v.end(), 0.f);
      }
      for (size_t i = 0; i < frames; ++i) {
        addDetail(detail[0], fusion.colours(i), cols, rows, fusion.weights(i), smaller[0], scratch);
        reduceInto<1>(fusion.weights(i), cols, rows, weightAcross, weight[0]);
        addDetail(detail[1], smaller[0].v.data(), levels[1].first, levels[1].second, weight[0].v.data(),
                  smaller[1], scratch);
        reduceInto<1>(weight[0].v.data(), levels[1].first, levels[1].second, weightAcross, weight[1]);
        addDetail(detail[2], smaller[1].v.data(), levels[2].first, levels[2].second, weight[1].v.data(),
                  smaller[2], scratch);
      }
      picture.reshape(levels[3].first, levels[3].second, 3);
      for (int r = 0; r < picture.height; ++r) {
        const float* from = blended.at(0, std::min(start / 8 + r, h3 - 1));
        float* to = picture.at(0, r);
        for (int c = 0; c < picture.width; ++c)
          std::copy_n(from + size_t(std::min(x0 / 8 + c, w3 - 1)) * 3, 3, to + size_t(c) * 3);
      }
      // Each level collapses into its own detail sums: expanded + detail, as the sums are no longer needed.
      for (size_t l = 3; l-- > 0;) {
        const FusionImage& coarser = l == 2 ? picture : detail[l + 1];
        FusionImage& finer = detail[l];
        scratch.back.reshape(levels[l].first, 1, 3);
        expandRows<3>(
            coarser, levels[l].first, levels[l].second, scratch.doubledRows,
            [&](int) { return scratch.back.v.data(); },
            [&](int j, const float* expanded) {
              float* d = finer.at(0, j);
              for (size_t p = 0; p < size_t(levels[l].first) * 3; ++p)
                d[p] = expanded[p] + d[p];
            });
      }
      for (int y = kFusionBand * b; y < outEnd; ++y) {
        uint8_t* out = result.rgba.data() + size_t(y) * size_t(w) * 4;
        const uint8_t* ref = reference.rgba.data() + size_t(y) * size_t(w) * 4;
        const float* row = detail[0].at(outX0 - x0, y - start);
        for (int x = outX0; x < outX1; ++x) {
          const float* v = row + size_t(x - outX0) * 3;
          for (int c = 0; c < 3; ++c)
            out[x * 4 + c] = uint8_t(std::clamp(v[c] * 255 + 0.5f, 0.f, 255.f));
          out[x * 4 + 3] = ref[x * 4 + 3];
        }
      }
    }
    for (int done = b; done < last; ++done) {
      stop.throwIfCancelled();
      report(0.3 + 0.7 * (0.4 + 0.6 * (done + 1) / bands));
    }
  }
  result.framesUsed = 1 + int(kept.size());
  result.fused = true;
  return result;
}

}  // namespace ombrel::media::burst
