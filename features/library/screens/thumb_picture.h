#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <utility>

#include "features/library/screens/framed_picture.h"
#include "features/library/screens/thumb_loader.h"

class QPainter;

namespace ombrel {

// Shows a loader's decoded picture filling the item (cover, cropped) or whole inside it (contain), with low
// filter quality (thumbnails are decoded close to the shown size already), clipped to rounded corners when
// asked. The picture goes to the scene as it is, scaled there: rounded corners draw copies of the corners
// alone, so a picture shown far larger than it is (a zoom) costs no copy at the shown size. A rounded
// control whose loader frames an edited picture draws the whole picture with its crop, straightening and
// turns by the renderer, in bands around the corners' copies.
class ThumbPicture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::ThumbLoader* loader READ loader WRITE setLoader NOTIFY loaderChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // The corners the radius rounds (RoundedCorner flags); every corner unless set.
  Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY radiusChanged)

 public:
  explicit ThumbPicture(QQuickItem* parent = nullptr);

  ThumbLoader* loader() const { return loader_; }
  void setLoader(ThumbLoader* loader);
  double radius() const { return radius_; }
  void setRadius(double radius);
  int corners() const { return corners_; }
  void setCorners(int corners);
  // Draws the picture into a box of `width` × `height`, as the item shows it.
  void paint(QPainter* painter, double width, double height) const;
  // Device pixels drawn into copies of the picture so far (its rounded corners).
  qint64 copiedPixels() const { return copiedPixels_; }

 Q_SIGNALS:
  void loaderChanged();
  void radiusChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QPointer<ThumbLoader> loader_;
  QMetaObject::Connection connection_;
  double radius_ = 0;
  int corners_ = 15;
  QSGNode* updateRoundedNode(QSGNode* old, const QImage& image);
  QSGNode* updateFramedRoundedNode(QSGNode* old, const QImage& image);
  // Where the loader's whole picture goes in a control of `width` x `height` while it frames it, and the
  // box of the edited shape that shows it.
  std::pair<FramePlacement, QRectF> framedPlacement(const QImage& image, double width, double height) const;
  // The loader frames an edited picture and this control draws it so (rounded).
  bool drawsFramed() const;

  // The picture the node's texture holds.
  qint64 textureKey_ = 0;
  // The node's kind: the picture alone; rounded (the picture's middle and edges, and a copy of each
  // corner); rounded and framed (the whole picture framed by its edit in three bands, and a copy of each
  // corner).
  enum class NodeKind { plain, rounded, framedRounded };
  NodeKind nodeKind_ = NodeKind::plain;
  // What the corners' copies show: the picture, the item's size, radius, corners, pixel ratio, fit and,
  // framed, the edit's geometry and turns.
  struct CornersDrawn {
    qint64 key = 0;
    QSizeF size;
    double radius = 0;
    int corners = 0;
    double ratio = 0;
    int fit = 0;
    media::EditCrop crop{};
    double angle = 0;
    int turns = 0;
    bool operator==(const CornersDrawn&) const = default;
  } cornersDrawn_;
  qint64 copiedPixels_ = 0;
};

}  // namespace ombrel
