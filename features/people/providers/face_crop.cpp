#include "features/people/providers/face_crop.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "features/library/thumbs/decode_thumb.h"

namespace ombrel::people {

std::optional<Bytes> cropFace(ByteView thumbnail, const FaceListRow& face) {
  library::DecodedThumb decoded;
  try {
    decoded = library::decodeThumb(thumbnail);
  } catch (const library::ThumbDecodeError&) {
    return std::nullopt;
  }
  if (decoded.width <= 0 || decoded.height <= 0) return std::nullopt;
  const double width = decoded.width;
  const double height = decoded.height;
  QImage picture(decoded.rgba.data(), decoded.width, decoded.height, decoded.width * 4,
                 QImage::Format_RGBA8888);
  const double side = std::max(face.w * width, face.h * height) * 1.35;
  if (!(side > 0)) return std::nullopt;
  const double centreX = (face.x + face.w / 2) * width;
  const double centreY = (face.y + face.h / 2) * height;
  QImage crop(kFaceCropSide, kFaceCropSide, QImage::Format_ARGB32_Premultiplied);
  crop.fill(Qt::transparent);
  {
    QPainter painter(&crop);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Only the part of the square inside the picture is drawn; the rest stays transparent.
    const QRectF square(centreX - side / 2, centreY - side / 2, side, side);
    const QRectF inside = square.intersected(QRectF(0, 0, width, height));
    if (!inside.isEmpty()) {
      const double scale = kFaceCropSide / side;
      const QRectF target((inside.x() - square.x()) * scale, (inside.y() - square.y()) * scale,
                          inside.width() * scale, inside.height() * scale);
      painter.drawImage(target, picture, inside);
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
