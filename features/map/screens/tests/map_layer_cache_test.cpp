// The map's painter items keep their layers as pictures that a pan moves: what they draw after pans, a
// wrap across the antimeridian, thumbnails that come and go, another zoom or palette is what painting the
// view afresh draws, and a pan paints only the strip it uncovers.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "core/theme/theme.h"
#include "features/map/paint/map_layer_cache.h"
#include "features/map/paint/map_painters.h"
#include "features/map/screens/map_controller.h"
#include "features/places/places/place_index.h"

namespace ombrel {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kTextEdge = 40;

QByteArray assetBytes(const char* name) {
  QFile file(QStringLiteral(GEO_ASSET_DIR "/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

std::shared_ptr<const WorldOutline> assetOutline() {
  static auto outline = [] {
    QByteArray bytes = assetBytes("world_outline.bin");
    return std::make_shared<const WorldOutline>(
        WorldOutline::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())));
  }();
  return outline;
}

std::shared_ptr<const MapLabels> assetLabels() {
  static auto labels = [] {
    QByteArray text = assetBytes("places.csv");
    return std::make_shared<const MapLabels>(MapLabels::build(
        PlaceIndex::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())))));
  }();
  return labels;
}

// Clusters of every size across the world, the antimeridian included, and a crowd near Bonn.
std::shared_ptr<const ClusterIndex> worldClusters() {
  MapPoints points;
  int n = 0;
  for (int lat = -60; lat <= 70; lat += 13) {
    for (int lon = -177; lon <= 180; lon += 17) {
      const int count = 1 + (lat * 7 + lon * 3 + 1000) % 40;
      for (int i = 0; i < count; ++i)
        points.add("p" + std::to_string(n++), lat + i * 0.01, lon + i * 0.01);
    }
  }
  for (int i = 0; i < 300; ++i)
    points.add("p" + std::to_string(n++), 50.73 + (i % 17) * 0.02, 7.1 + (i % 13) * 0.02);
  return std::make_shared<const ClusterIndex>(
      ClusterIndex::build(std::make_shared<const MapPoints>(std::move(points))));
}

QImage blank(int pixelRatio) {
  QImage image(kWidth * pixelRatio, kHeight * pixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  return image;
}

template <typename Paint>
QImage drawn(Paint&& paint, int pixelRatio = 1) {
  QImage image = blank(pixelRatio);
  QPainter painter(&image);
  paint(painter);
  painter.end();
  return image;
}

// Share of pixels whose channels differ by more than 24 (edges that moved), in percent.
double differingPercent(const QImage& a, const QImage& b) {
  int64_t differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                              std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
      if (d > 24) ++differing;
    }
  }
  return 100.0 * static_cast<double>(differing) / (double(a.width()) * a.height());
}

class MapLayerCacheTest : public ::testing::Test {
 protected:
  MapLayerCacheTest() : map_(MapScreenDeps{}, std::nullopt) {
    Theme::instance().setDark(false);
    map_.setReducedMotion(true);
    map_.setOutline(assetOutline());
    map_.setLabels(assetLabels());
    map_.setClusters(worldClusters());
    map_.resize(kWidth, kHeight);
    base_.setScene(map_.scene());
    markers_.setScene(map_.scene());
    // The items' first paints draw straight and keep nothing: the tests follow the pictures after them.
    drawn([&](QPainter& p) { base_.paint(&p); });
    drawn([&](QPainter& p) { markers_.paint(&p); });
  }
  ~MapLayerCacheTest() override { Theme::instance().setDark(false); }

  MapScene& scene() { return map_.mapScene(); }

  // What the items draw against what the scene's view painted afresh shows, in percent of the pixels.
  double baseDiffers(int pixelRatio = 1) {
    const MapColors colors = mapColorsOf(Theme::instance());
    QImage kept = drawn([&](QPainter& p) { base_.paint(&p); }, pixelRatio);
    QImage fresh = drawn([&](QPainter& p) { paintMapBase(p, scene(), colors); }, pixelRatio);
    return differingPercent(kept, fresh);
  }
  double markersDiffer(int pixelRatio = 1) {
    const MapColors colors = mapColorsOf(Theme::instance());
    QImage kept = drawn([&](QPainter& p) { markers_.paint(&p); }, pixelRatio);
    QImage fresh = drawn([&](QPainter& p) { paintMapMarkers(p, scene(), colors); }, pixelRatio);
    // A count that starts left of or above the view has its glyphs placed a pixel apart when painted
    // there (negative positions round the other way); the picture paints them inside itself.
    const QRect inner(kTextEdge * pixelRatio, kTextEdge * pixelRatio, (kWidth - kTextEdge) * pixelRatio,
                      (kHeight - kTextEdge) * pixelRatio);
    return differingPercent(kept.copy(inner), fresh.copy(inner));
  }
  void panBy(double dx, double dy) { map_.setCamera(map_.camera().panBy({dx, dy}, scene().size)); }

