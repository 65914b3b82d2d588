#include "features/map/paint/map_dot_stamp.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

constexpr double kHalfDiagonal = 0.70710678118654752;

// A premultiplied colour in channel units, to blend in floating point.
struct Premultiplied {
  double a, r, g, b;
};

Premultiplied premultiplied(QRgb c) {
  const double alpha = qAlpha(c) / 255.0;
  return {double(qAlpha(c)), qRed(c) * alpha, qGreen(c) * alpha, qBlue(c) * alpha};
}

uint32_t packed(double a, double r, double g, double b) {
  const auto channel = [](double v) { return uint32_t(std::clamp(v + 0.5, 0.0, 255.0)); };
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// The share of a pixel that a disc of `radius` covers, whose centre lies `ax`, `ay` (both >= 0) from the
// pixel's centre, `d` apart; `bulge` is 1 / 24r. The edge near the pixel is taken as the tangent at the
// point nearest its centre: the square's share on the disc's side of that line, less the arc's bulge
// inward (it falls inside its tangent by x² / 2r at x along it: over the chord, about chord³ / 24r).
// Lengths along the normal are kept times d, which leaves one division.
double edgeCoverage(double d, double ax, double ay, double radius, double bulge) {
  const double a = std::max(ax, ay), b = std::min(ax, ay);
  const double half = 0.5 * (a + b);
  const double u = (radius - d) * d + half;  // from the square's corner farthest out, along the normal
  if (u <= 0) return 0;
  if (u >= 2 * half) return 1;
  const bool pastMiddle = u > half;
  const double v = pastMiddle ? 2 * half - u : u;
  double area, chord;
  if (v <= b) {
    const double inverse = 1 / (a * b);
    area = 0.5 * v * v * inverse;
    chord = v * d * inverse;
  } else {
    const double inverse = 1 / a;
    area = (v - 0.5 * b) * inverse;
    chord = d * inverse;
  }
  if (pastMiddle) area = 1 - area;
  area -= chord * chord * chord * bulge;
  return std::clamp(area, 0.0, 1.0);
}

// Each channel of a premultiplied pixel times weight / 256.
uint32_t scaled(uint32_t c, uint32_t weight) {
  return (((c & 0xff00ff) * weight >> 8) & 0xff00ff) | (((c >> 8 & 0xff00ff) * weight) & 0xff00ff00);
}

// a × weight / 256 + b × (256 - weight) / 256, channel by channel.
uint32_t mixed(uint32_t a, uint32_t b, uint32_t weight) {
  return scaled(a, weight) + scaled(b, 256 - weight);
}

uint32_t weightOf(double coverage) {
  return uint32_t(coverage * 256 + 0.5);
}

}  // namespace

double discCoverage(double dx, double dy, double radius) {
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d <= radius - kHalfDiagonal) return 1;
  if (d >= radius + kHalfDiagonal) return 0;
  if (d < 1e-9) return std::min(1.0, M_PI * radius * radius);
  return edgeCoverage(d, std::fabs(dx), std::fabs(dy), radius, 1 / (24 * radius));
}

