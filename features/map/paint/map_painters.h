#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickPaintedItem>

#include "features/map/paint/map_dot_stamp.h"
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
  // True for the item's first paint of a sized scene, once: with nothing kept to move yet, that paint draws
  // the view straight into the item, and its layer's picture is made by the next paint that needs one.
  bool takeFirstPaint();
  // True while paint() draws onto the window's own pixels, over what lies below, rather than into the
  // item's cleared pixmap.
  bool ontoWindow() const { return ontoWindow_; }
  // On the software renderer the item paints onto the window as it renders, with no pixmap of its own to
  // make, fill, copy and blend: on that renderer's single thread, where the scene is not being changed.
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  friend class MapWindowPaintNode;
  void takeTheme();
  bool painted_ = false;
  bool firstWasStraight_ = false;
  bool repeatedStraight_ = false;
  bool ontoWindow_ = false;
  bool repeat_ = false;
  QPointer<MapScene> scene_;
  QMetaObject::Connection sceneConnection_;
  MapColors colors_;
};

// Sea, land, borders, the grid of degrees and the town labels.
class MapBasePainter : public MapPainterItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  // It covers all it is given with the sea: an opaque item, whose pixels are copied to the screen unblended.
  explicit MapBasePainter(QQuickItem* parent = nullptr);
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

// How the dots' discs are drawn: stamped (the screen's way, see MapDotStamp), or as QPainter's own
// antialiased ellipses.
enum class MapDiscs { stamped, ellipses };

// Draws the layers of a scene's view straight into a painter, each frame anew (what the painter items show,
// which keep their layers as pictures that a pan moves).
void paintMapBase(QPainter& painter, MapScene& scene, const MapColors& colors);
void paintMapMarkers(QPainter& painter, MapScene& scene, const MapColors& colors,
                     MapDiscs discs = MapDiscs::stamped);

// The sea, the land and the grid of degrees of the camera's view, in view pixels.
void paintMapLand(QPainter& painter, MapScene& scene, const MapColors& colors, const MapCamera& camera,
                  MapSize size);
// The dots of the level's clusters in the camera's view, but for those shown as thumbnails.
void paintMapDots(QPainter& painter, MapScene& scene, const MapColors& colors, const ClusterLevel& level,
                  const std::vector<MapDotThumb>& thumbs, const MapCamera& camera, MapSize size);

}  // namespace ombrel
