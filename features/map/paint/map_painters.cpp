#include "features/map/paint/map_painters.h"

#include <QPainter>
#include <cmath>

#include "core/theme/theme.h"

namespace ombrel {
namespace {

QColor mapColor(uint32_t argb) {
  return QColor::fromRgba(argb);
}

void forEachVisibleTile(const OutlineDetail& detail, const MapCamera& camera, MapSize size,
                        const std::function<void(const OutlineTile&, QPointF)>& step) {
  const double s = camera.scale();
  const double left = camera.x() - size.width / (2 * s), right = camera.x() + size.width / (2 * s);
  const double top = camera.y() - size.height / (2 * s), bottom = camera.y() + size.height / (2 * s);
  for (double copy = std::floor(left); copy <= std::floor(right); ++copy) {
    for (const auto& tile : detail.tiles) {
      if (tile.x1 + copy < left || tile.x0 + copy > right || tile.y1 < top || tile.y0 > bottom) continue;
      step(tile, QPointF(size.width / 2 + (tile.x0 + copy - camera.x()) * s,
                         size.height / 2 + (tile.y0 - camera.y()) * s));
    }
  }
}

void paintLand(QPainter& painter, MapScene& scene, const MapColors& colors) {
  const OutlineDetail* detail = scene.outline->detailFor(scene.camera.zoom());
  if (!detail) return;
  const double k = scene.camera.scale() / 65536;
  painter.setPen(Qt::NoPen);
  painter.setBrush(mapColor(colors.land));
  forEachVisibleTile(*detail, scene.camera, scene.size, [&](const OutlineTile& tile, QPointF origin) {
    painter.save();
    painter.translate(origin);
    painter.scale(k, k);
    painter.drawPath(scene.tilePathsOf(tile).first);
    painter.restore();
  });
  QPen border(mapColor(colors.border));
  border.setWidthF(0.8 / k);
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  forEachVisibleTile(*detail, scene.camera, scene.size, [&](const OutlineTile& tile, QPointF origin) {
    if (tile.lineEnds.empty()) return;
    painter.save();
    painter.translate(origin);
    painter.scale(k, k);
    painter.drawPath(scene.tilePathsOf(tile).second);
    painter.restore();
  });
}

void paintGrid(QPainter& painter, const MapScene& scene, const MapColors& colors) {
  const MapCamera& camera = scene.camera;
  const double s = camera.scale(), w = scene.size.width, h = scene.size.height;
  const double left = camera.x() - w / (2 * s), right = camera.x() + w / (2 * s);
  const double top = camera.y() - h / (2 * s), bottom = camera.y() + h / (2 * s);
  const double step = mapGridStep(camera.zoom());
  QPen pen(mapColor(colors.grid));
  pen.setWidthF(1);
  painter.setPen(pen);
  for (double i = std::floor((left * 360 - 180) / step); i <= std::ceil((right * 360 - 180) / step); ++i) {
    double sx = ((i * step + 180) / 360 - camera.x()) * s + w / 2;
    painter.drawLine(QPointF(sx, 0), QPointF(sx, h));
  }
  for (double j = std::floor(latitudeAtY(bottom) / step); j <= std::ceil(latitudeAtY(top) / step); ++j) {
    double lat = j * step;
    if (std::fabs(lat) > kMaxMercatorLatitude) continue;
    double sy = (mercatorY(lat) - camera.y()) * s + h / 2;
    painter.drawLine(QPointF(0, sy), QPointF(w, sy));
  }
}

void paintLabels(QPainter& painter, MapScene& scene, const MapColors& colors) {
  if (!scene.labels) return;
  painter.setPen(mapColor(colors.label));
  forEachVisibleLabel(*scene.labels, scene.camera, scene.size, [&](size_t i, MapOffset at) {
    const QStaticText& text = scene.texts.labelText(scene.labels->names[i]);
    QSizeF size = text.size();
    painter.drawStaticText(QPointF(at.x - size.width() / 2, at.y - size.height() / 2), text);
  });
}

}  // namespace

MapColors mapColorsOf(const Theme& theme) {
  MapColors colors;
  colors.background = theme.surface().rgba();
  colors.land = theme.surfaceContainerHigh().rgba();
  QColor border = theme.outlineVariant();
  colors.border = border.rgba();
  border.setAlphaF(0.3f);
  colors.grid = border.rgba();
  colors.label = theme.onSurfaceVariant().rgba();
  colors.marker = theme.primary().rgba();
  colors.onMarker = theme.onPrimary().rgba();
  colors.markerEdge = theme.surface().rgba();
  colors.focus = theme.secondary().rgba();
  return colors;
}

MapPainterItem::MapPainterItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  colors_ = mapColorsOf(Theme::instance());
  connect(&Theme::instance(), &Theme::changed, this, &MapPainterItem::takeTheme);
}

