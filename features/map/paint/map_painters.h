#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickPaintedItem>

#include "features/map/paint/map_scene.h"

namespace ombrel {

class Theme;

// The palette of the map from the app's colour scheme.
MapColors mapColorsOf(const Theme& theme);

// Both painters: they hold the scene and the palette, and repaint when either changes.
class MapPainterItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* scene READ scene WRITE setScene NOTIFY sceneChanged)

 public:
  explicit MapPainterItem(QQuickItem* parent = nullptr);
  QObject* scene() const { return scene_; }
  void setScene(QObject* scene);

 Q_SIGNALS:
  void sceneChanged();

 protected:
  MapScene* mapScene() const { return scene_; }
  const MapColors& colors() const { return colors_; }

 private:
  void takeTheme();
  QPointer<MapScene> scene_;
  QMetaObject::Connection sceneConnection_;
  MapColors colors_;
};

// Sea, land, borders, the grid of degrees and the town labels.
class MapBasePainter : public MapPainterItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  using MapPainterItem::MapPainterItem;
  void paint(QPainter* painter) override;
};

// The clusters as dots with counts, and the focus pin.
class MapMarkerPainter : public MapPainterItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  using MapPainterItem::MapPainterItem;
  void paint(QPainter* painter) override;
};

// Draws the base layer of a scene into a painter (the painter item's and the tests' own).
void paintMapBase(QPainter& painter, MapScene& scene, const MapColors& colors);
void paintMapMarkers(QPainter& painter, MapScene& scene, const MapColors& colors);

}  // namespace ombrel
