/*
 * Builds one branch of the scene graph, a clip over a transform over an image, so that the
 * renderer does the framing on the GPU or in software. The box becomes the clip, and what
 * placePicture works out becomes the matrix and the image's rectangle.
 */
#include "features/viewer/screen/framed_picture_node.h"

#include <QMatrix4x4>
#include <QQuickWindow>

namespace ombrel::viewer {

FramedPictureNode::FramedPictureNode(QQuickWindow* window)
    : clipGeometry_(QSGGeometry::defaultAttributes_Point2D(), 4),
      transform_(new QSGTransformNode()),
      picture_(window->createImageNode()) {
  setGeometry(&clipGeometry_);
  setIsRectangular(true);
  // The image node deletes its texture when another replaces it, so callers hand theirs over for
  // good.
  picture_->setOwnsTexture(true);
  picture_->setFiltering(QSGTexture::Linear);
  transform_->appendChildNode(picture_);
  appendChildNode(transform_);
}

void FramedPictureNode::setPicture(QSGTexture* texture) {
  texture->setFiltering(QSGTexture::Linear);
  picture_->setTexture(texture);
  picture_->setSourceRect(QRectF(QPointF(), texture->textureSize()));
}

void FramedPictureNode::place(const PictureLook& look, QSizeF pictureSize, const QRectF& box) {
  const PicturePlacement placed = placePicture(look, pictureSize, box);
  if (clipRect() != box) {
    setClipRect(box);
    // The geometry is rewritten in place, so the renderer learns of it only through the dirty
    // mark.
    QSGGeometry::updateRectGeometry(&clipGeometry_, box);
    markDirty(DirtyGeometry);
  }
  const QMatrix4x4 matrix(placed.transform);
  if (transform_->matrix() != matrix) transform_->setMatrix(matrix);
  if (picture_->rect() != placed.rect) picture_->setRect(placed.rect);
}

}  // namespace ombrel::viewer
