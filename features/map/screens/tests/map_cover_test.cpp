// The library's small map picture without a window: the land path from the outline's tiles, the dots of
// the busiest clusters, the pixels it paints and when it must paint again.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>

#include "core/theme/theme.h"
#include "features/map/paint/map_cover.h"
#include "features/map/paint/map_painters.h"

namespace ombrel::map_cover_test {

// A ring given in tile units (1/65536 of the world's width) from the tile's corner.
void addRing(OutlineTile& tile, std::vector<std::pair<float, float>> points) {
  for (auto [x, y] : points) {
    tile.areas.push_back(x);
    tile.areas.push_back(y);
  }
  tile.areaEnds.push_back(static_cast<int32_t>(tile.areas.size() / 2));
}

std::shared_ptr<const WorldOutline> assetOutline() {
  static auto outline = [] {
    QFile file(QStringLiteral(GEO_ASSET_DIR "/world_outline.bin"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    return std::make_shared<const WorldOutline>(
        WorldOutline::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())));
  }();
  return outline;
}

// The unit-square point of a place (Web Mercator).
QPointF worldPoint(double lat, double lon) {
  const double phi = lat * M_PI / 180;
  return {(lon + 180) / 360, 0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)};
}

TEST(MapLandPath, TilesLandAtTheirOriginScaledToTheUnitSquareWithHolesLeftOpen) {
  WorldOutline outline;
  OutlineTile tile;
  tile.x0 = 0.25;
  tile.y0 = 0.5;
  // An island of 0.1 a side with a lake of 0.02 a side in its middle.
  const float side = 6553.6f, lake = 1310.72f, in = (side - lake) / 2;
  addRing(tile, {{0, 0}, {side, 0}, {side, side}, {0, side}});
  addRing(tile, {{in, in}, {in + lake, in}, {in + lake, in + lake}, {in, in + lake}});
  // Lines are borders, never land.
  tile.lines = {0, 0, 60000, 60000};
  tile.lineEnds = {2};
  outline.details.push_back({0, {tile}});
  // A finer detail is never drawn in the small picture.
  OutlineTile elsewhere;
  addRing(elsewhere, {{0, 0}, {60000, 0}, {60000, 60000}});
  outline.details.push_back({5, {elsewhere}});

  QPainterPath land = mapLandPath(outline);
  EXPECT_EQ(land.fillRule(), Qt::OddEvenFill);
  EXPECT_NEAR(land.boundingRect().left(), 0.25, 1e-6);
  EXPECT_NEAR(land.boundingRect().top(), 0.5, 1e-6);
  EXPECT_NEAR(land.boundingRect().width(), 0.1, 1e-6);
  EXPECT_TRUE(land.contains(QPointF(0.26, 0.51)));
  EXPECT_FALSE(land.contains(QPointF(0.30, 0.55)));  // the lake
  EXPECT_FALSE(land.contains(QPointF(0.5, 0.9)));

  EXPECT_TRUE(mapLandPath(WorldOutline{}).isEmpty());
}

TEST(MapCoverPicture, TheLandShowsAgainstTheSeaAndTheDotsOnTop) {
  MapCoverInputs inputs;
  inputs.land = std::make_shared<const QPainterPath>(mapLandPath(*assetOutline()));
  inputs.colors.background = 0xff1010a0;
  inputs.colors.land = 0xff20c020;
  inputs.colors.marker = 0xffe02020;
  const QPointF oslo = worldPoint(59.91, 10.75);
  inputs.dots = std::make_shared<const std::vector<MapDot>>(std::vector<MapDot>{{oslo.x(), oslo.y()}});
  const int w = 240, h = 150;
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintMapCover(painter, w, h, inputs);
  painter.end();
  // The map's height 0.42 sits at the tile's middle.
  auto pixel = [&](QPointF world) {
    return image.pixel(static_cast<int>(world.x() * w), static_cast<int>(world.y() * w + h / 2.0 - 0.42 * w));
  };
  EXPECT_EQ(pixel(worldPoint(0, 22)), inputs.colors.land);          // the Congo basin
  EXPECT_EQ(pixel(worldPoint(-25, 134)), inputs.colors.land);       // inner Australia
  EXPECT_EQ(pixel(worldPoint(0, -140)), inputs.colors.background);  // the Pacific
  EXPECT_EQ(pixel(oslo), inputs.colors.marker);
  // Europe's top is inside the tile, so the land of the north shows.
  EXPECT_GE(worldPoint(70, 0).y() * w + h / 2.0 - 0.42 * w, 0);
}

