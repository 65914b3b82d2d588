/*
 * Reads a JPEG's pixel size by walking its header segments, and works out how a cropped, turned
 * picture covers a space. The walk ends at the first frame header. The layout starts from the
 * edit's output rectangle, which is measured from the picture's centre.
 */
#include "features/edit/pictures/jpeg_size.h"

#include <algorithm>
#include <cmath>

namespace ombrel::edit {

namespace {

unsigned jpegBigEndian16(ByteView b, size_t at) {
  return unsigned(b[at]) << 8 | unsigned(b[at + 1]);
}

bool isFrameMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

std::optional<media::PixelSizeF> jpegSize(ByteView b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  size_t p = 2;
  while (true) {
    // Keeps the reads below in bounds: the furthest is b[p + 8].
    if (p + 9 >= b.size() || b[p] != 0xFF) return std::nullopt;
    const uint8_t m = b[p + 1];
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (isFrameMarker(m)) {
      const unsigned height = jpegBigEndian16(b, p + 5);
      const unsigned width = jpegBigEndian16(b, p + 7);
      if (width == 0 || height == 0) return std::nullopt;
      return media::PixelSizeF{double(width), double(height)};
    }
    if (m == 0xDA) return std::nullopt;
    const unsigned length = jpegBigEndian16(b, p + 2);
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes but not the marker's: 16 moves p by 18.
    p += 2 + length;
  }
}

EditedFrameLayout editedFrameLayout(const media::PhotoEdit& edit, media::PixelSizeF size, double width,
                                    double height) {
  EditedFrameLayout out;
  if (edit.isFullFrame() && edit.angle() == 0) return out;
  const media::PixelRect r = edit.outputRect(size);
  if (!std::isfinite(width) || !std::isfinite(height) || !(r.width() > 0) || !(r.height() > 0)) return out;
  out.transformed = true;
  out.scale = std::max(width / r.width(), height / r.height());
  out.childWidth = size.width * out.scale;
  out.childHeight = size.height * out.scale;
  out.angleRadians = edit.angleRadians();
  // The left half of 4000 x 3000 runs from -2000 to 0, so at a scale of 0.2 dx is 200.
  out.dx = -out.scale * (r.left + r.right) / 2;
  out.dy = -out.scale * (r.top + r.bottom) / 2;
  return out;
}

}  // namespace ombrel::edit
