#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

// Where a tone becomes pixels: grids, viewer, editor and renders all draw through here, so they look alike.
namespace ombrel::media {

// The tone and colour part of `tone` drawn onto straight RGBA pixels, `width` x `height`. A new buffer of
// exactly width x height x 4 bytes when there is tone work; otherwise a copy of the input. Never reads
// `denoise`, `sharpen`, `autoTone` or `amount`.
Bytes applyPhotoTone(ByteView rgba, int width, int height, const PhotoTone& tone);
// The same over the pixels themselves; bytes past width x height x 4 are left as they are.
void applyPhotoToneInPlace(std::span<uint8_t> rgba, int width, int height, const PhotoTone& tone);
// The same, written back as blue, green, red, alpha: the bytes of a 32-bit ARGB word on a little-endian
// machine, so a picture drawn in that format needs no second pass. False, and the pixels untouched (still
// red first), when there is no tone work.
bool applyPhotoToneInPlaceToBgra(std::span<uint8_t> rgba, int width, int height, const PhotoTone& tone);

namespace tone {

// 1025 gains: entry i is out(x) / x at x = i / 1024 (x = 1 / 2048 for entry 0).
using Curve = std::array<double, 1025>;
Curve shadowCurve(double shadows, double highlights);
Curve exposureCurve(double exposure, double whites);
Curve contrastCurve(double contrast, double blacksBelowZero);
// The curve entry a value 0..1 reads.
inline size_t curveIndex(double v) {
  if (v <= 0) return 0;
  if (v >= 1) return 1024;
  // Through a signed integer: the value is below 1025, and a signed conversion is one instruction.
  return size_t(int64_t(v * 1024 + 0.5));
}
// Red, green and blue gains that keep a grey's luma.
std::array<double, 3> warmthGains(double warmth, double tint);

}  // namespace tone
}  // namespace ombrel::media
