/*
 * Touch drags and two-finger scrolls become one downward offset, from which the page's scale and
 * the backdrop's opacity follow. Both run through start, dragBy and finish, and finish asks either
 * to close or to settle. The wheel route works out its own release speed, and a quiet timer ends
 * gestures that report no phases.
 */
#include "features/viewer/screen/swipe_back.h"

#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

namespace ombrel::viewer {

double swipeOffsetAfter(double offset, double delta) {
  return std::max(0.0, offset + delta);
}

bool swipeCloses(double offset, double velocity) {
  return offset > kSwipeCloseDistance || velocity > kSwipeCloseSpeed;
}

SwipeLook swipeLook(double offset, double screenHeight) {
  if (offset <= 0 || screenHeight <= 0) return {};
  // On a screen 800 high an offset of 200 gives 200 / 400 = 0.5, so scale 0.9 and opacity 0.575;
  // past 400 the look stays put.
  const double progress = std::clamp(offset / (screenHeight / 2), 0.0, 1.0);
  return {progress, 1 - 0.2 * progress, 1 - 0.85 * progress};
}

SwipeBack::SwipeBack(QQuickItem* parent) : QQuickItem(parent) {
  // Presses only pass through; taking the button lets the wheel reach this item.
  setAcceptedMouseButtons(Qt::LeftButton);
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connect(&quiet_, &QTimer::timeout, this, [this] {
    // Speed 0 leaves the decision to the distance alone.
    if (swiping_) finish(0);
  });
}

void SwipeBack::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (!active_ && swiping_) finish(0);
  Q_EMIT activeChanged();
}

void SwipeBack::setOffset(double offset) {
  offset = std::max(0.0, offset);
  if (offset == offset_) return;
  offset_ = offset;
  Q_EMIT offsetChanged();
}

void SwipeBack::setSwiping(bool swiping) {
  if (swiping_ == swiping) return;
  swiping_ = swiping;
  Q_EMIT swipingChanged();
}

void SwipeBack::start() {
  if (!active_) return;
  lastDelta_ = 0;
  lastSpan_ = 0;
  lastAt_.reset();
  setSwiping(true);
}

void SwipeBack::dragBy(double delta) {
  if (!swiping_) return;
  setOffset(swipeOffsetAfter(offset_, delta));
}

void SwipeBack::finish(double velocity) {
  if (!swiping_) return;
  quiet_.stop();
  // Cleared before the signals, so a finish called from their handlers does nothing.
  setSwiping(false);
  if (swipeCloses(offset_, velocity)) {
    Q_EMIT closeRequested();
  } else if (offset_ > 0) {
    Q_EMIT settleRequested();
  }
}

void SwipeBack::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  const bool trackpad = !pixels.isNull() || event->phase() != Qt::NoScrollPhase;
  if (!active_ || !trackpad || (event->modifiers() & Qt::ControlModifier)) return event->ignore();
  switch (event->phase()) {
    case Qt::ScrollBegin:
      // Which way the gesture goes shows with its first move.
      sideways_ = false;
      return event->ignore();
    case Qt::ScrollEnd: {
      sideways_ = false;
      if (!swiping_) return event->ignore();
      // Pixels per millisecond times 1000: a last step of 12 in 10 ms is 1200, which closes even
      // after a short drag.
      finish(lastSpan_ > 0 ? lastDelta_ / lastSpan_ * 1000 : 0);
      return event->accept();
    }
    case Qt::ScrollMomentum:
      // The coasting after the fingers left belongs to no drag.
      return swiping_ ? event->accept() : event->ignore();
    case Qt::ScrollUpdate:
    case Qt::NoScrollPhase:
      break;
  }
  if (!swiping_) {
    // A mostly sideways gesture pages, not closes, to its end.
    if (sideways_ || std::abs(pixels.x()) >= std::abs(pixels.y())) {
      // Kept only for gestures with phases; without them no end event would clear it.
      sideways_ = event->phase() == Qt::ScrollUpdate;
      return event->ignore();
    }
    start();
    if (!swiping_) return event->ignore();
  }
  // The first step has none before it, so its span is 0 and a release right after it has speed 0.
  lastSpan_ = lastAt_ && event->timestamp() > *lastAt_ ? double(event->timestamp() - *lastAt_) : 0;
  lastAt_ = event->timestamp();
  lastDelta_ = pixels.y();
  dragBy(pixels.y());
  if (event->phase() == Qt::NoScrollPhase) quiet_.start();
  event->accept();
}

void SwipeBack::mousePressEvent(QMouseEvent* event) {
  event->ignore();
}

}  // namespace ombrel::viewer
