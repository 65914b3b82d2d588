#include "core_media/src/image_ops.h"

#include "core_base/src/large_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ombrel::media {

namespace {

// The source pixels one output pixel covers along one axis, with normalised weights.
struct Span {
  int first = 0;
  int count = 0;
  size_t weightOffset = 0;
};

struct AxisPlan {
  std::vector<Span> spans;
  std::vector<float> weights;
};

AxisPlan planAxis(int sourceLength, int targetLength) {
  AxisPlan plan;
  plan.spans.resize(static_cast<size_t>(targetLength));
  const double scale = static_cast<double>(sourceLength) / targetLength;
  for (int i = 0; i < targetLength; ++i) {
    double start = i * scale;
    double end = std::min(static_cast<double>(sourceLength), (i + 1) * scale);
    int first = std::min(sourceLength - 1, static_cast<int>(std::floor(start)));
    int last = std::max(first, std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1));
    Span& span = plan.spans[static_cast<size_t>(i)];
    span.first = first;
    span.count = last - first + 1;
    span.weightOffset = plan.weights.size();
    double total = 0;
    for (int s = first; s <= last; ++s) {
      double covered = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      total += std::max(0.0, covered);
    }
    for (int s = first; s <= last; ++s) {
      double covered = std::max(0.0, std::min(end, s + 1.0) - std::max(start, static_cast<double>(s)));
      plan.weights.push_back(static_cast<float>(total > 0 ? covered / total : 1.0 / span.count));
    }
  }
  return plan;
}

// Rounds a blended value to a byte. The weights sum to one, so only rounding error can leave 0 to 255.
inline uint8_t toByte(float value) {
  value += 0.5f;
  value = value < 255.0f ? value : 255.0f;
  value = value > 0.0f ? value : 0.0f;
  return static_cast<uint8_t>(value);
}

// The spans of one axis with as many weights each as the widest has, the missing ones zero: a blend over a
// fixed number of taps, which the compiler unrolls. A zero weight adds exactly nothing to a sum.
std::vector<float> paddedWeights(const AxisPlan& plan, int taps) {
  std::vector<float> padded(plan.spans.size() * static_cast<size_t>(taps), 0.0f);
  for (size_t i = 0; i < plan.spans.size(); ++i) {
    const Span& span = plan.spans[i];
    std::copy_n(plan.weights.begin() + static_cast<std::ptrdiff_t>(span.weightOffset), span.count,
                padded.begin() + static_cast<std::ptrdiff_t>(i * static_cast<size_t>(taps)));
  }
  return padded;
}

// Four floats, one RGB(A) pixel and a spare lane, blended as one vector.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Each output pixel's channels are summed in one vector, tap by tap in the same order as a sum per channel,
// so the pixels are those of the plain loop. With 3 channels the spare lane reads the next pixel's first
// channel and writes past the pixel, into the next one's place or the row's padding.
template <int Channels, int Taps>
[[gnu::always_inline]] inline void blendAcross(const float* column, const AxisPlan& across,
                                               const float* weights, float* sums) {
  static_assert(Channels == 3 || Channels == 4);
  for (const Span& x : across.spans) {
    const float* p = column + static_cast<size_t>(x.first) * Channels;
    Lanes sum = weights[0] * loadLanes(p);
    for (int k = 1; k < Taps; ++k)
      sum += weights[k] * loadLanes(p + k * Channels);
    weights += Taps;
    std::memcpy(sums, &sum, sizeof sum);
    sums += Channels;
  }
}

template <int Channels>
[[gnu::always_inline]] inline void blendAcross(const float* column, const AxisPlan& across,
                                               const std::vector<float>& padded, int taps, float* sums) {
  switch (taps) {
    case 1:
      return blendAcross<Channels, 1>(column, across, padded.data(), sums);
    case 2:
      return blendAcross<Channels, 2>(column, across, padded.data(), sums);
    case 3:
      return blendAcross<Channels, 3>(column, across, padded.data(), sums);
    case 4:
      return blendAcross<Channels, 4>(column, across, padded.data(), sums);
    case 5:
      return blendAcross<Channels, 5>(column, across, padded.data(), sums);
    case 6:
      return blendAcross<Channels, 6>(column, across, padded.data(), sums);
    default:
      break;
  }
  for (const Span& x : across.spans) {
    const float* wx = across.weights.data() + x.weightOffset;
    const float* p = column + static_cast<size_t>(x.first) * Channels;
    float sum[Channels] = {};
    for (int k = 0; k < x.count; ++k, p += Channels)
      for (int c = 0; c < Channels; ++c)
        sum[c] += wx[k] * p[c];
    for (int c = 0; c < Channels; ++c)
      *sums++ = sum[c];
  }
}

