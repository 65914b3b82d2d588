#pragma once

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

namespace ombrel::media {

// The one entry that draws a whole tone onto straight RGBA pixels, `scale` full-size pixels to one of these
// along an edge: tone and colour, then noise reduction and sharpening. The result has the input's length.
Bytes applyToneAndDetail(ByteView rgba, int width, int height, const PhotoTone& tone, double scale);

// Noise reduction (luma by wavelet shrinkage, colour on a coarse grid) and noise-gated sharpening, each
// 0..1, their radii those of a full-size picture shrunk by `scale`. A new buffer of the input's length;
// alpha is kept.
Bytes applyPhotoDetail(ByteView rgba, int width, int height, double denoise, double scale, double sharpen);

}  // namespace ombrel::media
