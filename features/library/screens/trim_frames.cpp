/*
 * Paints a row of still images across an item, each cropped to cover its slot. The setters store a
 * changed value, signal it and ask for a repaint; painting then reads the frames from the model
 * afresh, so nothing drawn is kept between paints. The model is held through a QPointer, so one
 * destroyed elsewhere leaves the strip blank.
 */
#include "features/library/screens/trim_frames.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ombrel {

TrimFrames::TrimFrames(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void TrimFrames::setModel(QObject* object) {
  auto* model = qobject_cast<library::TrimScreenModel*>(object);
  if (model == model_) return;
  // Otherwise a model replaced here would go on repainting the item through its old connection.
  disconnect(connection_);
  model_ = model;
  if (model_)
    connection_ = connect(model_, &library::TrimScreenModel::framesChanged, this, [this] { update(); });
  Q_EMIT modelChanged();
  update();
}

void TrimFrames::setRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == radius_) return;
  radius_ = radius;
  setAntialiasing(radius_ > 0);
  Q_EMIT radiusChanged();
  update();
}

void TrimFrames::paint(QPainter* painter) {
  if (!model_ || !model_->frameImages() || model_->frameImages()->empty()) return;
  if (width() <= 0 || height() <= 0) return;
  const auto& images = *model_->frameImages();
  if (radius_ > 0) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(rounded);
  }
  const double share = width() / double(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const QImage& image = images[i];
    // A null image has zero width and height, which the scale below divides by; its share stays
    // blank.
    if (image.isNull()) continue;
    const QRectF box(share * double(i), 0, share, height());
    // Cover: scale so the frame fills its share, then take its middle.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    // The visible part in image pixels: a 200 x 100 frame in a 50 x 50 box has scale 0.5 and shows
    // 100 x 100, starting at x = 50.
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF from((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2,
                      shown.width(), shown.height());
    painter->drawImage(box, image, from);
  }
}

}  // namespace ombrel
