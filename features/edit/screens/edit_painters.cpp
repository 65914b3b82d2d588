#include "features/edit/screens/edit_painters.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ui/window_painter.h"
#include "core_media/src/edit/photo_edit.h"

namespace ombrel::edit {

namespace {

// A translucent fill of this many rows or fewer stays on the painting thread (see CropOverlay::paint).
constexpr int kRowsPerFill = 64;
const QColor kDimming(0, 0, 0, 153);

template <class T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool opaque(const QImage& image) {
  if (image.isNull()) return false;
  if (!image.hasAlphaChannel()) return true;
  if (image.format() != QImage::Format_RGBA8888 && image.format() != QImage::Format_RGBA8888_Premultiplied)
    return false;
  const int width = image.width(), height = image.height();
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < width; ++x)
      if (row[x * 4 + 3] != 255) return false;
  }
  return true;
}

// The whole pixels a line of the overlay from (x0, y0) to (x1, y1) fills: each edge at the nearest pixel
// edge, at least a pixel each way.
QRectF onWholePixels(double x0, double y0, double x1, double y1) {
  auto whole = [](double v) { return std::floor(v + 0.5); };
  const double left = whole(x0), top = whole(y0);
  const double right = std::max(left + 1, whole(x1)), bottom = std::max(top + 1, whole(y1));
  return QRectF(left, top, right - left, bottom - top);
}

// A node that paints onto the window within its rectangle, as the software renderer reaches it; `opaque`
// where it covers all of the rectangle, so the renderer draws nothing under it.
class BoundedWindowNode : public QSGRenderNode {
 public:
  explicit BoundedWindowNode(bool opaque) : opaque_(opaque) {}

  // A new rectangle, or new content in it: all of both the old and the new is drawn again.
  void sync(const QRectF& covered) {
    rect_ = covered;
    markDirty(QSGNode::DirtyMaterial);
  }
  RenderingFlags flags() const override {
    return opaque_ ? BoundedRectRendering | OpaqueRendering : RenderingFlags(BoundedRectRendering);
  }
  QRectF rect() const override { return rect_; }

 protected:
  static QPainter* painterOf(QQuickWindow* window) {
    return window ? static_cast<QPainter*>(window->rendererInterface()->getResource(
                        window, QSGRendererInterface::PainterResource))
                  : nullptr;
  }

  QRectF rect_;

 private:
  bool opaque_;
};

// The same aspect as `picture`, to a pixel: a copy of it made at another size.
bool sameShape(const QImage& image, const QImage& picture) {
  return std::abs(qint64(image.width()) * picture.height() - qint64(image.height()) * picture.width()) <=
         qint64(picture.width()) + picture.height();
}

}  // namespace

EditPicture::EditPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &EditPicture::changed, this, [this] { update(); });
  // Filled with an opaque colour the item covers all it spans: the renderer then repaints nothing under it,
  // and copies its pixels rather than blending them, wherever the crop overlay changes.
  connect(this, &QQuickPaintedItem::fillColorChanged, this,
          [this] { setOpaquePainting(fillColor().alpha() == 255); });
  fadeIn_ = new QVariantAnimation(this);
  fadeIn_->setStartValue(0.0);
  fadeIn_->setEndValue(1.0);
  fadeIn_->setDuration(320);
  fadeIn_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fadeIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fade_ = value.toDouble();
    update();
  });
  connect(fadeIn_, &QVariantAnimation::finished, this, [this] {
    fade_ = 1;
    previous_ = QImage();
    previousCache_ = QImage();
    update();
  });
}

void EditPicture::setImage(const QImage& image) {
  if (image.cacheKey() == image_.cacheKey()) return;
  image_ = image;
  Q_EMIT changed();
}

void EditPicture::setToned(const QImage& image) {
  if (image.cacheKey() == given_.cacheKey()) return;
  given_ = image;
  scheduleSettle();
}

void EditPicture::setGeneration(int generation) {
  if (generation == generation_) return;
  generation_ = generation;
  scheduleSettle();
}

void EditPicture::setReducedMotion(bool reduced) {
  if (assign(reducedMotion_, reduced)) Q_EMIT changed();
}

