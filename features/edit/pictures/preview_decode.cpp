#include "features/edit/pictures/preview_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace ombrel::edit {

namespace {

// A thumbnail from another device is never larger than this before scaling.
constexpr int64_t kMostSourcePixels = 120'000'000;
constexpr int kMostSourceSide = 20'000;

}  // namespace

std::optional<Picture> decodeForEnhance(ByteView bytes) {
  if (bytes.empty()) return std::nullopt;
  const QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  // The size comes from the header, before any pixel buffer is made.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
  if (size.width() > kMostSourceSide || size.height() > kMostSourceSide ||
      int64_t(size.width()) * size.height() > kMostSourcePixels)
    return std::nullopt;
  const int longSide = std::max(size.width(), size.height());
  if (longSide > kPreviewLongSide) {
    const double k = double(kPreviewLongSide) / longSide;
    reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * k))),
                               std::max(1, int(std::lround(size.height() * k)))));
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  image = image.convertToFormat(QImage::Format_RGBA8888);
  Picture out{image.height(), Bytes(size_t(image.width()) * size_t(image.height()) * 4), image.width()};
  const size_t row = size_t(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y)
    std::copy_n(image.constScanLine(y), row, out.rgba.data() + size_t(y) * row);
  return out;
}

}  // namespace ombrel::edit