// One blended row from `Taps` source rows in a single pass, each value summed in the order of one pass per
// row: the row of floats is written once instead of once a tap.
template <int Taps>
[[gnu::always_inline]] inline void blendDown(const uint8_t* in, size_t stride, const float* w, size_t length,
                                             float* column) {
  for (size_t i = 0; i < length; ++i) {
    float sum = w[0] * static_cast<float>(in[i]);
    for (int k = 1; k < Taps; ++k)
      sum += w[k] * static_cast<float>(in[i + static_cast<size_t>(k) * stride]);
    column[i] = sum;
  }
}

[[gnu::always_inline]] inline void blendDown(const uint8_t* in, size_t stride, const float* w, int count,
                                             size_t length, float* column) {
  switch (count) {
    case 1:
      return blendDown<1>(in, stride, w, length, column);
    case 2:
      return blendDown<2>(in, stride, w, length, column);
    case 3:
      return blendDown<3>(in, stride, w, length, column);
    case 4:
      return blendDown<4>(in, stride, w, length, column);
    case 5:
      return blendDown<5>(in, stride, w, length, column);
    case 6:
      return blendDown<6>(in, stride, w, length, column);
    default:
      break;
  }
  blendDown<6>(in, stride, w, length, column);
  for (int k = 6; k < count; ++k) {
    const uint8_t* row = in + static_cast<size_t>(k) * stride;
    const float weight = w[k];
    for (size_t i = 0; i < length; ++i)
      column[i] += weight * static_cast<float>(row[i]);
  }
}

// Down each column first, over whole source rows (a loop the compiler vectorises), then across the one
// blended row: the same weights as a pass across every source row, at a fraction of the work.
// With `Out` 4 for 3 channels in, each pixel gets alpha 255 as it is written.
template <int Channels, int Out = Channels>
[[gnu::always_inline]] inline void resizeRows(const PixelView& source, RasterImage& target,
                                              const AxisPlan& across, const AxisPlan& down) {
  const size_t sourceRow = static_cast<size_t>(source.width) * Channels;
  const size_t sourceStride = source.stride;
  const size_t targetRow = static_cast<size_t>(target.width) * Channels;
  int taps = 0;
  for (const Span& x : across.spans)
    taps = std::max(taps, x.count);
  const std::vector<float> padded = taps <= 6 ? paddedWeights(across, taps) : std::vector<float>();
  // Zero pixels past the row's end, which the padded taps of its last spans read, and one float more for
  // the spare lane of the last.
  std::vector<float> blended(sourceRow + static_cast<size_t>(taps) * Channels + 1, 0.0f);
  std::vector<float> row(targetRow + 1);
  float* column = blended.data();
  for (int y = 0; y < target.height; ++y) {
    const Span& span = down.spans[static_cast<size_t>(y)];
    const uint8_t* in = source.data + static_cast<size_t>(span.first) * sourceStride;
    blendDown(in, sourceStride, down.weights.data() + span.weightOffset, span.count, sourceRow, column);
    blendAcross<Channels>(column, across, padded, taps, row.data());
    // Rounded in a loop of its own, which the compiler vectorises.
    if constexpr (Out == Channels) {
      uint8_t* out = target.pixels.data() + static_cast<size_t>(y) * targetRow;
      for (size_t i = 0; i < targetRow; ++i)
        out[i] = toByte(row[i]);
    } else {
      uint8_t* out = target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width) * Out;
      for (int x = 0; x < target.width; ++x, out += Out) {
        for (int c = 0; c < Channels; ++c)
          out[c] = toByte(row[static_cast<size_t>(x) * Channels + static_cast<size_t>(c)]);
        out[Channels] = 255;
      }
    }
  }
}

// Built twice, and the wider vectors taken where the processor has them: they nearly halve the blending. No
// fused multiply-add, so every processor rounds each step alike and gets the same pixels. The blending is
// inlined into both, since a call from one build into the other would run the narrow code.
template <int Channels, int Out = Channels>
[[gnu::noinline, gnu::target("avx2")]] void resizeRowsWide(const PixelView& source, RasterImage& target,
                                                           const AxisPlan& across, const AxisPlan& down) {
  resizeRows<Channels, Out>(source, target, across, down);
}

template <int Channels, int Out = Channels>
[[gnu::noinline]] void resizeRowsNarrow(const PixelView& source, RasterImage& target, const AxisPlan& across,
                                        const AxisPlan& down) {
  resizeRows<Channels, Out>(source, target, across, down);
}

