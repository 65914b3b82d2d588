/*
 * Gets a view onto the picture in one of three ways: placed inside what is there, reached by
 * extending the picture around the overlap, or painted as a new picture. The last two go through
 * paintArea, which works out its camera from key_ and the origin, so both must be set before it
 * runs, as must image_. The placed view stays in view_ for drawView to copy out. Extensions move
 * the fractional origin by whole pixels, which keeps old and new strips in register.
 */
#include "features/map/paint/map_layer_cache.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

double worldPixels(double zoom, double ratio) {
  return 256 * std::exp2(zoom) * ratio;
}

// Rounds up so that a partly covered device pixel counts: 333.4 at ratio 1.5 is 500.1, so 501. The
// small subtraction keeps a product that floating point left just above a whole number from
// gaining a pixel.
int deviceExtent(double viewPixels, double ratio) {
  return static_cast<int>(std::ceil(viewPixels * ratio - 1e-6));
}

}  // namespace

void MapLayerCache::clear() {
  image_ = QImage();
  spare_ = QImage();
  view_ = QRect();
}

int MapLayerCache::aheadPixels() const {
  // At most a quarter of a world, so that the picture's copy of a view stays the nearest one.
  const double world = worldPixels(key_.zoom, key_.pixelRatio);
  // At ratio 1, zoom 0 has a world of 256 pixels and gives 64; at zoom 3 a quarter of the world is
  // 512, so the limit of 384 holds.
  return std::max(1, static_cast<int>(std::min(kAheadPixels * key_.pixelRatio, world / 4)));
}

int64_t MapLayerCache::copyShift(const MapCamera& camera) const {
  if (image_.isNull()) return 0;
  const double ratio = key_.pixelRatio;
  const double centre = camera.x() * camera.scale() * ratio;
  const double pictureCentre = originX_ + image_.width() / 2.0;
  // With a world of 1024 pixels, a picture centred at 1536 and a camera at 400, 1136 / 1024 rounds
  // to 1.
  return std::llround((pictureCentre - centre) / worldPixels(key_.zoom, ratio));
}

void MapLayerCache::update(const MapCamera& camera, MapSize size, const MapLayerKey& key,
                           const PaintView& paint) {
  const double ratio = key.pixelRatio;
  const int w = deviceExtent(size.width, ratio), h = deviceExtent(size.height, ratio);
  if (w <= 0 || h <= 0) {
    // The empty view makes drawView draw nothing; the picture stays for a later update.
    view_ = QRect();
    return;
  }
  double left = (camera.x() * camera.scale() - size.width / 2) * ratio;
  const double top = (camera.y() * camera.scale() - size.height / 2) * ratio;
  if (holds(key)) {
    left += static_cast<double>(copyShift(camera)) * worldPixels(key.zoom, ratio);
    const QRect view(static_cast<int>(std::lround(left - originX_)),
                     static_cast<int>(std::lround(top - originY_)), w, h);
    if (image_.rect().contains(view)) {
      view_ = view;
      return;
    }
    if (view.intersects(image_.rect())) {
      extendTo(view, paint);
      return;
    }
  }
  // Another zoom, palette or source, or a jump far from the picture: the view alone, at its exact phase.
  key_ = key;
  image_ = QImage(w, h, opaque_ ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  spare_ = QImage();
  // After a jump under the same key, `left` still includes the copy shift, so world copies a
  // caller worked out with copyShift before the update hold for the new picture too.
  originX_ = left;
  originY_ = top;
  view_ = image_.rect();
  paintArea(view_, paint);
}

void MapLayerCache::extendTo(const QRect& view, const PaintView& paint) {
  const QRect old = image_.rect();
  const int ahead = aheadPixels();
  // Ahead of the view where it left the picture; elsewhere what the picture had, up to `ahead` behind.
  const int left = view.left() < old.left() ? view.left() - ahead : std::max(old.left(), view.left() - ahead);
  const int right =
      view.right() > old.right() ? view.right() + ahead : std::min(old.right(), view.right() + ahead);
  const int top = view.top() < old.top() ? view.top() - ahead : std::max(old.top(), view.top() - ahead);
  const int bottom =
      view.bottom() > old.bottom() ? view.bottom() + ahead : std::min(old.bottom(), view.bottom() + ahead);
  const QRect next(QPoint(left, top), QPoint(right, bottom));
  const QRect kept = old & next;
  // A reused spare still has its old pixels: the copy and the strips below must cover all of it
  // between them.
  QImage fresh = spare_.size() == next.size() ? std::move(spare_) : QImage(next.size(), image_.format());
  {
    QPainter copy(&fresh);
    // Source mode writes transparent pixels too; blending would let the spare's old content show
    // through them.
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    copy.drawImage(kept.topLeft() - next.topLeft(), image_, kept);
  }
  spare_ = std::move(image_);
  image_ = std::move(fresh);
  // The origin moves before the strips are painted, since paintArea places them by it.
  originX_ += next.left();
  originY_ += next.top();
  const QRect keptHere = kept.translated(-next.topLeft());
  for (const QRect& area : QRegion(image_.rect()).subtracted(QRegion(keptHere)))
    paintArea(area, paint);
  view_ = view.translated(-next.topLeft());
}

void MapLayerCache::repaintAround(double x, double y, double reach, const PaintView& paint) {
  if (image_.isNull()) return;
  const double world = worldPixels(key_.zoom, key_.pixelRatio);
  const double px = x * world - originX_, py = y * world - originY_, r = reach * key_.pixelRatio;
  const QRect area = QRect(QPoint(static_cast<int>(std::floor(px - r)), static_cast<int>(std::floor(py - r))),
                           QPoint(static_cast<int>(std::ceil(px + r)), static_cast<int>(std::ceil(py + r)))) &
                     image_.rect();
  if (!area.isEmpty()) paintArea(area, paint);
}

void MapLayerCache::paintArea(const QRect& area, const PaintView& paint) {
  const double ratio = key_.pixelRatio;
  const double world = worldPixels(key_.zoom, ratio);
  QPainter painter(&image_);
  if (!opaque_) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  // Set in picture pixels, before the transform. It keeps a shape that crosses the area's edge off
  // its neighbours, which already have their share of it.
  painter.setClipRect(area);
  painter.translate(area.topLeft());
  painter.scale(ratio, ratio);
  const MapCamera view((originX_ + area.x() + area.width() / 2.0) / world,
                       (originY_ + area.y() + area.height() / 2.0) / world, key_.zoom);
  paint(painter, view, MapSize{area.width() / ratio, area.height() / ratio});
  painted_ += int64_t{area.width()} * area.height();
}

void MapLayerCache::drawView(QPainter& painter, bool replace) const {
  if (image_.isNull() || view_.isEmpty()) return;
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (replace) painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The picture's pixels as device pixels of the painter, which scales view pixels by the ratio: a view of
  // the same memory, no copy.
  QImage shown(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(), image_.format());
  shown.setDevicePixelRatio(key_.pixelRatio);
  painter.drawImage(QPointF(0, 0), shown, QRectF(view_));
  painter.setCompositionMode(mode);
}

}  // namespace ombrel