void EditPicture::scheduleSettle() {
  if (settlePending_) return;
  settlePending_ = true;
  QMetaObject::invokeMethod(this, &EditPicture::settle, Qt::QueuedConnection);
}

void EditPicture::settle() {
  settlePending_ = false;
  const bool newGeneration = generation_ != settledGeneration_;
  settledGeneration_ = generation_;
  if (given_.cacheKey() == toned_.cacheKey()) return;
  QImage before = std::move(toned_);
  toned_ = given_;
  tonedOpaque_ = opaque(toned_);
  // An image still fading out from before goes; the one shown until now fades out under the new one.
  previous_ = QImage();
  previousCache_ = QImage();
  fadeIn_->stop();
  if (newGeneration && !reducedMotion_ && (!before.isNull() || !toned_.isNull())) {
    previous_ = std::move(before);
    fade_ = 0;
    fadeIn_->start();
  } else {
    fade_ = 1;
  }
  Q_EMIT changed();
}

void EditPicture::setTurns(int turns) {
  if (assign(turns_, ((turns % 4) + 4) % 4)) Q_EMIT changed();
}
void EditPicture::setAngle(double angle) {
  if (assign(angle_, angle)) Q_EMIT changed();
}
void EditPicture::setBrightness(double brightness) {
  if (assign(brightness_, brightness)) Q_EMIT changed();
}
void EditPicture::setFrame(const QRectF& frame) {
  if (assign(frame_, frame)) Q_EMIT changed();
}
void EditPicture::setClipFrom(double x) {
  if (assign(clipFrom_, x)) Q_EMIT changed();
}

void EditPicture::setDimming(bool on, const QRectF& frame, const QRectF& crop) {
  const bool again = on != dimOn_ || (on && frame != dimFrame_);
  dimOn_ = on;
  dimFrame_ = frame;
  dimCrop_ = crop;
  // Turned on or off, or over another frame, the dimmed copy is made again and all of it shown.
  if (again) update();
}

bool EditPicture::composesOnWindow() const {
  return fillColor().alpha() == 255 && paintsOntoWindow(*this);
}

void EditPicture::compose() {
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
  const QSize pixels = (size() * ratio).toSize();
  // Opaque 32-bit pixels, the window's own less its alpha: copied onto it as they are.
  if (composed_.size() != pixels) composed_ = QImage(pixels, QImage::Format_RGB32);
  composed_.setDevicePixelRatio(ratio);
  composed_.fill(fillColor());
  {
    QPainter painter(&composed_);
    paint(&painter);
  }
  if (!dimOn_) {
    dimmed_ = QImage();
    return;
  }
  dimmed_ = composed_.copy();
  QPainter painter(&dimmed_);
  painter.fillRect(QRectF(QPointF(0, 0), size()), kDimming);
}

void EditPicture::paintOntoWindow(QPainter& painter, const QRegion& area, const QTransform& toWindow,
                                  qreal opacity) const {
  if (composed_.isNull() || opacity <= 0) return;
  const QRegion dimmed =
      dimOn_ && !dimmed_.isNull() ? CropOverlay::dimmedPixels(dimFrame_, dimCrop_) : QRegion();
  painter.save();
  if (opacity >= 1)
    painter.setCompositionMode(QPainter::CompositionMode_Source);
  else
    painter.setOpacity(opacity);
  const bool wholePixels = toWindow.type() <= QTransform::TxTranslate && composed_.devicePixelRatio() == 1 &&
                           toWindow.dx() == std::round(toWindow.dx()) &&
                           toWindow.dy() == std::round(toWindow.dy());
  if (wholePixels) {
    // Rectangle by rectangle, unclipped: each a plain copy of rows, where a clip of several rectangles
    // would send every row through Qt's span functions and its thread pool.
    const QPoint shift(int(toWindow.dx()), int(toWindow.dy()));
    const QRegion local = area.translated(-shift) & composed_.rect();
    painter.setTransform(QTransform());
    for (const QRect& rect : local - dimmed)
      painter.drawImage(rect.topLeft() + shift, composed_, rect);
    for (const QRect& rect : local& dimmed)
      painter.drawImage(rect.topLeft() + shift, dimmed_, rect);
  } else {
    painter.setClipRegion(area);
    painter.setTransform(toWindow);
    const QRectF whole(QPointF(0, 0), size());
    painter.drawImage(whole, composed_);
    if (!dimmed.isEmpty()) {
      painter.setClipRegion(dimmed, Qt::IntersectClip);
      painter.drawImage(whole, dimmed_);
    }
  }
  painter.restore();
}

