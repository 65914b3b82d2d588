#include "features/people/providers/face_crop.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core_media/src/image_decoder.h"
#include "features/library/thumbs/decode_thumb.h"

namespace ombrel::people {

namespace {

// The pixels a crop is drawn from: `image` covers the picture's part from (left, top), of a picture decoded
// `width` by `height`.
struct Source {
  QImage image;
  Bytes pixels;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The face's square in a picture of that size: the larger side of the box, 1.35 times, around its centre.
QRectF squareOf(const FaceListRow& face, double width, double height) {
  const double side = std::max(face.w * width, face.h * height) * 1.35;
  const double centreX = (face.x + face.w / 2) * width;
  const double centreY = (face.y + face.h / 2) * height;
  return {centreX - side / 2, centreY - side / 2, side, side};
}

// A JPEG thumbnail is decoded only down to the square's bottom and at the smallest fast scale that keeps the
// square at least the crop's size; a margin of a decoded pixel keeps the smooth filter's neighbours.
std::optional<Source> jpegSource(ByteView thumbnail, const FaceListRow& face) {
  auto stored = media::probeImageDimensions(media::ImageFormat::jpeg, thumbnail);
  if (!stored || stored->width <= 0 || stored->height <= 0) return std::nullopt;
  const double width = stored->width, height = stored->height;
  const QRectF square = squareOf(face, width, height);
  if (!(square.width() > 0)) return std::nullopt;
  const double shrink = std::min(1.0, kFaceCropSide / square.width());
  const double margin = 1 / shrink;
  const QRectF inside =
      square.intersected(QRectF(0, 0, width, height)).adjusted(-margin, -margin, margin, margin);
  auto part = media::decodeJpegPart(thumbnail, static_cast<int>(std::ceil(width * shrink)),
                                    static_cast<int>(std::ceil(height * shrink)), inside.left() / width,
                                    inside.top() / height, inside.right() / width, inside.bottom() / height,
                                    library::kThumbDecodeMaxPixels);
  if (!part) return std::nullopt;
  Source source{QImage(), std::move(part->image.pixels), part->left, part->top, part->width, part->height};
  source.image = QImage(source.pixels.data(), part->image.width, part->image.height, part->image.width * 4,
                        QImage::Format_RGBA8888);
  return source;
}

std::optional<Source> wholeSource(ByteView thumbnail) {
  library::DecodedThumb decoded;
  try {
    decoded = library::decodeThumb(thumbnail);
  } catch (const library::ThumbDecodeError&) {
    return std::nullopt;
  }
  if (decoded.width <= 0 || decoded.height <= 0) return std::nullopt;
  Source source{QImage(), std::move(decoded.rgba), 0, 0, decoded.width, decoded.height};
  source.image =
      QImage(source.pixels.data(), decoded.width, decoded.height, decoded.width * 4, QImage::Format_RGBA8888);
  return source;
}

}  // namespace

std::optional<Bytes> cropFace(ByteView thumbnail, const FaceListRow& face) {
  // A box without a side has no square in any picture: nothing to decode.
  if (!(std::max(face.w, face.h) > 0)) return std::nullopt;
  std::optional<Source> source;
  if (media::sniffImageFormat(thumbnail) == media::ImageFormat::jpeg) source = jpegSource(thumbnail, face);
  if (!source) source = wholeSource(thumbnail);
  if (!source) return std::nullopt;
  const double width = source->width;
  const double height = source->height;
  const QRectF square = squareOf(face, width, height);
  if (!(square.width() > 0)) return std::nullopt;
  QImage crop(kFaceCropSide, kFaceCropSide, QImage::Format_ARGB32_Premultiplied);
  crop.fill(Qt::transparent);
  {
    QPainter painter(&crop);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Only the part of the square inside the picture is drawn; the rest stays transparent.
    const QRectF inside = square.intersected(QRectF(0, 0, width, height));
    if (!inside.isEmpty()) {
      const double scale = kFaceCropSide / square.width();
      const QRectF target((inside.x() - square.x()) * scale, (inside.y() - square.y()) * scale,
                          inside.width() * scale, inside.height() * scale);
      painter.drawImage(target, source->image, inside.translated(-source->left, -source->top));
    }
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A light zlib level: the default one spent four times the decode's time on a 192-pixel crop for 6 %
  // fewer bytes.
  if (!crop.save(&buffer, "PNG", 80)) return std::nullopt;
  return Bytes(png.begin(), png.end());
}

CropBytes FaceCropCache::take(const std::string& faceId) {
  auto found = byId_.find(faceId);
  if (found == byId_.end()) return nullptr;
  order_.splice(order_.end(), order_, found->second);
  return found->second->second;
}

void FaceCropCache::put(const std::string& faceId, CropBytes crop) {
  auto found = byId_.find(faceId);
  if (found != byId_.end()) {
    order_.erase(found->second);
    byId_.erase(found);
  }
  while (order_.size() >= kFaceCropCacheEntries) {
    byId_.erase(order_.front().first);
    order_.pop_front();
  }
  order_.emplace_back(faceId, std::move(crop));
  byId_[faceId] = std::prev(order_.end());
}

void FaceCropCache::clear() {
  order_.clear();
  byId_.clear();
}

}  // namespace ombrel::people
