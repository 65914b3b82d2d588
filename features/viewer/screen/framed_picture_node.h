#pragma once

#include <QRectF>
#include <QSGClipNode>
#include <QSGGeometry>
#include <QSGImageNode>
#include <QSGTransformNode>

class QQuickWindow;

#include "features/viewer/screen/edited_picture.h"

namespace ombrel::viewer {

// A whole picture drawn with its look's crop, straightening and turns by the renderer: a texture under a
// transform, clipped to the box that shows it. No pixel is copied to frame it.
class FramedPictureNode : public QSGClipNode {
 public:
  explicit FramedPictureNode(QQuickWindow* window);

  bool hasPicture() const { return picture_->texture() != nullptr; }
  // Takes the texture of the picture's pixels.
  void setPicture(QSGTexture* texture);
  // Shows the picture of `pictureSize` pixels (any scale of the whole) as `look` frames it in `box`.
  void place(const PictureLook& look, QSizeF pictureSize, const QRectF& box);

 private:
  QSGGeometry clipGeometry_;
  QSGTransformNode* transform_;
  // The scene's own image node: the software renderer samples it smoothly, as a turned picture needs.
  QSGImageNode* picture_;
};

}  // namespace ombrel::viewer