namespace {

// The picture as the software renderer reaches it: copied from the item's composed images onto the window,
// over what the renderer repaints this frame. Opaque, so nothing under it is drawn again.
class PictureWindowNode : public BoundedWindowNode {
 public:
  explicit PictureWindowNode(EditPicture* item) : BoundedWindowNode(true), item_(item) {}

  void render(const RenderState* state) override {
    QPainter* painter = painterOf(item_ ? item_->window() : nullptr);
    const QRegion* area = state->clipRegion();
    if (painter && area && !area->isEmpty())
      item_->paintOntoWindow(*painter, *area, matrix()->toTransform(), inheritedOpacity());
  }

 private:
  QPointer<EditPicture> item_;
};

}  // namespace

QSGNode* EditPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  const bool onWindow = composesOnWindow();
  if (old && onWindow != nodeOnWindow_) {
    delete old;
    old = nullptr;
  }
  nodeOnWindow_ = onWindow;
  if (!onWindow) {
    composed_ = QImage();
    dimmed_ = QImage();
    return QQuickPaintedItem::updatePaintNode(old, data);
  }
  auto* node = static_cast<PictureWindowNode*>(old);
  if (width() <= 0 || height() <= 0) {
    delete node;
    composed_ = QImage();
    dimmed_ = QImage();
    return nullptr;
  }
  compose();
  if (!node) node = new PictureWindowNode(this);
  node->sync(boundingRect());
  return node;
}

const QImage& EditPicture::brightened(const QImage& image, QImage& cache, qint64& key, double& at) const {
  if (brightness_ == 0 || image.isNull()) return image;
  if (key == image.cacheKey() && at == brightness_ && !cache.isNull()) return cache;
  const auto table = media::PhotoEdit({}, 0, brightness_, {}).brightnessTable();
  QImage out = image.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < out.height(); ++y) {
    uchar* row = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x)
      for (int c = 0; c < 3; ++c)
        row[x * 4 + c] = table[row[x * 4 + c]];
  }
  cache = std::move(out);
  key = image.cacheKey();
  at = brightness_;
  return cache;
}

void EditPicture::paint(QPainter* painter) {
  if (image_.isNull() || frame_.isEmpty()) return;
  const bool odd = turns_ % 2 == 1;
  const media::PixelSizeF turned{double(odd ? image_.height() : image_.width()),
                                 double(odd ? image_.width() : image_.height())};
  const media::PixelSizeF inner = media::rotatedInnerSize(turned, angle_);
  if (!(inner.width > 0)) return;
  const double k = frame_.width() / inner.width;
  const QRectF target(-image_.width() / 2.0, -image_.height() / 2.0, image_.width(), image_.height());
  const double split = frame_.left() + std::clamp(clipFrom_, 0.0, frame_.width());
  // Clipped to `clip`, turned and straightened so the picture covers the frame.
  auto placed = [&](const QRectF& clip) {
    painter->setClipRect(clip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->translate(frame_.center());
    painter->rotate(angle_);
    painter->scale(k, k);
    painter->rotate(90.0 * turns_);
  };
  if (split > frame_.left()) {
    // The original left of the split, a pixel past it: the edited picture goes over it from the split on.
    painter->save();
    placed(QRectF(frame_.left(), frame_.top(), split - frame_.left() + 1, frame_.height()));
    painter->drawImage(target, image_);
    painter->restore();
  }
  painter->save();
  QRectF clip = frame_;
  clip.setLeft(split);
  placed(clip);
  const double fade = std::clamp(fade_, 0.0, 1.0);
  // An opaque toned image shown in full covers the untoned one: one picture less to draw per frame. It may
  // have been made at the size it is drawn at (so that it maps one to one onto the device and this thread
  // scales no 1280 x 960 pixels at every new tone): any copy of the picture's shape covers it.
  if (!(tonedOpaque_ && fade >= 1 && previous_.isNull() && !toned_.isNull() && sameShape(toned_, image_)))
    painter->drawImage(target, brightened(image_, imageCache_, imageKey_, imageAt_));
  if (!previous_.isNull()) {
    painter->setOpacity(toned_.isNull() ? 1 - fade : 1.0);
    painter->drawImage(target, brightened(previous_, previousCache_, previousKey_, previousAt_));
  }
  if (!toned_.isNull() && fade > 0) {
    painter->setOpacity(fade);
    painter->drawImage(target, brightened(toned_, tonedCache_, tonedKey_, tonedAt_));
  }
  painter->restore();
}

CropOverlay::CropOverlay(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
}

CropOverlay::~CropOverlay() {
  if (picture_) picture_->setDimming(false, {}, {});
}

void CropOverlay::setPicture(EditPicture* picture) {
  if (picture == picture_) return;
  if (picture_) picture_->setDimming(false, {}, {});
  picture_ = picture;
  tellPicture();
  update();
  Q_EMIT changed();
}

void CropOverlay::tellPicture() {
  if (picture_) picture_->setDimming(isVisible() && !frame_.isEmpty(), frame_, crop_);
}

void CropOverlay::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change != ItemVisibleHasChanged) return;
  tellPicture();
  update();
}

