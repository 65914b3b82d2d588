#include "features/clip/engine/pixel_values.h"

#include <cmath>
#include <stdexcept>

namespace ombrel {
namespace {

constexpr int32_t kPixelRound = 1 << 21;
constexpr int32_t kPixelTop = 1 << 30;

double bicubicWeight(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return -0.5 * (((t - 5) * t + 8) * t - 4);
  return 0;
}

uint8_t clampPixel(int32_t accumulator) {
  if (accumulator < 0) return 0;
  if (accumulator >= kPixelTop) return 255;
  return static_cast<uint8_t>(accumulator >> 22);
}

}  // namespace

ClipAxis ClipAxis::forSource(int n) {
  ClipAxis axis;
  double scale = static_cast<double>(n) / kClipImageSide;
  double filterScale = scale >= 1 ? scale : 1;
  double support = 2 * filterScale;
  axis.stride = 2 * static_cast<int>(std::ceil(support)) + 1;
  axis.bounds.resize(2 * kClipImageSide);
  axis.weights.assign(static_cast<size_t>(kClipImageSide) * axis.stride, 0);
  std::vector<double> w(axis.stride);
  for (int i = 0; i < kClipImageSide; ++i) {
    double center = (i + 0.5) * scale;
    int first = static_cast<int>(center - support + 0.5);
    if (first < 0) first = 0;
    int end = static_cast<int>(center + support + 0.5);
    if (end > n) end = n;
    int count = end - first;
    double sum = 0;
    for (int k = 0; k < count; ++k) {
      w[k] = bicubicWeight(std::abs((first + k - center + 0.5) / filterScale));
      sum += w[k];
    }
    for (int k = 0; k < count; ++k) {
      double weight = sum != 0 ? w[k] / sum : w[k];
      double fixed = weight * 4194304.0;
      axis.weights[static_cast<size_t>(i) * axis.stride + k] =
          static_cast<int32_t>(weight >= 0 ? fixed + 0.5 : fixed - 0.5);
    }
    axis.bounds[2 * i] = first;
    axis.bounds[2 * i + 1] = count;
  }
  return axis;
}

const std::array<float, 256>& clipNormalizeLut() {
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> made;
    for (int v = 0; v < 256; ++v) {
      float a = static_cast<float>(v * 0.00392156862745098);
      float b = a - 0.5f;
      made[v] = b / 0.5f;
    }
    return made;
  }();
  return lut;
}

void writePixelValues(std::span<const uint8_t> rgba, int width, int height, std::span<float> out) {
  if (width < 1 || height < 1 || rgba.size() / 4 / static_cast<size_t>(width) < static_cast<size_t>(height) ||
      out.size() < kClipPixelValues)
    throw std::invalid_argument("not an RGBA image of that size");
  const int side = kClipImageSide;
  ClipAxis horizontal = ClipAxis::forSource(width);
  ClipAxis vertical = ClipAxis::forSource(height);
  int firstRow = vertical.bounds[0];
  int lastRow = vertical.bounds[2 * (side - 1)] + vertical.bounds[2 * (side - 1) + 1];
  int rows = lastRow - firstRow;

  // Horizontal pass into rows x 224 RGB.
  std::vector<uint8_t> middle(static_cast<size_t>(rows) * side * 3);
  for (int r = firstRow; r < lastRow; ++r) {
    const uint8_t* source = rgba.data() + static_cast<size_t>(r) * width * 4;
    uint8_t* target = middle.data() + static_cast<size_t>(r - firstRow) * side * 3;
    for (int x = 0; x < side; ++x) {
      if (width == side) {
        for (int c = 0; c < 3; ++c)
          target[x * 3 + c] = source[x * 4 + c];
        continue;
      }
      int first = horizontal.bounds[2 * x];
      int count = horizontal.bounds[2 * x + 1];
      const int32_t* weights = horizontal.weights.data() + static_cast<size_t>(x) * horizontal.stride;
      // 32 bits hold the sums: the weights' magnitudes add up to well under 2^23, times 255.
      int32_t sums[3] = {kPixelRound, kPixelRound, kPixelRound};
      const uint8_t* pixel = source + static_cast<size_t>(first) * 4;
      for (int k = 0; k < count; ++k, pixel += 4) {
        sums[0] += weights[k] * pixel[0];
        sums[1] += weights[k] * pixel[1];
        sums[2] += weights[k] * pixel[2];
      }
      for (int c = 0; c < 3; ++c)
        target[x * 3 + c] = clampPixel(sums[c]);
    }
  }

  // Vertical pass, a whole output row at a time (rows of the intermediate are contiguous), then the
  // table, into the three planes.
  const std::array<float, 256>& lut = clipNormalizeLut();
  const size_t plane = static_cast<size_t>(side) * side;
  const int rowWidth = side * 3;
  std::vector<int32_t> sums(rowWidth);
  std::vector<uint8_t> row(rowWidth);
  for (int y = 0; y < side; ++y) {
    const uint8_t* bytes;
    if (height == side) {
      bytes = middle.data() + static_cast<size_t>(y - firstRow) * rowWidth;
    } else {
      int first = vertical.bounds[2 * y];
      int count = vertical.bounds[2 * y + 1];
      const int32_t* weights = vertical.weights.data() + static_cast<size_t>(y) * vertical.stride;
      std::fill(sums.begin(), sums.end(), kPixelRound);
      for (int k = 0; k < count; ++k) {
        const uint8_t* source = middle.data() + static_cast<size_t>(first + k - firstRow) * rowWidth;
        const int32_t weight = weights[k];
        for (int j = 0; j < rowWidth; ++j)
          sums[j] += weight * source[j];
      }
      for (int j = 0; j < rowWidth; ++j)
        row[j] = clampPixel(sums[j]);
      bytes = row.data();
    }
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 3; ++c)
        out[c * plane + static_cast<size_t>(y) * side + x] = lut[bytes[x * 3 + c]];
  }
}

}  // namespace ombrel
