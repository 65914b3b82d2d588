#pragma once

#include <cstdint>

#include "core_base/src/bytes.h"

namespace ombrel::media {

struct ImageDimensions {
  int width = 0;
  int height = 0;

  bool operator==(const ImageDimensions&) const = default;
};

// Decoded pixels: 8 bits a channel, `channels` (3 = RGB, 4 = straight RGBA) interleaved, rows top to bottom,
// no padding. pixels.size() is always width * height * channels.
struct RasterImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;

  static RasterImage blank(int width, int height, int channels) {
    RasterImage image{width, height, channels, {}};
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) *
                        static_cast<size_t>(channels));
    return image;
  }
  bool isValid() const {
    return width > 0 && height > 0 && (channels == 3 || channels == 4) &&
           pixels.size() ==
               static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
  }
};

}  // namespace ombrel::media
