#include "features/library/screens/thumb_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace ombrel {

ThumbPicture::ThumbPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ThumbPicture::setLoader(ThumbLoader* loader) {
  if (loader == loader_) return;
  disconnect(connection_);
  loader_ = loader;
  if (loader_) connection_ = connect(loader_, &ThumbLoader::pictureReady, this, [this] { update(); });
  emit loaderChanged();
  update();
}

void ThumbPicture::setRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == radius_) return;
  radius_ = radius;
  setAntialiasing(radius_ > 0);
  emit radiusChanged();
  update();
}

void ThumbPicture::paint(QPainter* painter) {
  if (!loader_) return;
  const QImage& image = loader_->image();
  if (image.isNull() || width() <= 0 || height() <= 0) return;
  // Cover: scale so the picture fills the box, then take its middle.
  const double scale = std::max(width() / image.width(), height() / image.height());
  const QSizeF shown(width() / scale, height() / scale);
  const QRectF from((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                    shown.height());
  if (radius_ > 0) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(rounded);
  }
  painter->drawImage(QRectF(0, 0, width(), height()), image, from);
}

}  // namespace ombrel
