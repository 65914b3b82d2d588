/*
 * Works out where a picture must lie for a box to show its edited frame, and draws it there with
 * scene graph nodes. placeFramed() is geometry alone; place() writes its result into the nodes,
 * touching just what changed. The image hangs under the transform and the transform under the
 * clip, so the clip stays upright in box coordinates while the picture turns.
 */
#include "features/library/screens/framed_picture.h"

#include <QMatrix4x4>
#include <QQuickWindow>

#include "features/edit/pictures/jpeg_size.h"

namespace ombrel {

FramePlacement placeFramed(const std::optional<media::PhotoEdit>& edit, int quarterTurns, QSizeF pictureSize,
                           const QRectF& box) {
  FramePlacement placed;
  // The remainder keeps its sign in C++, so -1 becomes -1 + 4 = 3 turns.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  // The edited frame before its turns.
  const QSizeF frame = turns % 2 != 0 ? box.size().transposed() : box.size();
  edit::EditedFrameLayout layout;
  if (edit && pictureSize.width() > 0 && pictureSize.height() > 0)
    layout = edit::editedFrameLayout(*edit, {pictureSize.width(), pictureSize.height()}, frame.width(),
                                     frame.height());
  QTransform transform;
  // The step added last acts on the picture first: straighten, shift, turn, then move to the box's
  // centre.
  transform.translate(box.center().x(), box.center().y());
  transform.rotate(90.0 * turns);
  if (layout.transformed) {
    transform.translate(layout.dx, layout.dy);
    transform.rotateRadians(layout.angleRadians);
    placed.rect = {-layout.childWidth / 2, -layout.childHeight / 2, layout.childWidth, layout.childHeight};
    placed.clipped = true;
    placed.straightened = layout.angleRadians != 0;
  } else {
    // A 120 x 80 box at one turn has an 80 x 120 frame: the rectangle starts at (-40, -60), and
    // the turn lays it over the box.
    placed.rect = {-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height()};
  }
  placed.transform = transform;
  return placed;
}

FramedPictureNode::FramedPictureNode(QQuickWindow* window, bool ownsTexture)
    : clipGeometry_(QSGGeometry::defaultAttributes_Point2D(), 4),
      transform_(new QSGTransformNode()),
      picture_(window->createImageNode()) {
  // The geometry is a member, so the node is not flagged as its owner.
  setGeometry(&clipGeometry_);
  setIsRectangular(true);
  picture_->setOwnsTexture(ownsTexture);
  picture_->setFiltering(QSGTexture::Linear);
  transform_->appendChildNode(picture_);
  appendChildNode(transform_);
}

void FramedPictureNode::setPicture(QSGTexture* texture) {
  texture->setFiltering(QSGTexture::Linear);
  picture_->setTexture(texture);
  picture_->setSourceRect(QRectF(QPointF(), texture->textureSize()));
}

void FramedPictureNode::place(const FramePlacement& placed, const QRectF& clip) {
  // A rectangular clip may be applied from either the rectangle or the geometry, so both change
  // together.
  if (clipRect() != clip) {
    setClipRect(clip);
    QSGGeometry::updateRectGeometry(&clipGeometry_, clip);
    markDirty(DirtyGeometry);
  }
  const QMatrix4x4 matrix(placed.transform);
  if (transform_->matrix() != matrix) transform_->setMatrix(matrix);
  if (picture_->rect() != placed.rect) picture_->setRect(placed.rect);
}

}  // namespace ombrel
