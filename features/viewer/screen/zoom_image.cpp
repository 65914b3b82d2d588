/*
 * Draws the picture of one ViewerPage and turns wheel, trackpad and mouse input into zooming,
 * panning, taps and holds. The view state is `resting_`, `zoom_` and `offset_`: gestures compute a
 * wanted zoom and offset and pass them to apply(), which limits them, tells the page whether it
 * rests, and asks for a repaint. A new picture goes through pictureArrived(), which keeps the last
 * one for a fade. updatePaintNode() then builds the scene from that state and uploads textures
 * only when the image to draw has changed.
 */
#include "features/viewer/screen/zoom_image.h"

#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGOpacityNode>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/theme/theme.h"
#include "features/library/screens/framed_picture.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::viewer {
namespace {

// A wheel notch (120) zooms by about 20 %.
constexpr double kWheelZoomBase = 1.0015;
// In item units; a move of exactly 6 still counts as a tap, because only a longer one starts a
// drag.
constexpr double kTapSlop = 6;

PointD pointOf(QPointF p) {
  return {p.x(), p.y()};
}

}  // namespace

ZoomImage::ZoomImage(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptTouchEvents(false);
  holdTimer_.setSingleShot(true);
  connect(&holdTimer_, &QTimer::timeout, this, [this] {
    if (dragged_) return;
    held_ = true;
    Q_EMIT pressHeld();
  });
  revealAnimation_.setStartValue(0.0);
  revealAnimation_.setEndValue(1.0);
  revealAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&revealAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    reveal_ = value.toDouble();
    update();
    Q_EMIT revealChanged();
  });
  // Runs only when the fade reaches its end, not on stop(), and lets go of the old picture's
  // memory.
  connect(&revealAnimation_, &QVariantAnimation::finished, this, [this] {
    reveal_ = 1;
    previous_ = QImage();
    update();
    Q_EMIT revealChanged();
  });
}

void ZoomImage::pictureArrived() {
  const QImage next = page_ ? page_->restingPicture() : QImage();
  // The page says how the new picture comes: at once, or fading in over the last (the first one over the
  // black).
  revealAnimation_.stop();
  // A picture that arrives during a fade takes over from the one fading in; the older one beneath
  // is dropped.
  previous_ = shown_;
  previousLook_ = arrivedLook_;
  previousUploaded_ = false;
  shown_ = next;
  arrivedLook_ = page_ ? page_->shownLook() : PictureLook{};
  const int duration = page_ ? Theme::instance().motion(page_->fadeMs()) : 0;
  if (next.isNull() || duration <= 0) {
    previous_ = QImage();
    reveal_ = 1;
  } else {
    reveal_ = 0;
    revealAnimation_.setDuration(duration);
    revealAnimation_.start();
  }
  update();
  Q_EMIT revealChanged();
}

void ZoomImage::setPage(ViewerPage* page) {
  if (page_ == page) return;
  disconnect(pictureConnection_);
  disconnect(geometryConnection_);
  page_ = page;
  if (page_) {
    pictureConnection_ = connect(page_, &ViewerPage::pictureChanged, this, [this] {
      // A sharper picture keeps the zoom and the place: the base size follows the original's pixels.
      pictureArrived();
      Q_EMIT zoomChanged();
    });
    geometryConnection_ = connect(page_, &ViewerPage::geometryChanged, this, [this] { setZoomed(false); });
    page_->setResting(true);
  }
  resting_ = true;
  // Revisions belong to a page, so the new page's number could equal the old one's; -1 forces an
  // upload.
  shownRevision_ = -1;
  // Must be cleared before pictureArrived(), or the new page's picture would fade in over the old
  // page's.
  shown_ = QImage();
  tellViewPixels();
  if (page_ && !page_->picture().isNull()) pictureArrived();
  update();
  Q_EMIT pageChanged();
  Q_EMIT zoomChanged();
}

QSizeF ZoomImage::baseSize() const {
  return page_ ? page_->baseSize() : QSizeF();
}

// The smaller ratio shows the whole picture: a 4000 x 3000 base in a 1200 x 800 view gives
// min(0.3, 0.267) = 0.267. The 1 for an empty size avoids dividing by zero.
double ZoomImage::fitZoom() const {
  const QSizeF base = baseSize();
  if (base.isEmpty() || width() <= 0 || height() <= 0) return 1;
  return std::min(width() / base.width(), height() / base.height());
}

// Four times the zoom that covers the view; 4000 x 3000 in 1200 x 800 gives 4 * 0.3 = 1.2.
double ZoomImage::maxZoom() const {
  const QSizeF base = baseSize();
  if (base.isEmpty() || width() <= 0 || height() <= 0) return 1;
  return 4 * std::max(width() / base.width(), height() / base.height());
}

// At rest the zoom is computed anew, so a resized view stays fitted without touching `zoom_`.
double ZoomImage::zoom() const {
  return resting_ ? fitZoom() : zoom_;
}