namespace {

// How far each corner mark reaches along the crop's sides.
double markLength(const QRectF& crop) {
  return std::min(std::min(crop.width(), crop.height()) / 3, 18.0);
}

}  // namespace

QRect CropOverlay::bandOf(int index, const QRectF& frame, const QRectF& crop, bool dragging) {
  // An edge's band holds its line, the dimming's edge along it (within 2 of the crop's edge) and both corner
  // marks at its ends, whole (they reach 1.5 past their ends, then are rounded to whole pixels). It spans
  // the frame along its length, and a third's band (the pixels it fills) spans it across. So a step that
  // moves one side marks that side's band alone: the other lines' lengths and marks change only inside it.
  const double l = crop.left(), t = crop.top(), r = crop.right(), b = crop.bottom();
  const double h = crop.height(), mark = markLength(crop);
  const QRectF span = frame.united(crop);
  auto across = [&](double y0, double y1) {
    return QRectF(span.left() - 2, y0, span.width() + 4, y1 - y0).toAlignedRect();
  };
  auto down = [&](double x0, double x1) {
    return QRectF(x0, span.top() - 2, x1 - x0, span.height() + 4).toAlignedRect();
  };
  auto thirdX = [&](double x) {
    return dragging ? onWholePixels(x, span.top(), x + 1, span.bottom()).toAlignedRect() : QRect();
  };
  auto thirdY = [&](double y) {
    return dragging ? onWholePixels(span.left(), y, span.right(), y + 1).toAlignedRect() : QRect();
  };
  switch (index) {
    case 0:
      return across(t - 2, t + mark + 2);
    case 1:
      return across(b - mark - 2, b + 2);
    case 2:
      return down(l - 2, l + mark + 2);
    case 3:
      return down(r - mark - 2, r + 2);
    case 4:
      return thirdX(l + crop.width() / 3);
    case 5:
      return thirdY(t + h / 3);
    case 6:
      return thirdX(l + crop.width() * 2 / 3);
    case 7:
      return thirdY(t + h * 2 / 3);
    default:
      return QRect();
  }
}

int CropOverlay::linesToMark(const QRectF& frame, const QRectF& before, bool wasDragging, const QRectF& after,
                             bool dragging) {
  int lines = 0;
  for (int i = 0; i < lineCount; ++i)
    if (bandOf(i, frame, before, wasDragging) != bandOf(i, frame, after, dragging)) lines |= 1 << i;
  // A part of a pixel can move a line's pixels within a band that stays: an edge's pixels move with its own
  // coordinate, the marks with their length (the top and bottom bands hold all four). A third's band is its
  // pixels.
  if (before.top() != after.top()) lines |= topEdge;
  if (before.bottom() != after.bottom()) lines |= bottomEdge;
  if (before.left() != after.left()) lines |= leftEdge;
  if (before.right() != after.right()) lines |= rightEdge;
  if (markLength(before) != markLength(after)) lines |= topEdge | bottomEdge;
  return lines;
}

