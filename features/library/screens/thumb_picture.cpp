#include "features/library/screens/thumb_picture.h"

#include "features/library/screens/rounded_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace ombrel {

ThumbPicture::ThumbPicture(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void ThumbPicture::setLoader(ThumbLoader* loader) {
  if (loader == loader_) return;
  disconnect(connection_);
  loader_ = loader;
  if (loader_) connection_ = connect(loader_, &ThumbLoader::pictureReady, this, [this] { update(); });
  Q_EMIT loaderChanged();
  update();
}

void ThumbPicture::setRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == radius_) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  update();
}

void ThumbPicture::setCorners(int corners) {
  corners &= AllRounded;
  if (corners == corners_) return;
  corners_ = corners;
  Q_EMIT radiusChanged();
  update();
}

void ThumbPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

namespace {

// Where the picture goes in a box and which part of it: for a cover fit its middle scaled to fill the
// box, for a contain fit all of it, centred, as large as the box allows.
std::pair<QRectF, QRectF> placement(const QImage& image, double width, double height, ThumbLoader::Fit fit) {
  if (fit == ThumbLoader::Contain) {
    const double scale = std::min(width / image.width(), height / image.height());
    const QSizeF shown(image.width() * scale, image.height() * scale);
    return {QRectF(QPointF((width - shown.width()) / 2, (height - shown.height()) / 2), shown),
            QRectF(image.rect())};
  }
  const double scale = std::max(width / image.width(), height / image.height());
  const QSizeF shown(width / scale, height / scale);
  return {QRectF(0, 0, width, height),
          QRectF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                 shown.height())};
}

}  // namespace

void ThumbPicture::paint(QPainter* painter, double width, double height) const {
  if (!loader_) return;
  const QImage& image = loader_->image();
  if (image.isNull() || width <= 0 || height <= 0) return;
  if (radius_ > 0) {
    const QPainterPath rounded = roundedBox(QRectF(0, 0, width, height), radius_, corners_);
    // Rounded corners are drawn smooth, and the picture with them.
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setClipPath(rounded);
  }
  const auto [to, from] = placement(image, width, height, loader_->fit());
  painter->drawImage(to, image, from);
}

QSGNode* ThumbPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  const QImage image = loader_ ? loader_->image() : QImage();
  if (image.isNull() || width() <= 0 || height() <= 0 || !window()) {
    delete node;
    textureKey_ = 0;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    textureKey_ = 0;
  }
  // Smooth with rounded corners, whose edges a selected cell's shrinking scales.
  node->setFiltering(radius_ > 0 ? QSGTexture::Linear : QSGTexture::Nearest);
  if (radius_ > 0) {
    // Rounded corners clip the picture: a copy drawn at the shown size, remade when size or radius change.
    const double ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)),
                       static_cast<int>(std::ceil(height() * ratio)));
    if (textureKey_ != image.cacheKey() || roundedSize_ != pixels || roundedRadius_ != radius_ ||
        roundedCorners_ != corners_) {
      QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
      drawn.fill(Qt::transparent);
      QPainter painter(&drawn);
      painter.scale(pixels.width() / width(), pixels.height() / height());
      paint(&painter, width(), height());
      painter.end();
      node->setTexture(window()->createTextureFromImage(drawn, QQuickWindow::TextureHasAlphaChannel));
      textureKey_ = image.cacheKey();
      roundedSize_ = pixels;
      roundedRadius_ = radius_;
      roundedCorners_ = corners_;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    node->setSourceRect(QRectF(0, 0, pixels.width(), pixels.height()));
    return node;
  }
  if (textureKey_ != image.cacheKey() || roundedSize_.isValid()) {
    node->setTexture(window()->createTextureFromImage(image));
    textureKey_ = image.cacheKey();
    roundedSize_ = QSize();
  }
  const auto [to, from] = placement(image, width(), height(), loader_->fit());
  node->setRect(to);
  node->setSourceRect(from);
  return node;
}

}  // namespace ombrel