QRectF ZoomImage::pictureRect() const {
  const QSizeF size = baseSize() * zoom();
  const QPointF middle = centre() + offset();
  return {middle.x() - size.width() / 2, middle.y() - size.height() / 2, size.width(), size.height()};
}

// The offset runs from the view's centre and may use half of what overhangs: a picture 1500 wide
// in a 1200 view moves by up to 150 each way. An axis that fits is held at 0, hence centred.
QPointF ZoomImage::clamped(double zoom, QPointF offset) const {
  const QSizeF size = baseSize() * zoom;
  const double spareX = std::max(0.0, (size.width() - width()) / 2);
  const double spareY = std::max(0.0, (size.height() - height()) / 2);
  return {std::clamp(offset.x(), -spareX, spareX), std::clamp(offset.y(), -spareY, spareY)};
}

void ZoomImage::apply(double zoom, QPointF offset) {
  const double fit = fitZoom();
  zoom = std::clamp(zoom, fit, std::max(fit, maxZoom()));
  // Repeated factors rarely land on the fit exactly, so a tiny relative difference still counts as
  // resting.
  const bool resting = std::abs(zoom - fit) < 1e-9 * std::max(1.0, fit);
  resting_ = resting;
  if (page_) page_->setResting(resting);
  zoom_ = zoom;
  offset_ = resting ? QPointF() : clamped(zoom, offset);
  update();
  Q_EMIT zoomChanged();
}

// Zooming in aims at 1.0, limited by apply(). An 800 x 600 base in a 1200 x 900 view already fits
// at 1.5, so it stays at rest.
void ZoomImage::setZoomed(bool zoomed) {
  if (!zoomed) {
    apply(fitZoom(), {});
    return;
  }
  apply(std::max(1.0, fitZoom()), {});
}

// The same point is given as both the present and the former focal point, so no pan is mixed in;
// pinch() passes two different ones.
void ZoomImage::zoomAt(double factor, QPointF at) {
  const QPointF point = at - centre();
  const PointD moved =
      pinchPosition(pointOf(point), pointOf(point), pointOf(offset()), zoom(), zoom() * factor);
  apply(zoom() * factor, {moved.x, moved.y});
}

void ZoomImage::pinch(double factor, QPointF now, QPointF before) {
  const PointD moved = pinchPosition(pointOf(now - centre()), pointOf(before - centre()), pointOf(offset()),
                                     zoom(), zoom() * factor);
  apply(zoom() * factor, {moved.x, moved.y});
}

void ZoomImage::panBy(QPointF delta) {
  if (resting_) return;
  apply(zoom_, offset_ + delta);
}

void ZoomImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  tellViewPixels();
  // The zoom is kept on a resize, but the room to pan has changed, so the offset is limited again.
  if (!resting_) offset_ = clamped(zoom_, offset_);
  update();
  Q_EMIT zoomChanged();
}

void ZoomImage::tellViewPixels() {
  if (!page_ || width() <= 0 || height() <= 0) return;
  const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // Rounded up to cover partial pixels: 1000.5 wide at ratio 1.25 is 1250.6, told as 1251.
  page_->setViewPixels(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
}

void ZoomImage::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) tellViewPixels();
}

bool ZoomImage::event(QEvent* event) {
  if (event->type() != QEvent::NativeGesture) return QQuickItem::event(event);
  auto* gesture = static_cast<QNativeGestureEvent*>(event);
  const QPointF at = gesture->position() - centre();
  switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
      focal_ = at;
      anchor_ = at;
      break;
    case Qt::ZoomNativeGesture: {
      const double factor = 1 + gesture->value();
      if (focal_ && anchor_ && zoom() > 0) {
        const PointD moved =
            pinchPosition(pointOf(*focal_), pointOf(*anchor_), pointOf(offset()), zoom(), zoom() * factor);
        // The next step then counts only the movement since this one. After a mouse press has
        // cleared both points, zooming keeps the offset instead.
        anchor_ = focal_;
        apply(zoom() * factor, {moved.x, moved.y});
      } else {
        apply(zoom() * factor, offset());
      }
      break;
    }
    // A pan only shifts the focal point; the next zoom step carries that shift into the offset.
    case Qt::PanNativeGesture:
      if (focal_) *focal_ += gesture->delta();
      break;
    case Qt::EndNativeGesture:
      focal_.reset();
      anchor_.reset();
      break;
    default:
      return QQuickItem::event(event);
  }
  gesture->accept();
  return true;
}

void ZoomImage::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    zoomAt(std::pow(kWheelZoomBase, event->angleDelta().y()), event->position());
    event->accept();
    return;
  }
  if (!resting_) {
    // Exact pixel deltas are preferred; without them a wheel notch of 120 moves the picture by 60.
    panBy(event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 2 : QPointF(event->pixelDelta()));
    event->accept();
    return;
  }
  // At rest there is nothing to pan, so the event is left for the items behind.
  event->ignore();
}