QRect CropOverlay::changedArea(const QRectF& before, const QRectF& after) {
  // What the overlay draws for a crop lies on it or inside it, the corner marks up to 1.5 past it, each
  // edge rounded to whole pixels; the dimming outside both crops is the same for either.
  auto drawnFor = [](const QRectF& crop) { return crop.adjusted(-3, -3, 3, 3).toAlignedRect(); };
  return drawnFor(before).united(drawnFor(after));
}

QRegion CropOverlay::dimmedPixels(const QRectF& frame, const QRectF& crop) {
  // Where an aliased fill puts a rectangle's edge: at the pixel whose centre the edge reaches, the edge
  // first rounded to the rasterizer's 1/64 of a pixel.
  auto edge = [](double v) { return int(std::floor((std::round(v * 64) + 32) / 64)); };
  auto pixels = [&](const QRectF& r) {
    return QRect(QPoint(edge(r.left()), edge(r.top())), QPoint(edge(r.right()) - 1, edge(r.bottom()) - 1));
  };
  return QRegion(pixels(frame)).xored(QRegion(pixels(crop)));
}

void CropOverlay::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickPaintedItem::geometryChange(now, before);
  // A new size is a new, empty picture of the overlay: all of it is painted again.
  if (now.size() != before.size()) update();
}

void CropOverlay::setFrame(const QRectF& frame) {
  if (!assign(frame_, frame)) return;
  tellPicture();
  update();
  Q_EMIT changed();
}
void CropOverlay::setCrop(const QRectF& crop) {
  const QRectF before = crop_;
  if (!assign(crop_, crop)) return;
  tellPicture();
  // A drag repaints the crop's part of the overlay, not all of it.
  update(changedArea(before, crop_));
  Q_EMIT changed();
}
void CropOverlay::setDragging(bool dragging) {
  if (!assign(dragging_, dragging)) return;
  update(changedArea(crop_, crop_));
  Q_EMIT changed();
}

// Paints the overlay onto the window's pixels as the software renderer reaches it, over the picture
// already there. What it covers is the frame and the crop with their marks: only there does the renderer
// repaint the picture under it when the crop moves.
class CropWindowNode : public BoundedWindowNode {
 public:
  explicit CropWindowNode(CropOverlay* item) : BoundedWindowNode(false), item_(item) {}

  void render(const RenderState* state) override {
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    QPainter* painter = beginWindowPaint(*this, window, state, rect_);
    if (!painter) return;
    const qreal opacity = inheritedOpacity();
    if (opacity >= 1)
      item_->paint(painter);
    else if (opacity > 0)
      // Faded (as the screen fades in), the marks do not show the dimming through them.
      paintFadedLayer(*painter, *window, rect_, opacity, {}, [&](QPainter& layer) { item_->paint(&layer); });
    painter->restore();
  }

 private:
  QPointer<CropOverlay> item_;
};

// One line of the overlay (see CropOverlay::Line) painted onto the window over the picture, which dims: its
// bounds are the line's band, and the renderer repaints the picture and the lines across them wherever
// they were or are.
class CropBandNode : public BoundedWindowNode {
 public:
  CropBandNode(CropOverlay* item, int line) : BoundedWindowNode(false), item_(item), line_(line) {}

