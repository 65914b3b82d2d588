#pragma once

#include <QImage>
#include <QPointF>
#include <QRgb>

class QPainter;

namespace ombrel {

// Ringed dots made pixel by pixel from each pixel's share of the two discs, then blended in one copy.
// QPainter's antialiased ellipse flattens and rasterises a path for every disc: on a map of a few hundred
// clusters that was most of the first frame. The dot sits at the same sub-pixel place and differs only on
// its edge pixels, by a few channel steps (QPainter's circle is a polygon just inside the true one).
class MapDotStamp {
 public:
  // Draws a disc of `edge` colour and radius `outer`, and over it one of `inner` colour and radius
  // `innerRadius`, centred at `centre` in the painter's coordinates. False, having drawn nothing, when the
  // painter does more than scale evenly and move: the caller draws the ellipses itself.
  bool draw(QPainter& painter, QPointF centre, double outer, double innerRadius, QRgb edge, QRgb inner);

 private:
  // Kept between dots: only a larger one makes a new one.
  QImage image_;
};

// The share of a pixel that a disc of `radius` covers, whose centre lies `dx`, `dy` from the pixel's
// centre. Exact for a straight edge, less the arc's bulge.
double discCoverage(double dx, double dy, double radius);

}  // namespace ombrel