template <int Channels, int Out = Channels>
void resizeRowsOnThisProcessor(const PixelView& source, RasterImage& target, const AxisPlan& across,
                               const AxisPlan& down) {
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide)
    resizeRowsWide<Channels, Out>(source, target, across, down);
  else
    resizeRowsNarrow<Channels, Out>(source, target, across, down);
}

}  // namespace

RasterImage areaResize(const RasterImage& image, int width, int height, Bytes reuse) {
  if (!image.isValid() || width < 1 || height < 1)
    throw std::invalid_argument("areaResize: bad image or size");
  if (width == image.width && height == image.height) return image;
  return areaResize(PixelView{image.pixels.data(), image.width, image.height, image.channels,
                              static_cast<size_t>(image.width) * static_cast<size_t>(image.channels)},
                    width, height, std::move(reuse));
}

RasterImage areaResize(const PixelView& source, int width, int height, Bytes reuse) {
  if (!source.data || source.width < 1 || source.height < 1 ||
      (source.channels != 3 && source.channels != 4) ||
      source.stride < static_cast<size_t>(source.width) * static_cast<size_t>(source.channels) || width < 1 ||
      height < 1)
    throw std::invalid_argument("areaResize: bad image or size");
  RasterImage target{width, height, source.channels, std::move(reuse)};
  // Every byte is written below; a reused buffer keeps its pages.
  resizeLarge(target.pixels, static_cast<size_t>(width) * static_cast<size_t>(height) *
                                 static_cast<size_t>(source.channels));
  AxisPlan across = planAxis(source.width, width);
  AxisPlan down = planAxis(source.height, height);
  if (source.channels == 4)
    resizeRowsOnThisProcessor<4>(source, target, across, down);
  else
    resizeRowsOnThisProcessor<3>(source, target, across, down);
  return target;
}

RasterImage areaResizeWithAlpha(const RasterImage& image, int width, int height) {
  if (!image.isValid() || width < 1 || height < 1)
    throw std::invalid_argument("areaResize: bad image or size");
  if (image.channels != 3) return addOpaqueAlpha(areaResize(image, width, height));
  const PixelView source{image.pixels.data(), image.width, image.height, 3,
                         static_cast<size_t>(image.width) * 3};
  RasterImage target{width, height, 4, {}};
  resizeLarge(target.pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  resizeRowsOnThisProcessor<3, 4>(source, target, planAxis(image.width, width),
                                  planAxis(image.height, height));
  return target;
}

bool orientationSwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

RasterImage orientUpright(RasterImage image, int orientation) {
  if (orientation < 2 || orientation > 8 || !image.isValid()) return image;
  const int w = image.width;
  const int h = image.height;
  const int ch = image.channels;
  const bool swap = orientationSwapsAxes(orientation);
  RasterImage out = RasterImage::blank(swap ? h : w, swap ? w : h, ch);
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  for (int dy = 0; dy < out.height; ++dy) {
    for (int dx = 0; dx < out.width; ++dx) {
      int sx = dx;
      int sy = dy;
      switch (orientation) {
        case 2:
          sx = w - 1 - dx;
          break;
        case 3:
          sx = w - 1 - dx;
          sy = h - 1 - dy;
          break;
        case 4:
          sy = h - 1 - dy;
          break;
        case 5:
          sx = dy;
          sy = dx;
          break;
        case 6:
          sx = dy;
          sy = h - 1 - dx;
          break;
        case 7:
          sx = w - 1 - dy;
          sy = h - 1 - dx;
          break;
        case 8:
          sx = w - 1 - dy;
          sy = dx;
          break;
      }
      const uint8_t* p = src + (static_cast<size_t>(sy) * w + sx) * ch;
      std::copy(p, p + ch, dst);
      dst += ch;
    }
  }
  return out;
}

RasterImage dropAlpha(RasterImage image) {
  if (image.channels != 4) return image;
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  uint8_t* data = image.pixels.data();
  for (size_t i = 0; i < pixels; ++i) {
    data[i * 3] = data[i * 4];
    data[i * 3 + 1] = data[i * 4 + 1];
    data[i * 3 + 2] = data[i * 4 + 2];
  }
  image.pixels.resize(pixels * 3);
  image.pixels.shrink_to_fit();
  image.channels = 3;
  return image;
}

RasterImage addOpaqueAlpha(RasterImage image) {
  if (image.channels != 3) return image;
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  Bytes rgba(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[i * 4] = image.pixels[i * 3];
    rgba[i * 4 + 1] = image.pixels[i * 3 + 1];
    rgba[i * 4 + 2] = image.pixels[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  image.pixels = std::move(rgba);
  image.channels = 4;
  return image;
}

}  // namespace ombrel::media
