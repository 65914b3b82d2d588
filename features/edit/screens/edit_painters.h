#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QRegion>
#include <QVariantAnimation>
#include <QVariantList>
#include <vector>

namespace ombrel::edit {

// The picture being edited inside its frame: turned, straightened so the frame is covered, brightened, with
// the toned preview drawn over it; left of `clipFrom` (logical pixels from the frame's left edge) the
// original, untouched, for the split comparison. A toned image of a new `generation` cross-fades in over the
// one shown before (320 ms, in and out), at once under reduced motion. With an opaque `fillColor` the item
// is opaque. On the software renderer, opaque, it also dims the crop overlay's outside: it keeps the picture
// and a dimmed copy of it, made when the picture changes, and copies from one or the other onto the window
// wherever the renderer repaints, so a crop drag costs copies of the few pixels along the moved edges.
class EditPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image MEMBER image_ WRITE setImage NOTIFY changed)
  Q_PROPERTY(QImage toned MEMBER toned_ WRITE setToned NOTIFY changed)
  Q_PROPERTY(int generation MEMBER generation_ WRITE setGeneration NOTIFY changed)
  Q_PROPERTY(bool reducedMotion MEMBER reducedMotion_ WRITE setReducedMotion NOTIFY changed)
  Q_PROPERTY(int turns MEMBER turns_ WRITE setTurns NOTIFY changed)
  Q_PROPERTY(double angle MEMBER angle_ WRITE setAngle NOTIFY changed)
  Q_PROPERTY(double brightness MEMBER brightness_ WRITE setBrightness NOTIFY changed)
  Q_PROPERTY(QRectF frame MEMBER frame_ WRITE setFrame NOTIFY changed)
  Q_PROPERTY(double clipFrom MEMBER clipFrom_ WRITE setClipFrom NOTIFY changed)

 public:
  explicit EditPicture(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  void setImage(const QImage& image);
  void setToned(const QImage& image);
  void setGeneration(int generation);
  void setReducedMotion(bool reduced);
  // Takes the toned image and generation given since the last call; bindings set them in any order, so
  // the choice to fade waits for both. Queued after every change; tests call it directly.
  void settle();
  bool fading() const { return !previous_.isNull(); }
  const QImage& shownToned() const { return toned_; }
  const QImage& previousToned() const { return previous_; }
  double fadeValue() const { return fade_; }
  void setTurns(int turns);
  void setAngle(double angle);
  void setBrightness(double brightness);
  void setFrame(const QRectF& frame);
  void setClipFrom(double x);
  // The overlay's dimming, outside `crop` within `frame`, as CropOverlay::dimmedPixels covers it; drawn
  // here only where composesOnWindow(). A move of the crop alone repaints nothing here: the overlay marks
  // the pixels it changed.
  void setDimming(bool on, const QRectF& frame, const QRectF& crop);
  bool dimming() const { return dimOn_; }
  // True where this item draws itself (and the dimming) onto the window's pixels.
  bool composesOnWindow() const;
  // Copies `area` (window coordinates) of the picture, dimmed where the dimming covers it, onto the window
  // through `painter`; `toWindow` maps the item's coordinates to the window's.
  void paintOntoWindow(QPainter& painter, const QRegion& area, const QTransform& toWindow,
                       qreal opacity) const;

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 Q_SIGNALS:
  void changed();

 private:
  void compose();
  const QImage& brightened(const QImage& image, QImage& cache, qint64& key, double& at) const;
  void scheduleSettle();

  QImage image_, given_, toned_, previous_;
  int generation_ = 0;
  int settledGeneration_ = 0;
  bool reducedMotion_ = false;
  bool settlePending_ = false;
  bool tonedOpaque_ = false;
  double fade_ = 1;
  QVariantAnimation* fadeIn_ = nullptr;
  int turns_ = 0;
  double angle_ = 0;
  double brightness_ = 0;
  QRectF frame_;
  double clipFrom_ = 0;
  mutable QImage imageCache_, tonedCache_, previousCache_;
  mutable qint64 imageKey_ = 0, tonedKey_ = 0, previousKey_ = 0;
  mutable double imageAt_ = 0, tonedAt_ = 0, previousAt_ = 0;
  bool dimOn_ = false;
  QRectF dimFrame_, dimCrop_;
  // What the item shows, whole, and the same dimmed; only on the software renderer.
  QImage composed_, dimmed_;
  bool nodeOnWindow_ = false;
};

