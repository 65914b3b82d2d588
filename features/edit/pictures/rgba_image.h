#pragma once

#include <QImage>

#include "core_base/src/bytes.h"

namespace ombrel::edit {

// A drawable image of straight (not premultiplied) RGBA pixels, 4 bytes a pixel, rows without gaps; its own
// copy of them. Throws std::invalid_argument when the bytes do not hold width x height pixels.
QImage rgbaToImage(ByteView pixels, int width, int height);

// The same, taking the pixels over rather than copying them: the image draws from them in place.
QImage rgbaIntoImage(Bytes pixels, int width, int height);

// The same for premultiplied RGBA pixels, as toned previews hand them over: read as straight, a
// half-transparent pixel would darken twice.
QImage premultipliedRgbaToImage(ByteView pixels, int width, int height);

// The straight RGBA pixels of an image, rows without gaps.
Bytes imageToRgba(const QImage& image);

}  // namespace ombrel::edit
