#pragma once

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

namespace ombrel::media {

// The one entry that draws a whole tone onto straight RGBA pixels, `scale` full-size pixels to one of these
// along an edge: tone and colour, then noise reduction and sharpening. The result has the input's length.
// Noise reduction and sharpening are not drawn yet: a tone of only those comes back as a copy.
Bytes applyToneAndDetail(ByteView rgba, int width, int height, const PhotoTone& tone, double scale);

}  // namespace ombrel::media