  MapController map_;
  MapBasePainter base_;
  MapMarkerPainter markers_;
};

TEST_F(MapLayerCacheTest, WholePixelPansDrawWhatAFreshPaintDraws) {
  map_.setCamera(MapCamera((7.1 + 180) / 360, mercatorY(50.7), 4.3));
  struct Step {
    const char* what;
    double dx, dy;
  };
  for (const Step& step : std::vector<Step>{{"first view", 0, 0},
                                            {"east within the picture", -9, 0},
                                            {"east off the picture", -300, 0},
                                            {"south-west", 250, -170},
                                            {"back north", 0, 600},
                                            {"far away", -6000, 0}}) {
    panBy(step.dx, step.dy);
    EXPECT_EQ(baseDiffers(), 0) << step.what;
    EXPECT_EQ(markersDiffer(), 0) << step.what;
  }
}

TEST_F(MapLayerCacheTest, AFirstPaintDrawsStraightAndTheNextKeepsThePicture) {
  map_.setCamera(MapCamera((7.1 + 180) / 360, mercatorY(50.7), 4.3));
  const MapColors colors = mapColorsOf(Theme::instance());
  const auto freshBase = [&] { return drawn([&](QPainter& p) { paintMapBase(p, scene(), colors); }); };
  const auto freshMarkers = [&] { return drawn([&](QPainter& p) { paintMapMarkers(p, scene(), colors); }); };
  const int64_t view = int64_t{kWidth} * kHeight;
  // A screen's own items, new to this camera: their first paint is the fresh one, no picture made.
  MapBasePainter base;
  MapMarkerPainter markers;
  base.setScene(map_.scene());
  markers.setScene(map_.scene());
  const int64_t landBefore = scene().land.paintedPixels(), dotsBefore = scene().dots.paintedPixels();
  EXPECT_EQ(differingPercent(drawn([&](QPainter& p) { base.paint(&p); }), freshBase()), 0);
  EXPECT_EQ(differingPercent(drawn([&](QPainter& p) { markers.paint(&p); }), freshMarkers()), 0);
  EXPECT_EQ(scene().land.paintedPixels(), landBefore);
  EXPECT_EQ(scene().dots.paintedPixels(), dotsBefore);
  // The next paint makes the pictures of the view, as every paint after it moves them.
  EXPECT_EQ(differingPercent(drawn([&](QPainter& p) { base.paint(&p); }), freshBase()), 0);
  EXPECT_EQ(differingPercent(drawn([&](QPainter& p) { markers.paint(&p); }), freshMarkers()), 0);
  EXPECT_EQ(scene().land.paintedPixels() - landBefore, view);
  EXPECT_EQ(scene().dots.paintedPixels() - dotsBefore, view);
  // Items shown again over a scene that holds its pictures draw from them at once.
  MapBasePainter again;
  again.setScene(map_.scene());
  EXPECT_EQ(differingPercent(drawn([&](QPainter& p) { again.paint(&p); }), freshBase()), 0);
  EXPECT_EQ(scene().land.paintedPixels() - landBefore, view);
}

