#include "core_media/src/image_ops.h"

#include "core_base/src/large_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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
// channel and writes past the pixel, into the next one's place or the row's padding; with `Out` 4 it holds
// alpha 255 and is kept, so the row is rounded to bytes in one loop the compiler vectorises.
template <int Channels, int Out, int Taps>
[[gnu::always_inline]] inline void blendAcross(const float* column, const AxisPlan& across,
                                               const float* weights, float* sums) {
  static_assert(Channels == 3 || Channels == 4);
  for (const Span& x : across.spans) {
    const float* p = column + static_cast<size_t>(x.first) * Channels;
    Lanes sum = weights[0] * loadLanes(p);
    for (int k = 1; k < Taps; ++k)
      sum += weights[k] * loadLanes(p + k * Channels);
    weights += Taps;
    if constexpr (Out > Channels) sum[3] = 255.0f;
    std::memcpy(sums, &sum, sizeof sum);
    sums += Out;
  }
}

template <int Channels, int Out>
[[gnu::always_inline]] inline void blendAcross(const float* column, const AxisPlan& across,
                                               const std::vector<float>& padded, int taps, float* sums) {
  switch (taps) {
    case 1:
      return blendAcross<Channels, Out, 1>(column, across, padded.data(), sums);
    case 2:
      return blendAcross<Channels, Out, 2>(column, across, padded.data(), sums);
    case 3:
      return blendAcross<Channels, Out, 3>(column, across, padded.data(), sums);
    case 4:
      return blendAcross<Channels, Out, 4>(column, across, padded.data(), sums);
    case 5:
      return blendAcross<Channels, Out, 5>(column, across, padded.data(), sums);
    case 6:
      return blendAcross<Channels, Out, 6>(column, across, padded.data(), sums);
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
    for (int c = Channels; c < Out; ++c)
      *sums++ = 255.0f;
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
// With `Out` 4 for 3 channels in, each pixel gets alpha 255 as it is blended. `rows(first, count)` answers
// where source rows first to first + count - 1 lie, `sourceStride` bytes apart, or nullptr when they cannot
// be had, which ends the resize with false.
template <int Channels, int Out, class Rows>
[[gnu::always_inline]] inline bool resizeRows(Rows& rows, int sourceWidth, size_t sourceStride,
                                              RasterImage& target, const AxisPlan& across,
                                              const AxisPlan& down) {
  const size_t sourceRow = static_cast<size_t>(sourceWidth) * Channels;
  const size_t targetRow = static_cast<size_t>(target.width) * Out;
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
    const uint8_t* in = rows(span.first, span.count);
    if (!in) return false;
    blendDown(in, sourceStride, down.weights.data() + span.weightOffset, span.count, sourceRow, column);
    blendAcross<Channels, Out>(column, across, padded, taps, row.data());
    // Rounded in a loop of its own, which the compiler vectorises.
    uint8_t* out = target.pixels.data() + static_cast<size_t>(y) * targetRow;
    for (size_t i = 0; i < targetRow; ++i)
      out[i] = toByte(row[i]);
  }
  return true;
}

// Rows that are all in memory already.
struct HeldRows {
  const uint8_t* data;
  size_t stride;
  const uint8_t* operator()(int first, int) const { return data + static_cast<size_t>(first) * stride; }
};

// Rows that arrive top to bottom: a band of them is held, and the rows an output row still needs are moved
// to its front before the rest of it is filled. Output rows ask for rows further down each time, so the
// band never needs a row it let go.
class FedRows {
 public:
  FedRows(int height, size_t rowBytes, int capacity, const RowFeed& feed)
      : height_(height), rowBytes_(rowBytes), capacity_(capacity), feed_(feed) {
    band_.resize(static_cast<size_t>(capacity) * rowBytes);
  }

  const uint8_t* operator()(int first, int count) {
    if (first < first_ || count > capacity_ || first + count > height_) return nullptr;
    const int heldEnd = first_ + held_;
    if (first + count > heldEnd) {
      const int keep = std::max(0, heldEnd - first);
      if (keep > 0 && first > first_)
        std::memmove(band_.data(), band_.data() + static_cast<size_t>(first - first_) * rowBytes_,
                     static_cast<size_t>(keep) * rowBytes_);
      // Rows above the first one asked for are read and let go.
      for (int next = heldEnd; next < first;) {
        const int skipped = std::min(capacity_, first - next);
        if (!feed_(band_.data(), skipped, rowBytes_)) return nullptr;
        next += skipped;
      }
      first_ = first;
      held_ = keep;
      const int room = std::min(capacity_ - held_, height_ - (first_ + held_));
      if (!feed_(band_.data() + static_cast<size_t>(held_) * rowBytes_, room, rowBytes_)) return nullptr;
      held_ += room;
    }
    return band_.data() + static_cast<size_t>(first - first_) * rowBytes_;
  }

 private:
  int height_;
  size_t rowBytes_;
  int capacity_;
  const RowFeed& feed_;
  Bytes band_;
  int first_ = 0;
  int held_ = 0;
};

// Built twice, and the wider vectors taken where the processor has them: they nearly halve the blending. No
// fused multiply-add, so every processor rounds each step alike and gets the same pixels. The blending is
// inlined into both, since a call from one build into the other would run the narrow code.
template <int Channels, int Out, class Rows>
[[gnu::noinline, gnu::target("avx2")]] bool resizeRowsWide(Rows& rows, int sourceWidth, size_t sourceStride,
                                                           RasterImage& target, const AxisPlan& across,
                                                           const AxisPlan& down) {
  return resizeRows<Channels, Out>(rows, sourceWidth, sourceStride, target, across, down);
}

template <int Channels, int Out, class Rows>
[[gnu::noinline]] bool resizeRowsNarrow(Rows& rows, int sourceWidth, size_t sourceStride, RasterImage& target,
                                        const AxisPlan& across, const AxisPlan& down) {
  return resizeRows<Channels, Out>(rows, sourceWidth, sourceStride, target, across, down);
}

template <int Channels, int Out = Channels, class Rows>
bool resizeRowsOnThisProcessor(Rows& rows, int sourceWidth, size_t sourceStride, RasterImage& target,
                               const AxisPlan& across, const AxisPlan& down) {
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return resizeRowsWide<Channels, Out>(rows, sourceWidth, sourceStride, target, across, down);
  return resizeRowsNarrow<Channels, Out>(rows, sourceWidth, sourceStride, target, across, down);
}

template <int Channels, int Out = Channels>
void resizeRowsOnThisProcessor(const PixelView& source, RasterImage& target, const AxisPlan& across,
                               const AxisPlan& down) {
  HeldRows rows{source.data, source.stride};
  resizeRowsOnThisProcessor<Channels, Out>(rows, source.width, source.stride, target, across, down);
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

std::optional<RasterImage> areaResizeFed(int sourceWidth, int sourceHeight, int channels, int width,
                                         int height, bool withAlpha, const RowFeed& feed) {
  if (sourceWidth < 1 || sourceHeight < 1 || (channels != 3 && channels != 4) || width < 1 || height < 1)
    throw std::invalid_argument("areaResize: bad image or size");
  const int out = withAlpha ? 4 : channels;
  RasterImage target{width, height, out, {}};
  resizeLarge(target.pixels,
              static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(out));
  const AxisPlan across = planAxis(sourceWidth, width);
  const AxisPlan down = planAxis(sourceHeight, height);
  int tallest = 1;
  for (const Span& y : down.spans)
    tallest = std::max(tallest, y.count);
  // A few decoder calls' worth of rows beyond the most one output row covers.
  const size_t rowBytes = static_cast<size_t>(sourceWidth) * static_cast<size_t>(channels);
  FedRows rows(sourceHeight, rowBytes, tallest + 16, feed);
  bool done = false;
  if (channels == 4)
    done = resizeRowsOnThisProcessor<4>(rows, sourceWidth, rowBytes, target, across, down);
  else if (out == 4)
    done = resizeRowsOnThisProcessor<3, 4>(rows, sourceWidth, rowBytes, target, across, down);
  else
    done = resizeRowsOnThisProcessor<3>(rows, sourceWidth, rowBytes, target, across, down);
  if (!done) return std::nullopt;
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
