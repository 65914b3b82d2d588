#include "core_media/src/auto_tone/tone_measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core_media/src/edit/double_lanes.h"
#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace {

using tone::lumaOf;
using tone::unitTable;

// The border of the 5 x 5 square around a site.
constexpr std::array<int32_t, 16> kRingX{-2, -1, 0, 1, 2, -2, 2, -2, 2, -2, 2, -2, -1, 0, 1, 2};
constexpr std::array<int32_t, 16> kRingY{-2, -2, -2, -2, -2, -1, -1, 0, 0, 1, 1, 2, 2, 2, 2, 2};

bool measuresUsable(ByteView rgba, int width, int height) {
  return width >= 1 && height >= 1 && rgba.size() / 4 / size_t(width) >= size_t(height);
}

int toneBin(double v) {
  return std::clamp(int(std::floor(v * 255 + 0.5)), 0, 255);
}

double histogramAt(const std::array<int64_t, 256>& bins, int64_t total, double q) {
  const double goal = q * double(total);
  int64_t running = 0;
  for (int k = 0; k < 256; ++k) {
    running += bins[size_t(k)];
    if (double(running) >= goal) return k / 255.0;
  }
  return 1.0;
}

double axisAt(std::vector<double>& values, double q) {
  const size_t n = values.size();
  if (n < 256) return 0;
  return selectKth(values.data(), n, size_t(std::round(q * double(n - 1))));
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
  for (size_t i = 0; i < 16; ++i)
    for (size_t g = 0; g < N; ++g) {
      const D2 v = value(g, kRingX[i], kRingY[i]);
      sum[g] += v;
      sumSq[g] += v * v;
      sumX[g] += double(kRingX[i]) * v;
      sumY[g] += double(kRingY[i]) * v;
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

}  // namespace

int64_t sampleStep(int64_t pixels) {
  return std::max<int64_t>(1, int64_t(std::ceil(std::sqrt(double(pixels) / 65536))));
}

double selectKth(double* values, size_t n, size_t k) {
  // Near either end one pass keeps the values on k's side of a pivot read off a sample of them, and only
  // those are partitioned. Every value left out lies beyond every value kept, so when k falls among the
  // kept ones its value is theirs; otherwise the whole is partitioned.
  constexpr size_t kStride = 64;
  const bool low = k < n / 8, high = n - 1 - k < n / 8;
  if (n >= 64 * kStride && (low || high)) {
    std::vector<double> sample;
    sample.reserve(n / kStride + 1);
    for (size_t i = 0; i < n; i += kStride)
      sample.push_back(values[i]);
    const size_t m = sample.size();
    // k's place in the sample, moved a 32nd of the sample outwards so that the pivot is very likely past k.
    const size_t fromEnd = (low ? k : n - 1 - k) * m / n + m / 32 + 1;
    const size_t at = low ? std::min(m - 1, fromEnd) : m - 1 - std::min(m - 1, fromEnd);
    std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(at), sample.end());
    const double pivot = sample[at];
    std::vector<double> kept;
    kept.reserve(std::min(n, (std::min(at, m - 1 - at) + 2) * kStride * 2));
    for (size_t i = 0; i < n; ++i)
      if (low ? values[i] <= pivot : values[i] >= pivot) kept.push_back(values[i]);
    const size_t before = low ? 0 : n - kept.size();
    if (k >= before && k - before < kept.size()) {
      std::nth_element(kept.begin(), kept.begin() + std::ptrdiff_t(k - before), kept.end());
      return kept[k - before];
    }
  }
  std::nth_element(values, values + k, values + n);
  return values[k];
}

std::optional<ToneMeasures> measureTone(ByteView rgba, int width, int height) {
  if (!measuresUsable(rgba, width, height)) return std::nullopt;
  const auto& u = unitTable();
  const int64_t step = sampleStep(int64_t(width) * height);
  std::array<int64_t, 256> brightBins{}, largestBins{}, smallestBins{};
  int64_t samples = 0, deep = 0, shadow = 0, highlight = 0, clipped = 0;
  int64_t mids = 0, skin = 0, vivid = 0;
  double saturationSum = 0;
  ToneMeasures m;
  std::vector<double> warm, tint;
  const size_t sampled = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  warm.reserve(sampled);
  tint.reserve(sampled);
  for (int64_t y = step / 2; y < height; y += step) {
    const uint8_t* row = rgba.data() + size_t(y) * size_t(width) * 4;
    for (int64_t x = step / 2; x < width; x += step) {
      const uint8_t* p = row + size_t(x) * 4;
      if (p[3] < 128) continue;
      const double r = u[p[0]], g = u[p[1]], b = u[p[2]];
      const double largest = std::max({r, g, b});
      const double smallest = std::min({r, g, b});
      const double luma = lumaOf(p);
      const double brightness = (luma + largest) / 2;
      ++samples;
      ++brightBins[size_t(toneBin(brightness))];
      ++largestBins[size_t(toneBin(largest))];
      ++smallestBins[size_t(toneBin(smallest))];
      if (brightness < 0.06) ++deep;
      if (brightness < 0.22) ++shadow;
      if (brightness > 0.85) ++highlight;
      if (largest >= 0.985) ++clipped;
      if (luma < 0.08 || luma > 0.95) continue;
      const double saturation = (largest - smallest) / largest;
      if (r >= g && g >= b && r > b) {
        const double hue = (g - b) / (r - b);
        if (saturation > 0.15 && saturation < 0.6 && std::abs(hue - 0.42) < 0.25) ++skin;
        if (saturation > 0.5 && luma > 0.45 && hue < 0.6) ++vivid;
      }
      if (luma > 0.12 && largest < 0.97 && smallest > 0.02 && saturation < 0.7) {
        warm.push_back(std::log(r / b) / 2);
        tint.push_back(std::log(g * g / (r * b)) / 2);
      }
      if (luma > 0.15 && luma < 0.92 && saturation < 0.22) {
        const double weight = (1 - saturation / 0.22) * (1 - std::abs(2 * luma - 1));
        m.greyR += r * weight;
        m.greyG += g * weight;
        m.greyB += b * weight;
        m.greyWeight += weight;
      }
      ++mids;
      saturationSum += saturation;
    }
  }
  if (samples == 0) return std::nullopt;
  m.samples = samples;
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
  m.warmP06 = axisAt(warm, 0.06);
  m.warmP94 = axisAt(warm, 0.94);
  const double tintHigh = axisAt(tint, 0.94);
  m.tintSpread = tintHigh - axisAt(tint, 0.06);
  return m;
}

