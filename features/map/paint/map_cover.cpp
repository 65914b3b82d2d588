/*
 * Draws the small map picture and keeps the last one for reuse. MapCoverSource turns the outline
 * and the cluster index into a land path and dots and emits changed; MapCoverPainter gathers these
 * with the theme's colours and asks for a repaint when something differs. paint then copies the
 * one picture kept for the whole process or draws it anew through paintMapCover. Painting can
 * happen on several render threads, so that picture sits behind a mutex.
 */
#include "features/map/paint/map_cover.h"

#include <QPainter>
#include <QQuickWindow>
#include <QTransform>
#include <QtMath>
#include <atomic>
#include <mutex>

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
    // The later call applies to the points first: they are scaled down, then moved to the tile's
    // corner. With x0 0.5, unit 32768 lands at 0.5 + 0.5 = 1.
    place.translate(tile.x0, tile.y0);
    place.scale(1.0 / 65536, 1.0 / 65536);
    land.addPath(place.map(outlinePath(tile.areas, tile.areaEnds, true)));
  }
  land.setFillRule(Qt::OddEvenFill);
  return land;
}

std::shared_ptr<const QPainterPath> sharedMapLand(const std::shared_ptr<const WorldOutline>& outline) {
  if (!outline) return nullptr;
  // Held weakly, so this memory does not keep the outline alive; the path stays until another
  // outline replaces it. There is one slot, so two outlines used in turn rebuild the path each
  // time.
  static std::weak_ptr<const WorldOutline> lastOutline;
  static std::shared_ptr<const QPainterPath> lastLand;
  // Owner order, not the address: a new outline at a freed one's address is another outline.
  const bool same =
      !lastOutline.expired() && !lastOutline.owner_before(outline) && !outline.owner_before(lastOutline);
  if (!same) {
    lastOutline = outline;
    lastLand = std::make_shared<const QPainterPath>(mapLandPath(*outline));
  }
  return lastLand;
}

void paintMapCover(QPainter& painter, double width, double height, const MapCoverInputs& inputs) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // The sea: the land takes the colour of the tiles around it.
  painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(inputs.colors.background));
  // Puts y 0.42 of the square at half the height: for 200 by 100, top is 50 - 84 = -34, and 0.42 *
  // 200 - 34 = 50.
  const double top = height / 2 - 0.42 * width;
  if (inputs.land) {
    // The scaling must end before the dots, or their radius of 3 would grow with the width.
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
  // The listener checks this pointer, so a call that comes after the source is gone does nothing.
  QPointer<MapCoverSource> self(this);
  outlineWatch_ = container->listen(
      worldOverviewProvider,
      [self](const AsyncValue<std::shared_ptr<const WorldOutline>>& value) {
        if (self && value.hasData()) self->setOutline(*value.value());
      },
      true);
  // clusters_ is the last member and so is destroyed first, before the dots its callback writes.
  clusters_ = std::make_unique<MapClustersFeed>(
      *container, false, [this](const MapClustersFeed::Index& index) { setClusters(index); }, [] {});
}

// Defined here because the header only declares MapClustersFeed, and the unique_ptr needs the full
// type to delete it.
MapCoverSource::~MapCoverSource() = default;

// A null outline is accepted: the land becomes null too, and hasLand turns false.
void MapCoverSource::setOutline(const std::shared_ptr<const WorldOutline>& outline) {
  if (outline == outline_) return;
  outline_ = outline;
  land_ = sharedMapLand(outline);
  Q_EMIT changed();
}

// A null index counts as no dots. The first call stores a list even when it is empty, so it does
// emit changed.
void MapCoverSource::setClusters(const std::shared_ptr<const ClusterIndex>& index) {
  auto dots = index ? largestClusters(index->levelFor(kMapCoverZoom), kMapCoverDots) : std::vector<MapDot>{};
  // An index of other photos with the same busiest places draws the same picture.
  if (dots_ && *dots_ == dots) return;
  // A new list each time, never an edit in place: mapCoverNeedsRepaint compares the pointers, and
  // painters may still hold the old list.
  dots_ = std::make_shared<const std::vector<MapDot>>(std::move(dots));
  Q_EMIT changed();
}