TEST(MapCoverPicture, PaintsAgainOnlyForOtherObjectsOrAnotherPalette) {
  auto land = std::make_shared<const QPainterPath>();
  auto dots = std::make_shared<const std::vector<MapDot>>();
  const MapCoverInputs base{land, dots, MapColors{}};
  MapColors darker;
  darker.land = 0xff000000;
  struct Case {
    const char* name;
    MapCoverInputs now;
    bool repaint;
  };
  const Case cases[] = {
      {"same objects and palette", {land, dots, MapColors{}}, false},
      {"an equal land in another object", {std::make_shared<const QPainterPath>(), dots, MapColors{}}, true},
      {"other dots", {land, std::make_shared<const std::vector<MapDot>>(), MapColors{}}, true},
      {"another palette", {land, dots, darker}, true},
      {"no land", {nullptr, dots, MapColors{}}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mapCoverNeedsRepaint(base, c.now), c.repaint) << c.name;
}

TEST(MapCoverSource, DrawsTheBusiestSixtyFourClustersAtZoomTwoAndKeepsEqualDots) {
  MapCoverSource source(nullptr);
  int changes = 0;
  QObject::connect(&source, &MapCoverSource::changed, [&] { ++changes; });
  EXPECT_FALSE(source.hasLand());
  source.setOutline(assetOutline());
  EXPECT_TRUE(source.hasLand());
  // 80 places far apart on a grid (16 across, 5 down), place k with k + 1 photos.
  auto points = std::make_shared<MapPoints>();
  for (int k = 0; k < 80; ++k)
    for (int i = 0; i <= k; ++i)
      points->add("p" + std::to_string(k) + "-" + std::to_string(i), -60 + (k / 16) * 30,
                  -170 + (k % 16) * 22);
  auto index = std::make_shared<const ClusterIndex>(ClusterIndex::build(points));
  ASSERT_EQ(index->levelFor(2).size(), 80u);
  source.setClusters(index);
  ASSERT_TRUE(source.dots());
  EXPECT_EQ(source.dots()->size(), 64u);
  const auto* first = source.dots().get();
  // The busiest place (k = 79) comes first.
  EXPECT_NEAR(source.dots()->front().x, (-170 + 15 * 22 + 180) / 360.0, 1e-3);
  EXPECT_EQ(changes, 2);
  // Clusters of the same places again: the same picture, no repaint.
  source.setClusters(std::make_shared<const ClusterIndex>(ClusterIndex::build(points)));
  EXPECT_EQ(source.dots().get(), first);
  EXPECT_EQ(changes, 2);
  source.setOutline(nullptr);
  EXPECT_FALSE(source.hasLand());
}

TEST(MapCoverSource, ASourceMadeAgainForTheSameOutlineTakesTheLandAlreadyMade) {
  MapCoverSource first(nullptr);
  first.setOutline(assetOutline());
  {
    MapCoverSource again(nullptr);
    again.setOutline(assetOutline());
    EXPECT_EQ(again.land().get(), first.land().get());
  }
  // An equal outline read again is another outline: its land is made afresh.
  auto reread = std::make_shared<const WorldOutline>(*assetOutline());
  MapCoverSource other(nullptr);
  other.setOutline(reread);
  ASSERT_TRUE(other.land());
  EXPECT_NE(other.land().get(), first.land().get());
  EXPECT_EQ(other.land()->elementCount(), first.land()->elementCount());
}

// What a painter of `size` draws for the source, painted into a transparent picture.
QImage paintedCover(MapCoverSource& source, QSizeF size, double radius = 12) {
  MapCoverPainter painter;
  painter.setSource(&source);
  painter.setProperty("radius", radius);
  painter.setSize(size);
  QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter onto(&image);
  painter.paint(&onto);
  onto.end();
  return image;
}

TEST(MapCoverPainter, AKeptPictureIsCopiedOnlyForTheSameLandDotsAndSize) {
  MapCoverSource source(nullptr);
  source.setOutline(assetOutline());
  auto points = std::make_shared<MapPoints>();
  points->add("oslo", 59.91, 10.75);
  source.setClusters(std::make_shared<const ClusterIndex>(ClusterIndex::build(points)));
  const QSizeF size(240, 150);

  // What the painter drew before it kept pictures: the tile's rounded box clipping the cover.
  const MapCoverInputs inputs{source.land(), source.dots(), mapColorsOf(Theme::instance())};
  QImage direct(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  direct.fill(Qt::transparent);
  {
    QPainter painter(&direct);
    QPainterPath box;
    box.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipPath(box);
    paintMapCover(painter, size.width(), size.height(), inputs);
  }

  const int before = MapCoverPainter::picturesDrawn();
  const QImage drawn = paintedCover(source, size);
  EXPECT_EQ(drawn, direct);
  EXPECT_EQ(MapCoverPainter::picturesDrawn(), before + 1);
  // A tile made again for the same cover copies the picture.
  EXPECT_EQ(paintedCover(source, size), direct);
  EXPECT_EQ(MapCoverPainter::picturesDrawn(), before + 1);

  struct Case {
    const char* name;
    std::function<QImage()> paint;
  };
  const Case cases[] = {
      {"another size", [&] { return paintedCover(source, QSizeF(200, 150)); }},
      {"other corners", [&] { return paintedCover(source, size, 4); }},
      {"other dots",
       [&] {
         auto elsewhere = std::make_shared<MapPoints>();
         elsewhere->add("sydney", -33.87, 151.21);
         source.setClusters(std::make_shared<const ClusterIndex>(ClusterIndex::build(elsewhere)));
         return paintedCover(source, size);
       }},
  };
  int drawnNow = MapCoverPainter::picturesDrawn();
  for (const auto& c : cases) {
    const QImage image = c.paint();
    EXPECT_EQ(MapCoverPainter::picturesDrawn(), drawnNow + 1) << c.name;
    EXPECT_NE(image, direct) << c.name;
    drawnNow = MapCoverPainter::picturesDrawn();
  }
}

}  // namespace ombrel::map_cover_test