// The crop overlay: the frame outside the crop dimmed, the crop's outline and corner marks, and its thirds
// while a grip is dragged. Takes no pointer input. On the software renderer it paints onto the window as the
// renderer reaches it, within the frame: no pixmap of the overlay to clear, repaint and blend at each step
// of a drag. Over a `picture` that dims for it there, it draws only its lines, as a node for each edge and
// each third: a step repaints the bands of the moved lines, old and new, not the frame.
class CropOverlay : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QRectF frame MEMBER frame_ WRITE setFrame NOTIFY changed)
  Q_PROPERTY(QRectF crop MEMBER crop_ WRITE setCrop NOTIFY changed)
  Q_PROPERTY(bool dragging MEMBER dragging_ WRITE setDragging NOTIFY changed)
  Q_PROPERTY(ombrel::edit::EditPicture* picture READ picture WRITE setPicture NOTIFY changed)

 public:
  // The lines, each drawn by one band: an edge with its corner marks' pieces along it, or a third.
  enum Line {
    topEdge = 1,
    bottomEdge = 2,
    leftEdge = 4,
    rightEdge = 8,
    thirdX1 = 16,
    thirdY1 = 32,
    thirdX2 = 64,
    thirdY2 = 128
  };
  static constexpr int lineCount = 8;
  static constexpr int allLines = 255;

  explicit CropOverlay(QQuickItem* parent = nullptr);
  ~CropOverlay() override;
  void paint(QPainter* painter) override;
  // The lines of `lines` (a set of Line), as paint() draws them.
  void paintLines(QPainter* painter, int lines) const;
  // A filled rectangle on whole pixels that draws part of `line`.
  struct Fill {
    int line;
    QRectF pixels;
    QColor colour;
  };
  // The fills that draw `lines`, in the order paintLines() fills them.
  std::vector<Fill> lineFills(int lines) const;
  const QRectF& frame() const { return frame_; }
  const QRectF& crop() const { return crop_; }
  bool dragging() const { return dragging_; }
  void setFrame(const QRectF& frame);
  void setCrop(const QRectF& crop);
  void setDragging(bool dragging);
  EditPicture* picture() const { return picture_; }
  void setPicture(EditPicture* picture);
  // The band of line `index` (0 .. lineCount - 1) for `crop` in `frame`: the pixels it may touch, and
  // those of the others whose change it covers; empty where it is not drawn.
  static QRect bandOf(int index, const QRectF& frame, const QRectF& crop, bool dragging);
  // The lines (a set of Line) whose bands a step from `before` to `after` in the same frame marks changed:
  // together they cover every pixel the overlay and its dimming change.
  static int linesToMark(const QRectF& frame, const QRectF& before, bool wasDragging, const QRectF& after,
                         bool dragging);
  // The part of the overlay a change of crop (or of the drag's thirds, with the crop kept) repaints.
  static QRect changedArea(const QRectF& before, const QRectF& after);
  // The pixels the dimming covers: the frame's outside the crop's (and the crop's outside the frame's),
  // as an aliased fill of the two rectangles with the even-odd rule covers them.
  static QRegion dimmedPixels(const QRectF& frame, const QRectF& crop);

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 Q_SIGNALS:
  void changed();

 private:
  void tellPicture();

  QRectF frame_, crop_;
  bool dragging_ = false;
  QPointer<EditPicture> picture_;
  // What the band nodes showed at the last sync, and which kind of node was made.
  QRectF shownFrame_, shownCrop_;
  bool shownDragging_ = false;
  enum class Node { none, whole, bands } node_ = Node::none;
};

// The histogram's shapes: red, green, blue and luma, each 256 points of 0..1 from the top left.
class HistogramShapes : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList shapes MEMBER shapes_ WRITE setShapes NOTIFY changed)

 public:
  explicit HistogramShapes(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
  void setShapes(const QVariantList& shapes);

 Q_SIGNALS:
  void changed();

 private:
  QVariantList shapes_;
};

}  // namespace ombrel::edit