MapCoverPainter::MapCoverPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  inputs_.colors = mapColorsOf(Theme::instance());
  connect(&Theme::instance(), &Theme::changed, this, &MapCoverPainter::takeInputs);
  // A new radius also arrives by this signal. It is not among the inputs takeInputs compares, so
  // the update is asked for directly.
  connect(this, &MapCoverPainter::sourceChanged, this, [this] { update(); });
}

// Null, or an object of another type, leaves the painter without a source.
void MapCoverPainter::setSource(QObject* source) {
  auto* cover = qobject_cast<MapCoverSource*>(source);
  if (cover == source_) return;
  // Without this the former source would go on triggering takeInputs.
  disconnect(connection_);
  source_ = cover;
  if (cover) connection_ = connect(cover, &MapCoverSource::changed, this, &MapCoverPainter::takeInputs);
  Q_EMIT sourceChanged();
  takeInputs();
}

void MapCoverPainter::takeInputs() {
  MapCoverInputs now;
  // The pointer clears itself when the source is destroyed, and the next call then takes empty
  // land and dots.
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
  // A tile that only moves keeps its picture.
  if (now.size() != before.size()) update();
}

namespace {

// What the kept picture shows: the same land object, equal dots, palette, corners and pixel size.
struct CoverPictureKey {
  // Owning the land keeps its address from being reused, so equal pointers do mean the same path.
  std::shared_ptr<const QPainterPath> land;
  std::vector<MapDot> dots;
  MapColors colors;
  QSizeF size;
  double radius = 0;
  qreal ratio = 1;
  bool operator==(const CoverPictureKey&) const = default;
};

// Windows render on threads of their own: each paint holds the kept picture alone.
struct KeptCoverPicture {
  std::mutex mutex;
  CoverPictureKey key;
  QImage image;
};

KeptCoverPicture& keptCoverPicture() {
  static KeptCoverPicture kept;
  return kept;
}

// Atomic because picturesDrawn reads it without taking the mutex.
std::atomic<int> drawnPictures{0};

}  // namespace

int MapCoverPainter::picturesDrawn() {
  return drawnPictures;
}

void MapCoverPainter::paint(QPainter* painter) {
  // Without land nothing is painted, not even the sea.
  if (!inputs_.land) return;
  CoverPictureKey key;
  key.land = inputs_.land;
  if (inputs_.dots) key.dots = *inputs_.dots;
  key.colors = inputs_.colors;
  key.size = size();
  key.radius = radius_;
  key.ratio = window() ? window()->effectiveDevicePixelRatio() : painter->device()->devicePixelRatioF();
  auto& kept = keptCoverPicture();
  // Held until the end of paint: the drawImage below reads the kept image, which another thread
  // could otherwise replace.
  const std::lock_guard lock(kept.mutex);
  if (kept.image.isNull() || !(kept.key == key)) {
    // Rounded up so that no edge is cut: 100.5 wide at ratio 1.5 is 150.75, so 151 pixels.
    const QSize pixels(qCeil(width() * key.ratio), qCeil(height() * key.ratio));
    if (pixels.isEmpty()) return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // From here the image is drawn on in logical units, so width, height and radius are used
    // unscaled.
    image.setDevicePixelRatio(key.ratio);
    // A new QImage starts with undefined pixels, and those outside the rounded corners are not
    // painted later.
    image.fill(Qt::transparent);
    QPainter picture(&image);
    if (radius_ > 0) {
      QPainterPath box;
      box.addRoundedRect(QRectF(0, 0, width(), height()), radius_, radius_);
      picture.setRenderHint(QPainter::Antialiasing, true);
      picture.setClipPath(box);
    }
    paintMapCover(picture, width(), height(), inputs_);
    // The painter must let go of the image before it is moved.
    picture.end();
    // Key and image are replaced together, after the drawing, so the key always describes the
    // image beside it.
    kept.key = std::move(key);
    kept.image = std::move(image);
    ++drawnPictures;
  }
  painter->drawImage(QPointF(0, 0), kept.image);
}

}  // namespace ombrel
