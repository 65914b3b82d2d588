// Stamped dots: each pixel's share of a disc adds up to the disc's area, and a stamped dot looks as the
// two antialiased QPainter ellipses it replaces, at any sub-pixel place, pixel ratio and alpha.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "features/map/paint/map_dot_stamp.h"

namespace ombrel {
namespace {

TEST(MapDotStampTest, ThePixelsSharesAddUpToTheDisc) {
  for (const double radius : {6.0, 8.0, 14.5, 45.0}) {
    for (const double phase : {0.0, 0.3, 0.5}) {
      double sum = 0;
      const int reach = int(radius) + 2;
      for (int y = -reach; y <= reach; ++y) {
        for (int x = -reach; x <= reach; ++x)
          sum += discCoverage(x + 0.5 - phase, y + 0.5 - phase / 2, radius);
      }
      // About a hundredth of a pixel's width along the whole edge.
      EXPECT_NEAR(sum, M_PI * radius * radius, 0.06 * radius) << "radius " << radius << ", phase " << phase;
    }
  }
}

struct Drawn {
  QImage ellipses, stamped;
};

Drawn drawBoth(QPointF centre, double radius, QRgb edge, QRgb inner, double ratio) {
  Drawn out;
  for (QImage* image : {&out.ellipses, &out.stamped}) {
    *image = QImage(int(80 * ratio), int(80 * ratio), QImage::Format_ARGB32_Premultiplied);
    image->setDevicePixelRatio(ratio);
    image->fill(qRgb(40, 90, 60));
  }
  QPainter plain(&out.ellipses);
  plain.setRenderHint(QPainter::Antialiasing);
  plain.setPen(Qt::NoPen);
  plain.setBrush(QColor::fromRgba(edge));
  plain.drawEllipse(centre, radius + 1, radius + 1);
  plain.setBrush(QColor::fromRgba(inner));
  plain.drawEllipse(centre, radius - 1, radius - 1);
  plain.end();
  QPainter stamping(&out.stamped);
  MapDotStamp stamp;
  EXPECT_TRUE(stamp.draw(stamping, centre, radius + 1, radius - 1, edge, inner));
  return out;
}

TEST(MapDotStampTest, LooksAsTheTwoEllipsesItReplaces) {
  struct Case {
    double radius, x, y, ratio;
    QRgb edge, inner;
  };
  const Case cases[] = {
      {7, 40, 40, 1, 0xfffafaff, 0xff3f51b5},           // one photo, on whole pixels
      {7, 40.5, 40.25, 1, 0xfffafaff, 0xff3f51b5},      // between pixels
      {16.9, 39.37, 40.81, 1, 0xff121316, 0xffb4c0ff},  // a dark palette
      {22.5, 40.1, 39.6, 2, 0xfffafaff, 0xff3f51b5},    // two device pixels to one
      {13, 40.7, 40.2, 1.5, 0xfffafaff, 0xff3f51b5},    // a fractional ratio
      {18, 40.3, 40.6, 1, 0x80ffffff, 0xc0203080},      // translucent colours
  };
  for (const Case& c : cases) {
    const Drawn d = drawBoth(QPointF(c.x, c.y), c.radius, c.edge, c.inner, c.ratio);
    int largest = 0;
    double total = 0;
    for (int y = 0; y < d.stamped.height(); ++y) {
      for (int x = 0; x < d.stamped.width(); ++x) {
        const QRgb a = d.ellipses.pixel(x, y), b = d.stamped.pixel(x, y);
        const int delta = std::max(
            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        largest = std::max(largest, delta);
        total += delta;
      }
    }
    // QPainter draws a circle as a polygon just inside it: edge pixels differ by a little, and only there
    // (a dot half a pixel off differs by some hundred a pixel of its edge).
    const double edgePixels = 4 * M_PI * c.radius * c.ratio * c.ratio;
    EXPECT_LE(largest, 32) << "radius " << c.radius << " at " << c.x << ", " << c.y;
    EXPECT_LT(total / edgePixels, 10) << "radius " << c.radius << " at " << c.x << ", " << c.y;
  }
}

TEST(MapDotStampTest, APainterThatTurnsIsLeftToTheEllipses) {
  QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.rotate(30);
  MapDotStamp stamp;
  EXPECT_FALSE(stamp.draw(painter, QPointF(30, 10), 10, 8, 0xffffffff, 0xff000000));
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(image.pixel(x, y), 0u) << x << ", " << y;
  }
}

TEST(MapDotStampTest, ADotOffThePictureDrawsNothingAndSurvives) {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  MapDotStamp stamp;
  EXPECT_TRUE(stamp.draw(painter, QPointF(-500, 20), 10, 8, 0xffffffff, 0xff000000));
  EXPECT_TRUE(stamp.draw(painter, QPointF(std::nan(""), 20), 10, 8, 0xffffffff, 0xff000000));
  EXPECT_TRUE(stamp.draw(painter, QPointF(1e12, 20), 10, 8, 0xffffffff, 0xff000000));
  EXPECT_TRUE(stamp.draw(painter, QPointF(20, 20), 0, 0, 0xffffffff, 0xff000000));
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(image.pixel(x, y), 0u) << x << ", " << y;
  }
}

}  // namespace
}  // namespace ombrel
