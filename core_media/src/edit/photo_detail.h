#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

namespace ombrel::media {

// The one entry that draws a whole tone onto straight RGBA pixels, `scale` full-size pixels to one of these
// along an edge: tone and colour, then noise reduction and sharpening. The result has the input's length.
Bytes applyToneAndDetail(ByteView rgba, int width, int height, const PhotoTone& tone, double scale);
// The same over the pixels themselves, so a full-size render holds one copy of them.
void applyToneAndDetailInPlace(std::span<uint8_t> rgba, int width, int height, const PhotoTone& tone,
                               double scale);

// The most pixels a working plane of the detail filters holds: taller pictures are filtered in bands of
// rows, with the same result as at once.
inline constexpr size_t kDetailPlanePixels = size_t(4) << 20;

// Noise reduction (luma by wavelet shrinkage, colour on a coarse grid) and noise-gated sharpening, each
// 0..1, their radii those of a full-size picture shrunk by `scale`. A new buffer of the input's length;
// alpha is kept.
Bytes applyPhotoDetail(ByteView rgba, int width, int height, double denoise, double scale, double sharpen,
                       size_t planePixels = kDetailPlanePixels);
void applyPhotoDetailInPlace(std::span<uint8_t> rgba, int width, int height, double denoise, double scale,
                             double sharpen);

}  // namespace ombrel::media
