#pragma once

#include <QRectF>
#include <QSGClipNode>
#include <QSGGeometry>
#include <QSGImageNode>
#include <QSGTransformNode>
#include <QSizeF>
#include <QTransform>
#include <optional>

#include "core_media/src/edit/photo_edit.h"

class QQuickWindow;

namespace ombrel {

// Where a whole picture is drawn so that `box` shows it cropped and straightened by `edit`, then turned by
// `quarterTurns`: the picture's rectangle about the origin, mapped into the box's coordinates by
// `transform`. `clipped`: parts of the picture fall outside the box, which must clip them. Any scale of the
// same picture lands alike.
struct FramePlacement {
  QRectF rect;
  QTransform transform;
  bool clipped = false;
  // The picture is turned by the straightening angle (sampled smoothly).
  bool straightened = false;
};
FramePlacement placeFramed(const std::optional<media::PhotoEdit>& edit, int quarterTurns, QSizeF pictureSize,
                           const QRectF& box);

// A whole picture drawn with its edit's crop, straightening and turns by the renderer: a texture under a
// transform, clipped to a rectangle. No pixel is copied to frame it.
class FramedPictureNode : public QSGClipNode {
 public:
  // A node that does not own its texture shares another's, which outlives it.
  explicit FramedPictureNode(QQuickWindow* window, bool ownsTexture = true);

  bool hasPicture() const { return picture_->texture() != nullptr; }
  // Takes the texture of the picture's pixels.
  void setPicture(QSGTexture* texture);
  // Draws the picture as `placed` says, clipped to `clip` (the box, or a part of it).
  void place(const FramePlacement& placed, const QRectF& clip);

 private:
  QSGGeometry clipGeometry_;
  QSGTransformNode* transform_;
  // The scene's own image node: the software renderer samples it smoothly, as a turned picture needs.
  QSGImageNode* picture_;
};

}  // namespace ombrel