void MapPainterItem::takeTheme() {
  MapColors now = mapColorsOf(Theme::instance());
  bool repaint = mapPainterNeedsRepaint({scene_.data(), colors_}, {scene_.data(), now});
  colors_ = now;
  if (repaint) update();
}

void MapPainterItem::setScene(QObject* scene) {
  auto* mapScene = qobject_cast<MapScene*>(scene);
  if (mapScene == scene_) return;
  disconnect(sceneConnection_);
  scene_ = mapScene;
  if (scene_) sceneConnection_ = connect(scene_, &MapScene::changed, this, [this] { update(); });
  Q_EMIT sceneChanged();
  update();
}

void MapBasePainter::paint(QPainter* painter) {
  if (MapScene* scene = mapScene()) paintMapBase(*painter, *scene, colors());
}

void MapMarkerPainter::paint(QPainter* painter) {
  if (MapScene* scene = mapScene()) paintMapMarkers(*painter, *scene, colors());
}

void paintMapBase(QPainter& painter, MapScene& scene, const MapColors& colors) {
  scene.texts.update(colors, Theme::instance().labelSmall());
  const QRectF view(0, 0, scene.size.width, scene.size.height);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(view, mapColor(colors.background));
  painter.setClipRect(view);
  if (scene.outline) paintLand(painter, scene, colors);
  paintGrid(painter, scene, colors);
  paintLabels(painter, scene, colors);
}

void paintMapMarkers(QPainter& painter, MapScene& scene, const MapColors& colors) {
  if (scene.opacity <= 0) return;
  scene.texts.update(colors, Theme::instance().labelSmall());
  painter.setRenderHint(QPainter::Antialiasing);
  QPen ring(mapColor(colors.markerEdge));
  ring.setWidthF(2);
  for (const auto& marker : scene.markers) {
    if (marker.hasThumb) continue;
    MapOffset p = scene.markerPosition(marker);
    double radius = clusterDotRadius(marker.count);
    painter.setPen(ring);
    painter.setBrush(mapColor(colors.marker));
    painter.drawEllipse(QPointF(p.x, p.y), radius, radius);
    if (marker.count >= 2) {
      const QStaticText& text = scene.texts.countText(marker.count);
      painter.setPen(mapColor(colors.onMarker));
      QSizeF size = text.size();
      painter.drawStaticText(QPointF(p.x - size.width() / 2, p.y - size.height() / 2), text);
    }
  }
  if (scene.focusX && scene.focusY) {
    double fx = nearestWorldCopy(*scene.focusX, scene.camera.x());
    MapOffset p = scene.camera.project(fx, *scene.focusY, scene.size);
    painter.setPen(ring);
    painter.setBrush(mapColor(colors.focus));
    painter.drawEllipse(QPointF(p.x, p.y), 9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mapColor(colors.markerEdge));
    painter.drawEllipse(QPointF(p.x, p.y), 3, 3);
  }
}

}  // namespace ombrel
