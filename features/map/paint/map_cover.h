#pragma once

// The map as a small picture: the land of the world outline's coarsest detail and the busiest clusters as
// dots, for a tile of any size (the library's "Map" tile).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>
#include <memory>
#include <vector>

#include "core/container/provider_container.h"
#include "features/map/clusters/cluster_index.h"
#include "features/map/outline/world_outline.h"
#include "features/map/rules/map_repaint.h"

namespace ombrel {

class MapClustersFeed;

inline constexpr size_t kMapCoverDots = 64;
inline constexpr double kMapCoverZoom = 2;

// The land rings of the first detail on the unit square, one even-odd path; empty without details.
QPainterPath mapLandPath(const WorldOutline& outline);

// The land of an outline, made once while that outline lives: a screen opened again in the session takes
// the path its last opening made. GUI thread only.
std::shared_ptr<const QPainterPath> sharedMapLand(const std::shared_ptr<const WorldOutline>& outline);

struct MapCoverInputs {
  std::shared_ptr<const QPainterPath> land;
  std::shared_ptr<const std::vector<MapDot>> dots;
  MapColors colors;
};

// Another land or dots object, or another palette.
inline bool mapCoverNeedsRepaint(const MapCoverInputs& before, const MapCoverInputs& now) {
  return before.land != now.land || before.dots != now.dots || !(before.colors == now.colors);
}

// Sea, then the land with the unit square across the width and the map's height 0.42 at the middle, then
// each dot as a circle of radius 3.
void paintMapCover(QPainter& painter, double width, double height, const MapCoverInputs& inputs);

// What the picture shows, following the outline and the clusters while it lives.
class MapCoverSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasLand READ hasLand NOTIFY changed)

 public:
  // Without a container (screen tests) it shows what it is given.
  explicit MapCoverSource(ProviderContainer* container, QObject* parent = nullptr);
  ~MapCoverSource() override;

  bool hasLand() const { return land_ != nullptr; }
  const std::shared_ptr<const QPainterPath>& land() const { return land_; }
  const std::shared_ptr<const std::vector<MapDot>>& dots() const { return dots_; }
  void setOutline(const std::shared_ptr<const WorldOutline>& outline);
  void setClusters(const std::shared_ptr<const ClusterIndex>& index);

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<const WorldOutline> outline_;
  std::shared_ptr<const QPainterPath> land_;
  std::shared_ptr<const std::vector<MapDot>> dots_;
  Subscription outlineWatch_;
  std::unique_ptr<MapClustersFeed> clusters_;
};

// Draws a source in the palette of the app's scheme, in a layer of its own. The last picture drawn is
// kept: a tile made again for the same land, dots, palette and size copies it instead of filling the
// land's path again.
class MapCoverPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
  // The tile's corners.
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY sourceChanged)

 public:
  explicit MapCoverPainter(QQuickItem* parent = nullptr);
  QObject* source() const { return source_; }
  void setSource(QObject* source);
  void paint(QPainter* painter) override;
  // How many pictures the painters have drawn afresh, not copied from the kept one.
  static int picturesDrawn();

 Q_SIGNALS:
  void sourceChanged();

 protected:
  // The picture follows the tile's size.
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  void takeInputs();
  QPointer<MapCoverSource> source_;
  QMetaObject::Connection connection_;
  MapCoverInputs inputs_;
  double radius_ = 0;
};

}  // namespace ombrel
