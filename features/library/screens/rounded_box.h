#pragma once

#include <QPainterPath>
#include <QRectF>
#include <algorithm>

namespace ombrel {

// Which corners of a box are rounded: a picture inside a rounded card rounds only the corners it shares
// with the card.
enum RoundedCorner : int {
  TopLeftRounded = 1,
  TopRightRounded = 2,
  BottomLeftRounded = 4,
  BottomRightRounded = 8,
  AllRounded = 15,
};

// The outline of `box` with the corners named in `corners` rounded by `radius` (no larger than half the
// box's shorter side) and the others square.
inline QPainterPath roundedBox(const QRectF& box, double radius, int corners = AllRounded) {
  QPainterPath path;
  radius = std::max(0.0, std::min(radius, std::min(box.width(), box.height()) / 2));
  if (radius <= 0 || (corners & AllRounded) == 0) {
    path.addRect(box);
    return path;
  }
  if ((corners & AllRounded) == AllRounded) {
    path.addRoundedRect(box, radius, radius);
    return path;
  }
  const double d = 2 * radius;
  const auto r = [&](RoundedCorner c) { return (corners & c) != 0; };
  path.moveTo(box.left() + (r(TopLeftRounded) ? radius : 0), box.top());
  if (r(TopRightRounded)) {
    path.lineTo(box.right() - radius, box.top());
    path.arcTo(QRectF(box.right() - d, box.top(), d, d), 90, -90);
  } else {
    path.lineTo(box.topRight());
  }
  if (r(BottomRightRounded)) {
    path.lineTo(box.right(), box.bottom() - radius);
    path.arcTo(QRectF(box.right() - d, box.bottom() - d, d, d), 0, -90);
  } else {
    path.lineTo(box.bottomRight());
  }
  if (r(BottomLeftRounded)) {
    path.lineTo(box.left() + radius, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - d, d, d), 270, -90);
  } else {
    path.lineTo(box.bottomLeft());
  }
  if (r(TopLeftRounded)) {
    path.lineTo(box.left(), box.top() + radius);
    path.arcTo(QRectF(box.left(), box.top(), d, d), 180, -90);
  }
  path.closeSubpath();
  return path;
}

}  // namespace ombrel
