/*
 * Feeds face crops from the container to QML avatars and paints them. Setting a face id subscribes
 * to that face's crop; each value or error ends in setState(), whose signal makes the attached
 * items repaint. The items hold no picture of their own: they read the source's current one at
 * paint time.
 */
#include "features/people/screens/face_avatar_source.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/container/async_value.h"
#include "features/people/providers/people_providers.h"

namespace ombrel {
namespace {

// One pointer shared by every source and not owned here. setFaceId() reads it on each new id, so a
// later container does not move subscriptions already made.
ProviderContainer*& avatarContainer() {
  static ProviderContainer* container = nullptr;
  return container;
}

}  // namespace

void FaceAvatarSource::setContainer(ProviderContainer* container) {
  avatarContainer() = container;
}

void FaceAvatarSource::setFaceId(const QString& faceId) {
  if (faceId == faceId_) return;
  faceId_ = faceId;
  // The old face is let go before the new state is set, and also when the new id is empty and
  // nothing is listened to below.
  subscription_ = Subscription();
  Q_EMIT faceIdChanged();
  // A reused avatar never shows the face before.
  setState(Making, QImage());
  auto* container = avatarContainer();
  if (!container || faceId.isEmpty()) return;
  QPointer<FaceAvatarSource> self(this);
  // setState() reads this flag: a picture delivered while listen() is still running counts as
  // immediate, one that comes later does not.
  settingFace_ = true;
  subscription_ = container->listen(
      faceCropProvider(faceId.toStdString()),
      [self](const AsyncValue<people::CropBytes>& value) {
        if (!self) return;
        // A reload that still has its earlier crop falls through and keeps showing it.
        if (value.isLoading() && !value.hasData()) return self->showMaking();
        // Either level can be missing: no value at all, or a value that holds no bytes. Both show
        // NoCrop.
        const people::CropBytes* crop = value.hasData() ? &*value.value() : nullptr;
        if (!crop || !*crop) return self->showCrop(QByteArray());
        self->showCrop(QByteArray(reinterpret_cast<const char*>((*crop)->data()),
                                  static_cast<qsizetype>((*crop)->size())));
      },
      true,
      [self](std::exception_ptr) {
        if (self) self->showCrop(QByteArray());
      });
  settingFace_ = false;
}

void FaceAvatarSource::showMaking() {
  setState(Making, QImage());
}

void FaceAvatarSource::showCrop(const QByteArray& png) {
  QImage picture;
  // Bytes that don't decode as PNG leave a null image, so they end at NoCrop just as empty ones
  // do.
  if (!png.isEmpty()) picture = QImage::fromData(png, "PNG");
  setState(picture.isNull() ? NoCrop : Picture, std::move(picture));
}

// All fields are written before the one signal that covers them. It is sent even if the state
// stays the same, since the picture may have changed.
void FaceAvatarSource::setState(State state, QImage picture) {
  immediate_ = settingFace_ && state == Picture;
  picture_ = std::move(picture);
  state_ = state;
  Q_EMIT stateChanged();
}

FaceCropCircle::FaceCropCircle(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void FaceCropCircle::setSource(FaceAvatarSource* source) {
  if (source == source_) return;
  // Without this the former source would go on repainting this item.
  disconnect(connection_);
  source_ = source;
  if (source) connection_ = connect(source, &FaceAvatarSource::stateChanged, this, [this] { update(); });
  Q_EMIT sourceChanged();
  update();
}

void FaceCropCircle::paint(QPainter* painter) {
  if (!source_ || source_->picture().isNull()) return;
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, width(), height()));
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setClipPath(circle);
  paintCover(painter);
}

// Needs a source with a non-null picture, which both paint() methods check first; it divides by
// the picture's size. A 200 x 100 picture in a 50 x 50 box gets scale 0.5, is drawn 100 x 50 from
// x = -25, and loses 25 at each side.
void FaceCropCircle::paintCover(QPainter* painter) {
  const QImage& picture = source_->picture();
  const QRectF box(0, 0, width(), height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Cover: the picture's shorter side fills the box, centred on the face.
  const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
  const QSizeF shown(picture.width() * scale, picture.height() * scale);
  painter->drawImage(
      QRectF(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown),
      picture);
}

FaceCropSquare::FaceCropSquare(QQuickItem* parent) : FaceCropCircle(parent) {
  connect(this, &FaceCropSquare::shapeChanged, this, [this] { update(); });
}

void FaceCropSquare::paint(QPainter* painter) {
  if (!source() || source()->picture().isNull()) return;
  if (radius_ > 0) {
    // The whole grid's rounded box, placed so that this cell is its part.
    const double w = width(), h = height();
    QPainterPath grid;
    // For cell 3 of 40 x 40 the box starts at (-40, -40) and is 80 x 80, so only the cell's lower
    // right corner is rounded.
    grid.addRoundedRect(QRectF(cell_ % 2 == 1 ? -w : 0, cell_ >= 2 ? -h : 0, 2 * w, 2 * h), radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipPath(grid);
  }
  paintCover(painter);
}

}  // namespace ombrel