std::optional<double> noiseOfSites(const std::vector<double>& responses, const std::vector<double>& energies,
                                   size_t count, double fraction) {
  if (count < 256) return std::nullopt;
  std::vector<double> sorted(energies.begin(), energies.begin() + std::ptrdiff_t(count));
  const double threshold = selectKth(sorted.data(), count, size_t(std::floor(double(count) * fraction)));
  std::vector<double> flat;
  flat.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (energies[i] <= threshold) flat.push_back(responses[i]);
  return selectKth(flat.data(), flat.size(), flat.size() / 2) / 4.047 * 255;
}

std::optional<double> measureNoise(ByteView rgba, int width, int height) {
  if (!measuresUsable(rgba, width, height)) return std::nullopt;
  const int64_t step = sampleStep(int64_t(width) * height);
  const size_t stride = size_t(width) * 4;
  std::vector<double> responses, energies;
  const size_t sites = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  responses.reserve(sites);
  energies.reserve(sites);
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
          responses.push_back(response);
          energies.push_back(energy);
        });
  }
  return noiseOfSites(responses, energies, responses.size(), 0.1);
}

std::optional<double> noiseOfPlane(const std::vector<double>& plane, int width, int height) {
  if (width < 1 || height < 1 || plane.size() / size_t(width) < size_t(height)) return std::nullopt;
  const int64_t step = sampleStep(int64_t(width) * height);
  std::vector<double> responses, energies;
  const size_t sites = size_t((width + step - 1) / step) * size_t((height + step - 1) / step);
  responses.reserve(sites);
  energies.reserve(sites);
  std::vector<const double*> row;
  row.reserve(size_t(width));
  for (int64_t y = step / 2; y < height; y += step) {
    if (y <= 1 || y >= height - 2) continue;
    row.clear();
    for (int64_t x = step / 2; x < width; x += step) {
      if (x <= 1 || x >= width - 2) continue;
      const double* site = plane.data() + size_t(y) * size_t(width) + size_t(x);
      if (std::isnan(*site) || *site <= 0.03 || *site >= 0.97) continue;
      row.push_back(site);
    }
    figuresOfRow(
        row, [&](const double* site, int dx, int dy) { return site[std::ptrdiff_t(dy) * width + dx]; },
        [&](double response, double energy, bool kept) {
          if (!kept) return;
          responses.push_back(response);
          energies.push_back(energy);
        });
  }
  return noiseOfSites(responses, energies, responses.size(), 0.03);
}

std::optional<double> measureDetail(ByteView rgba, int width, int height) {
  if (width <= 15 || height <= 15 || !measuresUsable(rgba, width, height)) return std::nullopt;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int halfW = width / 2, halfH = height / 2;
  std::vector<double> half(size_t(halfW) * size_t(halfH));
  const size_t stride = size_t(width) * 4;
  for (int i = 0; i < halfH; ++i)
    for (int j = 0; j < halfW; ++j) {
      const uint8_t* top = rgba.data() + size_t(2 * i) * stride + size_t(2 * j) * 4;
      const uint8_t* bottom = top + stride;
      const bool opaque = top[3] >= 128 && top[7] >= 128 && bottom[3] >= 128 && bottom[7] >= 128;
      half[size_t(i) * size_t(halfW) + size_t(j)] =
          opaque ? (lumaOf(top) + lumaOf(top + 4) + lumaOf(bottom) + lumaOf(bottom + 4)) / 4 : nan;
    }
  const int quarterW = width / 4, quarterH = height / 4;
  std::vector<double> quarter(size_t(quarterW) * size_t(quarterH));
  for (int i = 0; i < quarterH; ++i)
    for (int j = 0; j < quarterW; ++j) {
      const double* top = half.data() + size_t(2 * i) * size_t(halfW) + size_t(2 * j);
      const double* bottom = top + halfW;
      quarter[size_t(i) * size_t(quarterW) + size_t(j)] = (top[0] + top[1] + bottom[0] + bottom[1]) / 4;
    }
  const auto a = noiseOfPlane(half, halfW, halfH);
  const auto b = noiseOfPlane(quarter, quarterW, quarterH);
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