void ZoomImage::mousePressEvent(QMouseEvent* event) {
  // A press ends the trackpad gesture's focal handling.
  focal_.reset();
  anchor_.reset();
  pressAt_ = event->position();
  lastDrag_ = pressAt_;
  dragged_ = false;
  held_ = false;
  holdTimer_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  event->accept();
}

void ZoomImage::mouseMoveEvent(QMouseEvent* event) {
  const QPointF now = event->position();
  // `lastDrag_` follows the pointer even before the slop is passed, so the picture does not jump:
  // moving from 0 to 5 and then 8 pans by 3.
  if (!dragged_ && QLineF(now, pressAt_).length() > kTapSlop) {
    dragged_ = true;
    holdTimer_.stop();
  }
  if (dragged_) panBy(now - lastDrag_);
  lastDrag_ = now;
  event->accept();
}

void ZoomImage::mouseReleaseEvent(QMouseEvent* event) {
  holdTimer_.stop();
  // A hold is checked first, so its release never counts as a tap, even when the pointer moved
  // meanwhile.
  if (held_) {
    Q_EMIT holdEnded();
  } else if (strayDouble_) {
    lastTapAt_.reset();
  } else if (!dragged_) {
    lastTapAt_ = event->timestamp();
    Q_EMIT tapped();
  }
  held_ = false;
  dragged_ = false;
  strayDouble_ = false;
  event->accept();
}

void ZoomImage::mouseDoubleClickEvent(QMouseEvent* event) {
  // The double click that opened the viewer from the grid ends here: its second click neither zooms nor
  // hides the controls.
  const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  // The order test comes before the subtraction, which would wrap around on unsigned timestamps.
  if (!lastTapAt_ || event->timestamp() < *lastTapAt_ || event->timestamp() - *lastTapAt_ > interval) {
    strayDouble_ = true;
    event->accept();
    return;
  }
  lastTapAt_.reset();
  // The factor is the target over the present zoom: from a fit of 0.25 it is 4, reaching 1.0
  // around the pointer.
  if (resting_)
    zoomAt(std::max(1.0, fitZoom()) / zoom(), event->position());
  else
    setZoomed(false);
  event->accept();
}

QSGNode* ZoomImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (!page_ || page_->picture().isNull()) {
    delete old;
    shownRevision_ = -1;
    return nullptr;
  }
  // Root: the current picture under its opacity and, before it while it fades in, the picture before.
  // Each is the whole picture, framed by its look in the picture's rectangle.
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode();
    auto* fade = new QSGOpacityNode();
    fade->appendChildNode(new FramedPictureNode(window()));
    root->appendChildNode(fade);
  }
  // The fading node is always the last child, and the picture beneath is only ever prepended;
  // these casts rely on that order.
  auto* fade = static_cast<QSGOpacityNode*>(root->lastChild());
  auto* framed = static_cast<FramedPictureNode*>(fade->firstChild());
  const QRectF rect = pictureRect();
  const PictureLook& look = page_->shownLook();
  // The picture fitted to the view serves until zooming in would enlarge it; only then are the
  // original's full pixels drawn.
  const QImage& resting = page_->restingPicture();
  const QSizeF drawn = placePicture(look, QSizeF(resting.size()), rect).rect.size();
  const double ratio = window()->effectiveDevicePixelRatio();
  // The address test tells whether the page has a separate fitted picture at all. With one 1600
  // wide at ratio 2, drawing it 800 wide needs 1600 pixels and keeps it; 801 needs 1602 and
  // switches to the original.
  const bool full = &resting != &page_->picture() && (drawn.width() * ratio > resting.width() + 0.5 ||
                                                      drawn.height() * ratio > resting.height() + 0.5);
  if (shownRevision_ != page_->revision() || shownFull_ != full || !framed->hasPicture()) {
    const QImage& image = full ? page_->picture() : resting;
    framed->setPicture(window()->createTextureFromImage(image));
    shownRevision_ = page_->revision();
    shownFull_ = full;
    // Look and size are stored with the texture, so placing always matches the image that was
    // uploaded.
    shownLook_ = look;
    shownSize_ = image.size();
  }
  framed->place(placePicture(shownLook_, QSizeF(shownSize_), rect), rect);
  fade->setOpacity(reveal_);
  const bool wantUnder = !previous_.isNull() && reveal_ < 1;
  auto* under = root->firstChild() != fade ? static_cast<FramedPictureNode*>(root->firstChild()) : nullptr;
  // Also removed when a newer previous picture has replaced the uploaded one; the next step then
  // builds a fresh node.
  if (under && (!wantUnder || !previousUploaded_)) {
    root->removeChildNode(under);
    delete under;
    under = nullptr;
  }
  if (wantUnder && !under) {
    under = new FramedPictureNode(window());
    under->setPicture(window()->createTextureFromImage(previous_));
    root->prependChildNode(under);
    previousUploaded_ = true;
  }
  if (under) under->place(placePicture(previousLook_, QSizeF(previous_.size()), rect), rect);
  return root;
}

}  // namespace ombrel::viewer
