#pragma once

#include "core_base/src/bytes.h"
#include "core_media/src/raster_image.h"

namespace ombrel::media {

// Encodes RGB or RGBA pixels (alpha ignored) as a baseline JPEG with 4:2:0 chroma and no metadata.
// Throws std::runtime_error when the encoder fails.
Bytes encodeJpeg(const RasterImage& image, int quality);

}  // namespace ombrel::media
