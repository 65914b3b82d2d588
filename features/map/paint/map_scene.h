#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPainterPath>
#include <QStaticText>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/map/clusters/cluster_index.h"
#include "features/map/labels/map_labels.h"
#include "features/map/outline/world_outline.h"
#include "features/map/paint/map_layer_cache.h"
#include "features/map/rules/map_camera.h"
#include "features/map/rules/map_repaint.h"

namespace ombrel {

// Laid-out label and count texts, made with one palette and font.
class MapTextCache {
 public:
  MapTextCache() = default;
  // Its counts point into its own texts.
  MapTextCache(const MapTextCache&) = delete;
  MapTextCache& operator=(const MapTextCache&) = delete;
  // Clears the texts when the colours or the font differ from the stored ones.
  void update(const MapColors& colors, const QFont& font);
  // Drawn with a painter whose font is font() or countFont(): another font lays the text out again.
  const QStaticText& labelText(const std::string& name);
  const QStaticText& countText(int32_t count);
  void clear();
  const QFont& font() const { return font_; }
  const QFont& countFont() const { return countFont_; }
  // Counts the clears: what was drawn with the texts of an earlier one is out of date.
  uint64_t generation() const { return generation_; }

 private:
  std::optional<MapColors> colors_;
  QFont font_;
  QFont countFont_;
  std::list<std::pair<std::string, QStaticText>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, QStaticText>>::iterator> labels_;
  // Counts of a thousand or more share their texts ("1.2k"): each text is laid out once, and a count
  // finds it by its number after the first time.
  std::unordered_map<std::string, QStaticText> countTexts_;
  std::unordered_map<int32_t, const QStaticText*> counts_;
  uint64_t generation_ = 0;
};

// A cluster shown as a thumbnail, by its index in the shown level and its world copy.
struct MapDotThumb {
  int32_t index = 0;
  int64_t copy = 0;
  auto operator<=>(const MapDotThumb&) const = default;
};

// One visible cluster on one world copy.
struct MapMarker {
  int32_t index = 0;
  double x = 0;
  double y = 0;
  int32_t count = 0;
  int32_t first = 0;
  double dx = 0;
  double dy = 0;
  bool hasThumb = false;
};

// What both painters and the thumbnails draw from; they repaint whenever it notifies.
class MapScene : public QObject {
  Q_OBJECT

 public:
  explicit MapScene(QObject* parent = nullptr) : QObject(parent) {}

  MapCamera camera{0.5, 0.5, 0};
  MapSize size;
  std::shared_ptr<const ClusterIndex> clusters;
  std::shared_ptr<const WorldOutline> outline;
  std::shared_ptr<const MapLabels> labels = MapLabels::empty();
  std::vector<MapMarker> markers;
  std::vector<MapMarker> thumbMarkers;
  double spread = 1.0;
  double opacity = 1.0;
  std::optional<double> focusX;
  std::optional<double> focusY;
  // The screen's laid-out texts: they live as long as the scene.
  MapTextCache texts;
  // The land and the dots as pictures that a pan moves, and the thumbnails the dots' picture leaves out.
  MapLayerCache land{true};
  MapLayerCache dots{false};
  std::vector<MapDotThumb> dotThumbs;

  // The tile's area and line paths, built on first use and kept for the scene's life.
  const std::pair<QPainterPath, QPainterPath>& tilePathsOf(const OutlineTile& tile);

  // The screen position of a marker, with its split offset.
  MapOffset markerPosition(const MapMarker& marker) const {
    return camera.project(marker.x + marker.dx * (1 - spread), marker.y + marker.dy * (1 - spread), size);
  }

  void notify() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  std::unordered_map<const OutlineTile*, std::pair<QPainterPath, QPainterPath>> tilePaths_;
};

// An even-odd path of the rings; closed for land, open for lines.
QPainterPath outlinePath(const std::vector<float>& points, const std::vector<int32_t>& ends, bool close);

// Degrees between grid lines: the first step at least 140 pixels apart.
double mapGridStep(double zoom);

// A dot's radius in pixels: 7 for one photo, larger with the count.
double clusterDotRadius(int32_t count);

}  // namespace ombrel