  void render(const RenderState* state) override {
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    QPainter* painter = painterOf(window);
    const QRegion* area = state->clipRegion();
    const qreal opacity = inheritedOpacity();
    if (!painter || !area || area->isEmpty() || rect_.isEmpty() || opacity <= 0) return;
    const QTransform toWindow = matrix()->toTransform();
    if (opacity >= 1 && window->effectiveDevicePixelRatio() == 1 &&
        toWindow.type() <= QTransform::TxTranslate && toWindow.dx() == std::round(toWindow.dx()) &&
        toWindow.dy() == std::round(toWindow.dy())) {
      // On whole pixels each fill is cut to each repainted rectangle by hand, unclipped: no clip to set,
      // save and restore for every rectangle the band crosses, and no fill through the spans of the
      // renderer's clip of many rectangles.
      const QPoint shift(int(toWindow.dx()), int(toWindow.dy()));
      const QRect bounds = rect_.toAlignedRect().translated(shift);
      const auto fills = item_->lineFills(line_);
      painter->save();
      painter->setClipping(false);
      painter->setTransform(QTransform());
      painter->setRenderHint(QPainter::Antialiasing, false);
      for (const QRect& part : *area) {
        const QRect within = part & bounds;
        if (within.isEmpty()) continue;
        for (const CropOverlay::Fill& fill : fills) {
          const QRect pixels = fill.pixels.toRect().translated(shift) & within;
          if (pixels.isEmpty()) continue;
          if (fill.colour.alpha() == 255) {
            painter->fillRect(pixels, fill.colour);
            continue;
          }
          for (int y = pixels.top(); y <= pixels.bottom(); y += kRowsPerFill)
            painter->fillRect(
                QRect(pixels.left(), y, pixels.width(), std::min(kRowsPerFill, pixels.bottom() + 1 - y)),
                fill.colour);
        }
      }
      painter->restore();
      return;
    }
    // A rectangle of the repainted area at a time: a clip of one rectangle keeps the fills plain.
    for (const QRect& part : *area) {
      painter->save();
      painter->setClipRect(part);
      painter->setTransform(toWindow);
      painter->setClipRect(rect_, Qt::IntersectClip);
      if (opacity >= 1)
        item_->paintLines(painter, line_);
      else
        paintFadedLayer(*painter, *window, rect_, opacity, {},
                        [&](QPainter& layer) { item_->paintLines(&layer, line_); });
      painter->restore();
    }
  }

 private:
  QPointer<CropOverlay> item_;
  int line_;
};

QSGNode* CropOverlay::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  if (!paintsOntoWindow(*this)) return QQuickPaintedItem::updatePaintNode(old, data);
  const Node kind =
      picture_ && picture_->composesOnWindow() && picture_->window() == window() ? Node::bands : Node::whole;
  if (old && kind != node_) {
    delete old;
    old = nullptr;
  }
  node_ = kind;
  if (kind == Node::bands) {
    // Each band covers its line where it was at the last frame and where it is now, and the dimming's
    // edge between: only the bands that changed repaint.
    const bool made = old == nullptr;
    QSGNode* root = old ? old : new QSGNode;
    if (made)
      for (int i = 0; i < lineCount; ++i)
        root->appendChildNode(new CropBandNode(this, 1 << i));
    const bool all = made || frame_ != shownFrame_ || frame_.isEmpty();
    const int lines = all ? allLines : linesToMark(frame_, shownCrop_, shownDragging_, crop_, dragging_);
    const QRectF bounds = boundingRect();
    int i = 0;
    for (QSGNode* child = root->firstChild(); child; child = child->nextSibling(), ++i) {
      if (!(lines & (1 << i))) continue;
      const QRect now = frame_.isEmpty() ? QRect() : bandOf(i, frame_, crop_, dragging_);
      const QRect before =
          shownFrame_.isEmpty() ? QRect() : bandOf(i, shownFrame_, shownCrop_, shownDragging_);
      static_cast<CropBandNode*>(child)->sync(QRectF(now.united(before)).intersected(bounds));
    }
    shownFrame_ = frame_;
    shownCrop_ = crop_;
    shownDragging_ = dragging_;
    return root;
  }
  auto* node = static_cast<CropWindowNode*>(old);
  const QRectF covered =
      frame_.isEmpty() ? QRectF() : frame_.united(crop_).adjusted(-3, -3, 3, 3).intersected(boundingRect());
  if (covered.isEmpty()) {
    delete node;
    node_ = Node::none;
    return nullptr;
  }
  if (!node) node = new CropWindowNode(this);
  node->sync(covered);
  return node;
}

