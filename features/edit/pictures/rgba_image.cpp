/*
 * Moves pixels between tightly packed RGBA bytes and QImage. Going in, the byte count is checked
 * against the dimensions first, then the rows are copied or the buffer itself is handed to the
 * image. Going out, the image is converted to straight RGBA unless it is that already, and its
 * rows are packed.
 */
#include "features/edit/pictures/rgba_image.h"

#include <cstring>
#include <stdexcept>

namespace ombrel::edit {

namespace {

void checkFills(size_t size, int width, int height) {
  // The division comes first, so the product after it is worked out only once it cannot overflow.
  if (width < 1 || height < 1 || size / 4 / size_t(width) < size_t(height) ||
      size != size_t(width) * size_t(height) * 4)
    throw std::invalid_argument("pixels do not fill the image");
}

QImage rgbaImageOfFormat(ByteView pixels, int width, int height, QImage::Format format) {
  checkFills(pixels.size(), width, height);
  QImage image(width, height, format);
  if (image.isNull()) throw std::runtime_error("no memory for the image");
  const size_t row = size_t(width) * 4;
  // Rows are placed through scanLine() because the image sets its own stride.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * row, row);
  return image;
}

}  // namespace

QImage rgbaIntoImage(Bytes pixels, int width, int height) {
  checkFills(pixels.size(), width, height);
  auto* owned = new Bytes(std::move(pixels));
  // The image frees the pixels with its last copy.
  QImage image(
      owned->data(), width, height, qsizetype(width) * 4, QImage::Format_RGBA8888,
      [](void* bytes) { delete static_cast<Bytes*>(bytes); }, owned);
  if (image.isNull()) {
    // No image took the buffer over, so it is freed here before the throw.
    delete owned;
    throw std::runtime_error("no memory for the image");
  }
  return image;
}

QImage rgbaToImage(ByteView pixels, int width, int height) {
  return rgbaImageOfFormat(pixels, width, height, QImage::Format_RGBA8888);
}

QImage premultipliedRgbaToImage(ByteView pixels, int width, int height) {
  return rgbaImageOfFormat(pixels, width, height, QImage::Format_RGBA8888_Premultiplied);
}

Bytes imageToRgba(const QImage& image) {
  const QImage straight =
      image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
  const size_t row = size_t(straight.width()) * 4;
  Bytes pixels(row * size_t(straight.height()));
  for (int y = 0; y < straight.height(); ++y)
    std::memcpy(pixels.data() + size_t(y) * row, straight.constScanLine(y), row);
  return pixels;
}

}  // namespace ombrel::edit