bool MapDotStamp::draw(QPainter& painter, QPointF centre, double outer, double innerRadius, QRgb edge,
                       QRgb inner) {
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m11() != t.m22()) return false;
  const double ratio = t.m11();
  const QPointF at = t.map(centre);
  // The inner disc lies within the outer one: the runs below take its whole pixels as the outer's too.
  const double ro = outer * ratio, ri = std::min(innerRadius, outer) * ratio;
  // Nothing shows that far off, nor a dot without size.
  constexpr double kFar = 1e7;
  if (!(std::fabs(at.x()) < kFar && std::fabs(at.y()) < kFar && ro > 0 && ro < kFar)) return true;
  const int x0 = int(std::floor(at.x() - ro)), y0 = int(std::floor(at.y() - ro));
  const int w = int(std::ceil(at.x() + ro)) - x0, h = int(std::ceil(at.y() + ro)) - y0;
  if (image_.width() < w || image_.height() < h)
    image_ = QImage(std::max(w, image_.width()), std::max(h, image_.height()),
                    QImage::Format_ARGB32_Premultiplied);
  if (image_.isNull()) return false;
  image_.setDevicePixelRatio(ratio);
  const Premultiplied e = premultiplied(edge), i = premultiplied(inner);
  const double innerAlpha = qAlpha(inner) / 255.0;
  const uint32_t ring = packed(e.a, e.r, e.g, e.b);
  // Where both discs cover a pixel whole, the inner colour over the edge colour.
  const uint32_t full = packed(i.a + e.a * (1 - innerAlpha), i.r + e.r * (1 - innerAlpha),
                               i.g + e.g * (1 - innerAlpha), i.b + e.b * (1 - innerAlpha));
  const double cx = at.x() - x0, cy = at.y() - y0;
  const auto square = [](double v) { return v > 0 ? v * v : 0.0; };
  const double outerFrom2 = square(ro - kHalfDiagonal), outerTo2 = square(ro + kHalfDiagonal);
  const double innerFrom2 = square(ri - kHalfDiagonal), innerTo2 = square(ri + kHalfDiagonal);
  const double outerBulge = 1 / (24 * ro), innerBulge = ri > 0 ? 1 / (24 * ri) : 0;
  // A pixel near an edge, worked out.
  const auto blended = [&](double dx, double dy) {
    const double d2 = dx * dx + dy * dy;
    if (d2 >= outerTo2) return uint32_t{0};
    const double d = std::sqrt(d2), ax = std::fabs(dx), ay = std::fabs(dy);
    const double ce = d2 <= outerFrom2 ? 1 : edgeCoverage(d, ax, ay, ro, outerBulge);
    const double ci = ri <= 0 || d2 >= innerTo2 ? 0
                      : d2 <= innerFrom2        ? 1
                                                : edgeCoverage(d, ax, ay, ri, innerBulge);
    if (ce >= 1) return mixed(full, ring, weightOf(ci));
    if (ci <= 0) return scaled(ring, weightOf(ce));
    const double under = ce * (1 - ci * innerAlpha);
    return packed(i.a * ci + e.a * under, i.r * ci + e.r * under, i.g * ci + e.g * under,
                  i.b * ci + e.b * under);
  };
  // On each row the pixels within a distance of the centre lie in one run: the runs wholly inside the inner
  // disc, and those wholly on the ring, take their colour at once; only the pixels on an edge are worked out.
  // A run that pixels "may" reach is taken wide, one that they "wholly" fill narrow.
  enum class Run { may, wholly };
  const auto runOf = [&](Run run, double reach2, double dy, int& from, int& to) {
    from = 1, to = 0;
    if (reach2 <= dy * dy) return;
    const double half = std::sqrt(reach2 - dy * dy);
    const double left = cx - half - 0.5, right = cx + half - 0.5;
    from = std::max(0, int(run == Run::may ? std::floor(left) : std::ceil(left)));
    to = std::min(w - 1, int(run == Run::may ? std::ceil(right) : std::floor(right)));
  };
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bits + y * stride);
    std::fill(row, row + w, 0u);
    const double dy = y + 0.5 - cy;
    int dotFrom, dotTo, ringFrom, ringTo, innerFrom, innerTo, coreFrom, coreTo;
    runOf(Run::may, outerTo2, dy, dotFrom, dotTo);
    runOf(Run::wholly, outerFrom2, dy, ringFrom, ringTo);
    runOf(Run::may, ri > 0 ? innerTo2 : 0, dy, innerFrom, innerTo);
    runOf(Run::wholly, ri > 0 ? innerFrom2 : 0, dy, coreFrom, coreTo);
    for (int x = dotFrom; x <= dotTo;) {
      if (coreFrom <= x && x <= coreTo) {
        std::fill(row + x, row + coreTo + 1, full);
        x = coreTo + 1;
      } else if (ringFrom <= x && x <= ringTo && (x < innerFrom || x > innerTo)) {
        const int last = x < innerFrom ? std::min(ringTo, innerFrom - 1) : ringTo;
        std::fill(row + x, row + last + 1, ring);
        x = last + 1;
      } else {
        row[x] = blended(x + 0.5 - cx, dy);
        ++x;
      }
    }
  }
  painter.drawImage(t.inverted().map(QPointF(x0, y0)), image_, QRectF(0, 0, w, h));
  return true;
}

}  // namespace ombrel