void CropOverlay::paint(QPainter* painter) {
  if (frame_.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The dimming as whole-pixel rectangles in pieces under 96 rows: as one path it is a span a row, and a
  // fill of 96 spans or more goes to Qt's thread pool, whose wakes cost more than the few pixels a drag's
  // repaint dims.
  const QRegion dimmed = dimmedPixels(frame_, crop_);
  for (const QRect& band : dimmed)
    for (int y = band.top(); y <= band.bottom(); y += kRowsPerFill)
      painter->fillRect(QRect(band.left(), y, band.width(), std::min(kRowsPerFill, band.bottom() + 1 - y)),
                        kDimming);
  paintLines(painter, allLines);
}

std::vector<CropOverlay::Fill> CropOverlay::lineFills(int lines) const {
  std::vector<Fill> fills;
  if (frame_.isEmpty()) return fills;
  auto fill = [&](int line, double x0, double y0, double x1, double y1, const QColor& colour) {
    if (lines & line) fills.push_back({line, onWholePixels(x0, y0, x1, y1), colour});
  };
  const double l = crop_.left(), t = crop_.top(), r = crop_.right(), b = crop_.bottom();
  // The outline, a pixel wide on the crop's edges.
  fill(topEdge, l, t, r + 1, t + 1, Qt::white);
  fill(bottomEdge, l, b, r + 1, b + 1, Qt::white);
  fill(leftEdge, l, t, l + 1, b + 1, Qt::white);
  fill(rightEdge, r, t, r + 1, b + 1, Qt::white);
  if (dragging_) {
    const QColor thirds(255, 255, 255, 115);
    for (int i = 1; i <= 2; ++i) {
      const double x = l + crop_.width() * i / 3;
      const double y = t + crop_.height() * i / 3;
      fill(i == 1 ? thirdX1 : thirdX2, x, t, x + 1, b, thirds);
      fill(i == 1 ? thirdY1 : thirdY2, l, y, r, y + 1, thirds);
    }
  }
  // Corner marks: strokes 3 wide with square ends, so each reaches 1.5 past its ends.
  const double mark = markLength(crop_);
  for (const QPointF& corner : {crop_.topLeft(), crop_.topRight(), crop_.bottomLeft(), crop_.bottomRight()}) {
    const double sx = corner.x() == l ? 1 : -1;
    const double sy = corner.y() == t ? 1 : -1;
    const double x0 = std::min(corner.x(), corner.x() + sx * mark);
    const double y0 = std::min(corner.y(), corner.y() + sy * mark);
    fill(sy > 0 ? topEdge : bottomEdge, x0 - 1.5, corner.y() - 1.5, x0 + mark + 1.5, corner.y() + 1.5,
         Qt::white);
    fill(sx > 0 ? leftEdge : rightEdge, corner.x() - 1.5, y0 - 1.5, corner.x() + 1.5, y0 + mark + 1.5,
         Qt::white);
  }
  return fills;
}

void CropOverlay::paintLines(QPainter* painter, int lines) const {
  painter->setRenderHint(QPainter::Antialiasing, false);
  // The lines are filled rectangles on whole pixels: an opaque one is a plain fill, where a stroked line
  // goes through spans that Qt hands to its thread pool once a fill is over 96 rows tall, and waking the
  // pool for a line a pixel wide cost more than the line. Translucent ones go in pieces under that height.
  for (const Fill& fill : lineFills(lines)) {
    const QRectF& pixels = fill.pixels;
    if (fill.colour.alpha() == 255) {
      painter->fillRect(pixels, fill.colour);
      continue;
    }
    for (double y = pixels.top(); y < pixels.bottom(); y += kRowsPerFill)
      painter->fillRect(
          QRectF(pixels.left(), y, pixels.width(), std::min(double(kRowsPerFill), pixels.bottom() - y)),
          fill.colour);
  }
}

HistogramShapes::HistogramShapes(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &HistogramShapes::changed, this, [this] { update(); });
}

void HistogramShapes::setShapes(const QVariantList& shapes) {
  shapes_ = shapes;
  Q_EMIT changed();
}

void HistogramShapes::paint(QPainter* painter) {
  if (shapes_.size() != 4) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  const double w = width(), h = height();
  auto pathOf = [&](const QVariantList& points) {
    QPainterPath path(QPointF(0, h));
    for (const QVariant& p : points) {
      const QPointF q = p.toPointF();
      path.lineTo(q.x() * w, q.y() * h);
    }
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
  };
  painter->fillPath(pathOf(shapes_[3].toList()), QColor(255, 255, 255, 70));
  const QColor colours[3] = {QColor(255, 82, 82, 150), QColor(105, 240, 174, 150), QColor(68, 138, 255, 150)};
  painter->setCompositionMode(QPainter::CompositionMode_Plus);
  for (int i = 0; i < 3; ++i)
    painter->fillPath(pathOf(shapes_[i].toList()),
                      QColor(colours[i].red(), colours[i].green(), colours[i].blue(), 60));
}

}  // namespace ombrel::edit
