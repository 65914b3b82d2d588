#include "features/map/paint/map_cover.h"

#include <QPainter>
#include <QTransform>

#include "core/theme/theme.h"
#include "features/map/paint/map_painters.h"
#include "features/map/paint/map_scene.h"
#include "features/map/providers/map_providers.h"
#include "features/map/screens/map_clusters_feed.h"

namespace ombrel {

QPainterPath mapLandPath(const WorldOutline& outline) {
  QPainterPath land;
  land.setFillRule(Qt::OddEvenFill);
  if (outline.details.empty()) return land;
  for (const auto& tile : outline.details.front().tiles) {
    QTransform place;
    place.translate(tile.x0, tile.y0);
    place.scale(1.0 / 65536, 1.0 / 65536);
    land.addPath(place.map(outlinePath(tile.areas, tile.areaEnds, true)));
  }
  land.setFillRule(Qt::OddEvenFill);
  return land;
}

void paintMapCover(QPainter& painter, double width, double height, const MapCoverInputs& inputs) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // The sea: the land takes the colour of the tiles around it.
  painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(inputs.colors.background));
  const double top = height / 2 - 0.42 * width;
  if (inputs.land) {
    painter.save();
    painter.translate(0, top);
    painter.scale(width, width);
    painter.setBrush(QColor::fromRgba(inputs.colors.land));
    painter.drawPath(*inputs.land);
    painter.restore();
  }
  if (inputs.dots) {
    painter.setBrush(QColor::fromRgba(inputs.colors.marker));
    for (const auto& dot : *inputs.dots)
      painter.drawEllipse(QPointF(dot.x * width, dot.y * width + top), 3, 3);
  }
}

MapCoverSource::MapCoverSource(ProviderContainer* container, QObject* parent) : QObject(parent) {
  if (!container) return;
  QPointer<MapCoverSource> self(this);
  outlineWatch_ = container->listen(
      worldOutlineProvider,
      [self](const AsyncValue<std::shared_ptr<const WorldOutline>>& value) {
        if (self && value.hasData()) self->setOutline(*value.value());
      },
      true);
  clusters_ = std::make_unique<MapClustersFeed>(
      *container, false, [this](const MapClustersFeed::Index& index) { setClusters(index); }, [] {});
}

MapCoverSource::~MapCoverSource() = default;

void MapCoverSource::setOutline(const std::shared_ptr<const WorldOutline>& outline) {
  if (outline == outline_) return;
  outline_ = outline;
  land_ = outline ? std::make_shared<const QPainterPath>(mapLandPath(*outline)) : nullptr;
  Q_EMIT changed();
}

void MapCoverSource::setClusters(const std::shared_ptr<const ClusterIndex>& index) {
  auto dots = index ? largestClusters(index->levelFor(kMapCoverZoom), kMapCoverDots) : std::vector<MapDot>{};
  // An index of other photos with the same busiest places draws the same picture.
  if (dots_ && *dots_ == dots) return;
  dots_ = std::make_shared<const std::vector<MapDot>>(std::move(dots));
  Q_EMIT changed();
}

MapCoverPainter::MapCoverPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  inputs_.colors = mapColorsOf(Theme::instance());
  connect(&Theme::instance(), &Theme::changed, this, &MapCoverPainter::takeInputs);
  connect(this, &MapCoverPainter::sourceChanged, this, [this] { update(); });
}

void MapCoverPainter::setSource(QObject* source) {
  auto* cover = qobject_cast<MapCoverSource*>(source);
  if (cover == source_) return;
  disconnect(connection_);
  source_ = cover;
  if (cover) connection_ = connect(cover, &MapCoverSource::changed, this, &MapCoverPainter::takeInputs);
  Q_EMIT sourceChanged();
  takeInputs();
}

void MapCoverPainter::takeInputs() {
  MapCoverInputs now;
  if (source_) {
    now.land = source_->land();
    now.dots = source_->dots();
  }
  now.colors = mapColorsOf(Theme::instance());
  if (!mapCoverNeedsRepaint(inputs_, now)) return;
  inputs_ = std::move(now);
  update();
}

void MapCoverPainter::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickPaintedItem::geometryChange(now, before);
  if (now.size() != before.size()) update();
}

void MapCoverPainter::paint(QPainter* painter) {
  if (!inputs_.land) return;
  if (radius_ > 0) {
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipPath(box);
  }
  paintMapCover(*painter, width(), height(), inputs_);
}

}  // namespace ombrel
