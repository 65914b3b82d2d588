/*
 * Paints a rounded box in the base colour and, while moving, a skewed bright band over it. Each
 * property change signals changed(), which schedules a repaint, so driving the phase animates the
 * band.
 */
#include "features/library/screens/rounded_shimmer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "features/library/screens/rounded_box.h"

namespace ombrel {

RoundedShimmer::RoundedShimmer(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &RoundedShimmer::changed, this, [this] { update(); });
}

void RoundedShimmer::paint(QPainter* painter) {
  const QRectF box(0, 0, width(), height());
  if (box.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  const QPainterPath rounded = roundedBox(box, radius_, corners_);
  painter->fillPath(rounded, base_);
  if (!moving_) return;
  // Set before the band's transform, so the clip stays in item coordinates.
  painter->setClipPath(rounded);
  // The unit square mapped onto the box, moved by the phase and skewed, filled base-highlight-base.
  QTransform band;
  // The shift runs from -1.3 widths at phase 0 through 0 at 0.5 towards 1.3, so the band starts
  // and ends outside the box.
  band.translate((phase_ * 2.6 - 1.3) * box.width(), 0);
  band.shear(-0.3 * box.width() / box.height(), 0);
  band.scale(box.width(), box.height());
  painter->setTransform(band, true);
  QLinearGradient gradient(0, 0, 1, 0);
  gradient.setColorAt(0.0, base_);
  gradient.setColorAt(0.5, highlight_);
  gradient.setColorAt(1.0, base_);
  painter->fillRect(QRectF(0, 0, 1, 1), gradient);
}

}  // namespace ombrel