TEST_F(MapLayerCacheTest, APanPaintsOnlyTheStripItUncovers) {
  map_.setCamera(MapCamera((7.1 + 180) / 360, mercatorY(50.7), 5));
  (void)baseDiffers();
  const int64_t view = int64_t{kWidth} * kHeight;
  EXPECT_EQ(scene().land.paintedPixels(), view);
  // The first pan off the picture paints the uncovered strip and more ahead of it.
  panBy(-10, 0);
  (void)baseDiffers();
  const int64_t strip = scene().land.paintedPixels() - view;
  EXPECT_EQ(strip, int64_t{10 + MapLayerCache::kAheadPixels} * kHeight);
  // Pans within what was painted ahead paint nothing.
  for (int i = 0; i < 20; ++i) {
    panBy(-15, 0);
    (void)baseDiffers();
  }
  EXPECT_EQ(scene().land.paintedPixels(), view + strip);
  // The picture never grows past the view and what is kept on either side.
  for (int i = 0; i < 40; ++i)
    panBy(-37, 0);
  (void)baseDiffers();
  EXPECT_LE(scene().land.pictureSize().width(), kWidth + 2 * MapLayerCache::kAheadPixels + 1);
  EXPECT_EQ(scene().land.pictureSize().height(), kHeight);
  // Another zoom paints the view again, and only the view.
  const int64_t before = scene().land.paintedPixels();
  map_.setCamera(MapCamera(map_.camera().x(), map_.camera().y(), 5.5));
  (void)baseDiffers();
  EXPECT_EQ(scene().land.paintedPixels() - before, view);
}

TEST_F(MapLayerCacheTest, PansAcrossTheAntimeridianKeepThePicture) {
  map_.setCamera(MapCamera(0.995, 0.5, 6));
  EXPECT_EQ(baseDiffers(), 0);
  EXPECT_EQ(markersDiffer(), 0);
  const int64_t before = scene().land.paintedPixels();
  // East past x = 1: the camera wraps to the start of the world, the picture goes on.
  for (int i = 0; i < 12; ++i)
    panBy(-100, 0);
  ASSERT_LT(map_.camera().x(), 0.5);
  EXPECT_EQ(baseDiffers(), 0);
  EXPECT_EQ(markersDiffer(), 0);
  EXPECT_LT(scene().land.paintedPixels() - before, int64_t{3} * kWidth * kHeight);
  // At the lowest zoom the view holds more than one world, each copy with its dots.
  map_.setCamera(MapCamera(0.02, 0.5, 0.7));
  for (int i = 0; i < 6; ++i) {
    panBy(60, 0);
    EXPECT_EQ(baseDiffers(), 0) << i;
    EXPECT_EQ(markersDiffer(), 0) << i;
  }
}

TEST_F(MapLayerCacheTest, ThumbnailsThatComeAndGoLeaveNoDotsBehind) {
  map_.setCamera(MapCamera(0.5, 0.5, 2));
  ASSERT_FALSE(scene().thumbMarkers.empty());
  EXPECT_EQ(markersDiffer(), 0);
  int changes = 0;
  auto thumbs = scene().thumbMarkers;
  for (int i = 0; i < 30; ++i) {
    panBy(-23, 11 - (i % 3) * 11);
    EXPECT_EQ(markersDiffer(), 0) << i;
    const auto& now = scene().thumbMarkers;
    const bool same = std::equal(thumbs.begin(), thumbs.end(), now.begin(), now.end(),
                                 [](const MapMarker& a, const MapMarker& b) { return a.index == b.index; });
    if (!same) ++changes;
    thumbs = now;
  }
  // The pans did change which clusters show as thumbnails.
  EXPECT_GT(changes, 3);
}

TEST_F(MapLayerCacheTest, OnTwoDevicePixelsAPixelThePicturesAreSharpAndInPlace) {
  map_.setCamera(MapCamera((12.5 + 180) / 360, mercatorY(41.9), 5.6));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(baseDiffers(2), 0) << i;
    EXPECT_EQ(markersDiffer(2), 0) << i;
    panBy(-120, 35);
  }
  // The picture is in device pixels: the view, the first pan north and what was painted ahead of it.
  EXPECT_EQ(scene().land.pictureSize().height(), 2 * (kHeight + 35 + MapLayerCache::kAheadPixels));
}

TEST_F(MapLayerCacheTest, AnotherPaletteOrFractionalPansStayClose) {
  map_.setCamera(MapCamera((2.35 + 180) / 360, mercatorY(48.85), 7.2));
  EXPECT_EQ(baseDiffers(), 0);
  Theme::instance().setDark(true);
  base_.update();
  EXPECT_EQ(baseDiffers(), 0);
  EXPECT_EQ(markersDiffer(), 0);
  // Pans by parts of a pixel place the picture to the nearest pixel: only edges move, and by half a pixel.
  for (int i = 0; i < 8; ++i) {
    panBy(-7.3, 3.6);
    EXPECT_LT(baseDiffers(), 2.0) << i;
    EXPECT_LT(markersDiffer(), 0.5) << i;
  }
}

}  // namespace
}  // namespace ombrel
