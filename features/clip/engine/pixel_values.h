#pragma once

// An RGBA picture as the vision encoder's input: stretched to 224 x 224 by a separable, anti-aliased
// bicubic resampling in 8-bit fixed point, alpha ignored, each byte mapped to [-1, 1], planes R, G, B.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ombrel {

constexpr int kClipImageSide = 224;
constexpr size_t kClipPixelValues = 3 * kClipImageSide * kClipImageSide;

// The resampling plan of one axis from n source samples to 224.
struct ClipAxis {
  // Per output sample i: the first source index at 2i, the number of taps at 2i + 1.
  std::vector<int32_t> bounds;
  // Per output sample i, from i * stride: its tap weights with 22 fractional bits.
  std::vector<int32_t> weights;
  int stride = 0;

  static ClipAxis forSource(int n);
};

// Byte v as the model wants it, in float32 steps: (v / 255 - 0.5) / 0.5.
const std::array<float, 256>& clipNormalizeLut();

// rgba holds width x height pixels, rows top first without padding; out holds kClipPixelValues.
// The caller checks the sizes (width and height at least 1, enough bytes).
void writePixelValues(std::span<const uint8_t> rgba, int width, int height, std::span<float> out);

}  // namespace ombrel
