#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QTimer>
#include <QVariantAnimation>
#include <optional>

#include "features/viewer/screen/viewer_page.h"

namespace ombrel::viewer {

// The page's picture, zoomable: at rest it is contained in the item; zoomed it shows up to one logical
// pixel per pixel of the original (and up to four times the covering fit), pans with a drag or the wheel,
// zooms with Ctrl+wheel, a double click, the trackpad's pinch and touch pinches, always about the point
// under the pointer or the fingers.
class ZoomImage : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::viewer::ViewerPage* page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(bool zoomed READ zoomed NOTIFY zoomChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
  Q_PROPERTY(double fitZoom READ fitZoom NOTIFY zoomChanged)
  Q_PROPERTY(QPointF offset READ offset NOTIFY zoomChanged)
  Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY zoomChanged)
  // 0 .. 1 while a sharper picture fades in over the one before; 1 at rest.
  Q_PROPERTY(double reveal READ reveal NOTIFY revealChanged)

 public:
  explicit ZoomImage(QQuickItem* parent = nullptr);

  ViewerPage* page() const { return page_; }
  void setPage(ViewerPage* page);
  bool zoomed() const { return !resting_; }
  // Logical pixels per pixel of the original.
  double zoom() const;
  double fitZoom() const;
  double maxZoom() const;
  // The picture's centre from the item's centre.
  QPointF offset() const { return resting_ ? QPointF() : offset_; }
  QRectF pictureRect() const;
  double reveal() const { return reveal_; }

  // Zoomed: the original's pixel size about the centre; else back to rest.
  Q_INVOKABLE void setZoomed(bool zoomed);
  // Scales by `factor` keeping the picture point under `at` (item coordinates) in place.
  Q_INVOKABLE void zoomAt(double factor, QPointF at);
  // One step of a pinch: the point under the fingers at `before` moves to `now`, scaled by `factor`.
  Q_INVOKABLE void pinch(double factor, QPointF now, QPointF before);
  Q_INVOKABLE void panBy(QPointF delta);

 Q_SIGNALS:
  void pageChanged();
  void zoomChanged();
  void tapped();
  // A press held still (a long press) and its end; a held press is no tap.
  void pressHeld();
  void holdEnded();
  void revealChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QSizeF baseSize() const;
  QPointF centre() const { return QPointF(width() / 2, height() / 2); }
  void apply(double zoom, QPointF offset);
  QPointF clamped(double zoom, QPointF offset) const;
  void pictureArrived();
  // The page's original is fitted to the view's size in device pixels.
  void tellViewPixels();

  QPointer<ViewerPage> page_;
  QMetaObject::Connection pictureConnection_;
  QMetaObject::Connection geometryConnection_;
  bool resting_ = true;
  double zoom_ = 0;
  QPointF offset_;
  int shownRevision_ = -1;
  // The texture holds the original's full pixels, not the picture fitted to the view.
  bool shownFull_ = false;
  // The picture shown before the current one, kept while the current one fades in over it.
  QImage shown_;
  QImage previous_;
  // The looks that frame them; the texture's own look, kept with the texture it framed.
  PictureLook arrivedLook_;
  PictureLook previousLook_;
  PictureLook shownLook_;
  QSize shownSize_;
  bool previousUploaded_ = false;
  double reveal_ = 1;
  QVariantAnimation revealAnimation_;
  // The trackpad gesture's focal point and its point at the last update, from the centre.
  std::optional<QPointF> focal_;
  std::optional<QPointF> anchor_;
  QPointF pressAt_;
  QPointF lastDrag_;
  bool dragged_ = false;
  bool held_ = false;
  QTimer holdTimer_;
  // When the last click released here as a tap, by event time; a double click counts only after one.
  std::optional<quint64> lastTapAt_;
  // The press under way is the second half of a double click whose first half fell elsewhere.
  bool strayDouble_ = false;
};

}  // namespace ombrel::viewer
