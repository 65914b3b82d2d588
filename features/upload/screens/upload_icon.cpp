/*
 * Paints one named icon as strokes and fills on a 24-unit grid that is scaled to the item's size.
 * The setters store a changed name or colour, signal it and ask for a repaint; paint() then picks
 * the shapes by comparing the name. The helpers before them build paths in grid units, which
 * paint() strokes with a round pen or fills with the ink.
 */
#include "features/upload/screens/upload_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <numbers>

namespace ombrel {

namespace {

constexpr double kPi = std::numbers::pi;

// The shapes are given in radians, while QPainterPath takes its angles in degrees.
double degrees(double radians) {
  return radians * 180.0 / kPi;
}

// A clockwise arc from `from` to `to` (radians, y pointing down), joined to the path's current point
// unless the path is empty.
void arc(QPainterPath& path, double cx, double cy, double r, double from, double to) {
  double sweep = to - from;
  // An end at or before the start wraps round once: from 1.5 pi to pi / 2 the difference is -pi,
  // which becomes a sweep of +pi.
  if (sweep <= 0) sweep += 2 * kPi;
  const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
  // Qt counts angles counter-clockwise, so start and sweep are negated to run clockwise. Without
  // the move, arcTo on an empty path would first draw a line from (0, 0).
  if (path.elementCount() == 0) path.arcMoveTo(box, -degrees(from));
  path.arcTo(box, -degrees(from), -degrees(sweep));
}

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  if (closed) path.closeSubpath();
  return path;
}

QPainterPath circle(double cx, double cy, double r) {
  QPainterPath path;
  arc(path, cx, cy, r, 0, 2 * kPi);
  return path;
}

}  // namespace

UploadIcon::UploadIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitWidth(24);
  setImplicitHeight(24);
}

void UploadIcon::setName(const QString& name) {
  // Setting the same value again neither signals nor repaints.
  if (name == name_) return;
  name_ = name;
  Q_EMIT nameChanged();
  update();
}

void UploadIcon::setInk(const QColor& ink) {
  if (ink == ink_) return;
  ink_ = ink;
  Q_EMIT inkChanged();
  update();
}

void UploadIcon::paint(QPainter* painter) {
  if (width() <= 0 || height() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // The axes scale separately, and the pen scales with them: at 48 by 48 the 2-unit stroke is 4
  // wide.
  painter->scale(width() / 24.0, height() / 24.0);
  QPen pen(ink_, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  const auto fillRect = [&](double x, double y, double w, double h) {
    painter->fillRect(QRectF(x, y, w, h), ink_);
  };
  const auto fill = [&](const QPainterPath& path) { painter->fillPath(path, ink_); };

  if (name_ == QLatin1String("pause")) {
    fillRect(6, 4, 4, 16);
    fillRect(14, 4, 4, 16);
  } else if (name_ == QLatin1String("play")) {
    fill(polyline({{7, 4}, {20, 12}, {7, 20}}, true));
  } else if (name_ == QLatin1String("pausedCircle")) {
    painter->drawPath(circle(12, 12, 9));
    fillRect(9, 8, 2, 8);
    fillRect(13, 8, 2, 8);
  } else if (name_ == QLatin1String("clock")) {
    painter->drawPath(circle(12, 12, 9));
    painter->drawPath(polyline({{12, 7}, {12, 12}, {15.5, 14}}));
  } else if (name_ == QLatin1String("cloudOff") || name_ == QLatin1String("cloudUpload")) {
    QPainterPath cloud;
    cloud.moveTo(7, 19);
    // The arc starts at the point just moved to: centre (7, 14.5) and radius 4.5 at pi / 2, which
    // points down, give (7, 19). Straight lines join the three arcs, and closing the path draws
    // the flat base from (17.5, 19).
    arc(cloud, 7, 14.5, 4.5, kPi / 2, kPi * 1.5);
    arc(cloud, 12.5, 10, 5.5, kPi * 1.1, kPi * 1.9);
    arc(cloud, 17.5, 14.5, 4.5, kPi * 1.5, kPi / 2);
    cloud.closeSubpath();
    painter->drawPath(cloud);
    if (name_ == QLatin1String("cloudOff")) {
      painter->drawPath(polyline({{3, 3}, {21, 21}}));
    } else {
      painter->drawPath(polyline({{12, 17}, {12, 11}}));
      painter->drawPath(polyline({{9.5, 13.5}, {12, 11}, {14.5, 13.5}}));
    }
  } else if (name_ == QLatin1String("image")) {
    painter->drawRect(QRectF(4, 4, 16, 16));
    painter->drawPath(polyline({{4, 17}, {9, 12}, {13, 16}, {15, 14}, {20, 19}}));
    fill(circle(15, 8.5, 1.5));
  } else if (name_ == QLatin1String("video")) {
    painter->drawRect(QRectF(3, 6, 13, 12));
    painter->drawPath(polyline({{16, 10}, {21, 7}, {21, 17}, {16, 14}}));
  } else if (name_ == QLatin1String("checkCircle")) {
    painter->drawPath(circle(12, 12, 9));
    painter->drawPath(polyline({{8, 12.5}, {11, 15.5}, {16.5, 9.5}}));
  } else if (name_ == QLatin1String("check")) {
    // The painter keeps its own copy of the pen, so the wider one must be set again.
    pen.setWidthF(2.5);
    painter->setPen(pen);
    painter->drawPath(polyline({{5, 12.5}, {10, 17.5}, {19, 7.5}}));
  } else if (name_ == QLatin1String("close")) {
    painter->drawPath(polyline({{6, 6}, {18, 18}}));
    painter->drawPath(polyline({{18, 6}, {6, 18}}));
  } else if (name_ == QLatin1String("chevron")) {
    painter->drawPath(polyline({{9, 5}, {16, 12}, {9, 19}}));
  } else {
    // Any name not matched above, "file" among them, gets the page with a folded corner.
    painter->drawPath(polyline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}, true));
    painter->drawPath(polyline({{14, 3}, {14, 8}, {19, 8}}));
  }
}

}  // namespace ombrel
