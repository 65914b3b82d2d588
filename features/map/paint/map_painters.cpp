/*
 * Paints the map in two items: an opaque base of land, grid and labels, and the cluster dots with
 * the focus pin. An item that paints onto the window does so through a render node, which calls
 * paint() during rendering; otherwise QQuickPaintedItem takes over. paint() either draws straight
 * from the scene or brings one of the scene's layer pictures up to date and draws that, adding
 * labels or pin afresh on top. The text cache is shared through the scene, and its update must
 * come before text is drawn or its generation is read.
 */
#include "features/map/paint/map_painters.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "core/theme/theme.h"
#include "core/ui/window_painter.h"

namespace ombrel {
namespace {

// fromRgba keeps the alpha, which the translucent grid colour needs; QColor's constructor from a
// QRgb would drop it.
QColor mapColor(uint32_t argb) {
  return QColor::fromRgba(argb);
}

// Calls `step` with each tile in view and the place of its top-left corner in view pixels. World
// copy n spans x from n to n + 1; y does not repeat. With a view from -0.1 to 0.3, copies -1 and 0
// are tried, and a tile ending at 0.95 shows in copy -1, at -0.05.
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

void paintLand(QPainter& painter, MapScene& scene, const MapColors& colors, const MapCamera& camera,
               MapSize size) {
  const OutlineDetail* detail = scene.outline->detailFor(camera.zoom());
  if (!detail) return;
  // Tile paths are in units of which 65536 span the world: at a scale of 1024 pixels, k is 1/64.
  const double k = camera.scale() / 65536;
  painter.setPen(Qt::NoPen);
  painter.setBrush(mapColor(colors.land));
  forEachVisibleTile(*detail, camera, size, [&](const OutlineTile& tile, QPointF origin) {
    painter.save();
    painter.translate(origin);
    painter.scale(k, k);
    painter.drawPath(scene.tilePathsOf(tile).first);
    painter.restore();
  });
  QPen border(mapColor(colors.border));
  // The pen is scaled along with the path, so its width is divided by k to come out at 0.8 view
  // pixels: at k = 1/64 it is 51.2 units.
  border.setWidthF(0.8 / k);
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  // A second pass, after all the fills, so that the land of a neighbouring tile cannot cover a
  // border.
  forEachVisibleTile(*detail, camera, size, [&](const OutlineTile& tile, QPointF origin) {
    if (tile.lineEnds.empty()) return;
    painter.save();
    painter.translate(origin);
    painter.scale(k, k);
    painter.drawPath(scene.tilePathsOf(tile).second);
    painter.restore();
  });
}

void paintGrid(QPainter& painter, const MapColors& colors, const MapCamera& camera, MapSize size) {
  const double s = camera.scale(), w = size.width, h = size.height;
  const double left = camera.x() - w / (2 * s), right = camera.x() + w / (2 * s);
  const double top = camera.y() - h / (2 * s), bottom = camera.y() + h / (2 * s);
  const double step = mapGridStep(camera.zoom());
  QPen pen(mapColor(colors.grid));
  pen.setWidthF(1);
  painter.setPen(pen);
  // Counts lines in multiples of the step, rounded outward. With a step of 30, a left edge at x =
  // 0.25 is longitude -90, so i starts at -3, and the next line maps -90 back to 0.25. Past 180
  // degrees the count simply goes on into the next world copy.
  for (double i = std::floor((left * 360 - 180) / step); i <= std::ceil((right * 360 - 180) / step); ++i) {
    double sx = ((i * step + 180) / 360 - camera.x()) * s + w / 2;
    painter.drawLine(QPointF(sx, 0), QPointF(sx, h));
  }
  // Starts from the bottom edge, because latitude falls as y grows.
  for (double j = std::floor(latitudeAtY(bottom) / step); j <= std::ceil(latitudeAtY(top) / step); ++j) {
    double lat = j * step;
    // The outward rounding can reach a pole, where the Mercator y runs off to infinity.
    if (std::fabs(lat) > kMaxMercatorLatitude) continue;
    double sy = (mercatorY(lat) - camera.y()) * s + h / 2;
    painter.drawLine(QPointF(0, sy), QPointF(w, sy));
  }
}

// Centres each text on its label's point; drawStaticText takes the top-left corner. The caller
// must have updated scene.texts.
void paintLabels(QPainter& painter, MapScene& scene, const MapColors& colors) {
  if (!scene.labels) return;
  // The painter's font is the one the texts were laid out with: drawing with another lays them out again,
  // in that font.
  painter.setFont(scene.texts.font());
  painter.setPen(mapColor(colors.label));
  forEachVisibleLabel(*scene.labels, scene.camera, scene.size, [&](size_t i, MapOffset at) {
    const QStaticText& text = scene.texts.labelText(scene.labels->names[i]);
    QSizeF size = text.size();
    painter.drawStaticText(QPointF(at.x - size.width() / 2, at.y - size.height() / 2), text);
  });
}

// One dot: a filled circle with its ring and, for two photos or more, the count. The ring, 2 pixels wide
// across the dot's edge, is a disc under a smaller one: two fills are several times cheaper than a fill and
// a stroke. With a stamp both discs are made at once.
void paintDot(QPainter& painter, MapTextCache& texts, const MapColors& colors, MapOffset p, int32_t count,
              MapDotStamp* stamp) {
  const double radius = clusterDotRadius(count);
  const QPointF centre(p.x, p.y);
  // A stamp that returns false has drawn nothing, so the ellipses below do not double the dot. For
  // a radius of 10 the discs have radii 11 and 9.
  if (!stamp || !stamp->draw(painter, centre, radius + 1, radius - 1, colors.markerEdge, colors.marker)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(mapColor(colors.markerEdge));
    painter.drawEllipse(centre, radius + 1, radius + 1);
    painter.setBrush(mapColor(colors.marker));
    painter.drawEllipse(centre, radius - 1, radius - 1);
  }
  // The count is drawn in the painter's font, which callers set to countFont() beforehand; another
  // font would make the text be laid out again.
  if (count >= 2) {
    const QStaticText& text = texts.countText(count);
    painter.setPen(mapColor(colors.onMarker));
    QSizeF size = text.size();
    painter.drawStaticText(QPointF(p.x - size.width() / 2, p.y - size.height() / 2), text);
  }
}

QPen ringPen(const MapColors& colors) {
  QPen ring(mapColor(colors.markerEdge));
  ring.setWidthF(2);
  return ring;
}

// Draws nothing unless both coordinates are set. Unlike the dots in the picture, which appear in
// each world copy in view, the pin is drawn once, in the copy chosen from the camera's x.
void paintFocusPin(QPainter& painter, const MapScene& scene, const MapColors& colors) {
  if (!scene.focusX || !scene.focusY) return;
  double fx = nearestWorldCopy(*scene.focusX, scene.camera.x());
  MapOffset p = scene.camera.project(fx, *scene.focusY, scene.size);
  painter.setPen(ringPen(colors));
  painter.setBrush(mapColor(colors.focus));
  // The stroke straddles the circle, so the ring runs from radius 8 to 10.
  painter.drawEllipse(QPointF(p.x, p.y), 9, 9);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mapColor(colors.markerEdge));
  painter.drawEllipse(QPointF(p.x, p.y), 3, 3);
}

// The scale from view to device pixels of a painter that only scales, else none.
std::optional<double> pixelRatioOf(const QPainter& painter) {
  const QTransform t = painter.deviceTransform();
  // Moving the origin is allowed too, as a translation ranks below TxScale. Rotation, shear,
  // mirroring and uneven scales give none, and the callers then paint without a picture.
  if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m11() != t.m22()) return std::nullopt;
  return t.m11();
}

// The largest dot reaches this far from its cluster (a count near 2^31), ring and edge included.
constexpr double kDotReach = 46;

}  // namespace

// Calls the item's paint() with the window's painter as the renderer reaches the item.
class MapWindowPaintNode : public QSGRenderNode {
 public:
  explicit MapWindowPaintNode(MapPainterItem* item) : item_(item) {}

  // Called from updatePaintNode, so `changed_` tells the next render that the item itself asked
  // for it.
  void sync(QSizeF size, bool opaque) {
    rect_ = QRectF(QPointF(0, 0), size);
    opaque_ = opaque;
    changed_ = true;
    markDirty(QSGNode::DirtyMaterial);
  }
  // OpaqueRendering promises that the whole rect is filled. MapBasePainter keeps that promise by
  // filling what its scene does not cover.
  RenderingFlags flags() const override {
    return opaque_ ? RenderingFlags(BoundedRectRendering | OpaqueRendering)
                   : RenderingFlags(BoundedRectRendering);
  }
  QRectF rect() const override { return rect_; }

  void render(const RenderState* state) override {
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    QPainter* painter = beginWindowPaint(*this, window, state, rect_);
    // `changed_` is left alone here, so a change that could not be drawn still counts as one at
    // the next render.
    if (!painter) return;
    const QPainter::RenderHints hints =
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    const qreal opacity = inheritedOpacity();
    // A render with no sync since the last one is a repeat; takeFirstPaint reads this during
    // paint(), and it is reset afterwards.
    item_->repeat_ = !changed_;
    changed_ = false;
    if (opacity >= 1) {
      painter->setRenderHints(hints);
      item_->ontoWindow_ = true;
      item_->paint(painter);
      item_->ontoWindow_ = false;
    } else if (opacity > 0) {
      // `ontoWindow_` stays false on this path, so MapMarkerPainter copies its picture instead of
      // blending it. At zero opacity neither branch paints.
      paintFadedLayer(*painter, *window, rect_, opacity, hints, [&](QPainter& area) { item_->paint(&area); });
    }
    item_->repeat_ = false;
    // Reached on each path past the null check, also when nothing was painted, so the painter's
    // state is given back.
    painter->restore();
  }

 private:
  QPointer<MapPainterItem> item_;
  QRectF rect_;
  bool opaque_ = false;
  bool changed_ = false;
};

QSGNode* MapPainterItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  if (!paintsOntoWindow(*this)) return QQuickPaintedItem::updatePaintNode(old, data);
  // The cast relies on paintsOntoWindow giving the same answer for as long as the node lives: on
  // the other path the old node is one of QQuickPaintedItem's.
  auto* node = static_cast<MapWindowPaintNode*>(old);
  if (width() <= 0 || height() <= 0) {
    // Returning null for an item without size leaves the old node to be deleted here.
    delete node;
    return nullptr;
  }
  if (!node) node = new MapWindowPaintNode(this);
  node->sync(size(), opaquePainting());
  return node;
}

MapColors mapColorsOf(const Theme& theme) {
  MapColors colors;
  colors.background = theme.surface().rgba();
  colors.land = theme.surfaceContainerHigh().rgba();
  QColor border = theme.outlineVariant();
  colors.border = border.rgba();
  // The grid is the border colour at 30% opacity. The border's own value is read before this line
  // changes the alpha.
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

// Compares old and new colours under the same scene, so the old ones must stay until the check is
// done. They are replaced even when no repaint follows.
void MapPainterItem::takeTheme() {
  MapColors now = mapColorsOf(Theme::instance());
  bool repaint = mapPainterNeedsRepaint({scene_.data(), colors_}, {scene_.data(), now});
  colors_ = now;
  if (repaint) update();
}

void MapPainterItem::setScene(QObject* scene) {
  // An object of another type becomes null and clears the scene, just as null does.
  auto* mapScene = qobject_cast<MapScene*>(scene);
  if (mapScene == scene_) return;
  // Without this the former scene's changes would go on repainting the item.
  disconnect(sceneConnection_);
  scene_ = mapScene;
  if (scene_) sceneConnection_ = connect(scene_, &MapScene::changed, this, [this] { update(); });
  Q_EMIT sceneChanged();
  update();
}

// Tells paint() whether to draw straight, without making a picture. The first paint with a sized
// scene returns true; a repeat right after it returns true once more; the next repeat finds
// `repeatedStraight_` set and `painted_` true, returns false, and the picture is made. An update
// between them also ends the straight drawing.
bool MapPainterItem::takeFirstPaint() {
  // One render onto the window that no change asked for (a grab, an item above that changed) draws straight
  // again: it is no reason to make the pictures. A layer drawn again and again keeps them.
  if (repeat_ && firstWasStraight_ && !repeatedStraight_) {
    repeatedStraight_ = true;
    return true;
  }
  // A paint without a scene, or with one of no size, does not use up the first paint.
  firstWasStraight_ = !painted_ && scene_ && scene_->size.width > 0 && scene_->size.height > 0;
  if (firstWasStraight_) painted_ = true;
  return firstWasStraight_;
}

MapBasePainter::MapBasePainter(QQuickItem* parent) : MapPainterItem(parent) {
  setOpaquePainting(true);
  // What shows before the scene has the item's size.
  setFillColor(mapColor(colors().background));
  // The base class connected takeTheme earlier, and Qt calls slots in the order of connection, so
  // colors() already has the new theme here.
  connect(&Theme::instance(), &Theme::changed, this, [this] { setFillColor(mapColor(colors().background)); });
}

void MapBasePainter::paint(QPainter* painter) {
  MapScene* scene = mapScene();
  // Onto the window nothing has filled the item before it paints: what the scene's view leaves (none yet, or
  // one not resized yet) shows the fill colour.
  if (ontoWindow() && (!scene || scene->size.width < width() || scene->size.height < height()))
    painter->fillRect(boundingRect(), fillColor());
  if (!scene) return;
  const MapColors& palette = colors();
  const std::optional<double> ratio = pixelRatioOf(*painter);
  // Asked before the ratio is checked, so that a paint under a rotated painter counts as the first
  // one too.
  const bool first = takeFirstPaint();
  if (!ratio) {
    paintMapBase(*painter, *scene, palette);
    return;
  }
  scene->texts.update(palette, Theme::instance().labelSmall());
  const MapCamera& camera = scene->camera;
  MapLayerKey key;
  key.source = scene->outline.get();
  // The address of the detail stands for its content: when a zoom picks another one, the key
  // differs. Labels are drawn over the picture, so the key needs no text generation.
  key.detail = scene->outline ? scene->outline->detailFor(camera.zoom()) : nullptr;
  key.zoom = camera.zoom();
  key.pixelRatio = *ratio;
  key.colors = palette;
  // The screen's first frame waits for no picture (a revisit's scene may hold one already).
  if (first && !scene->land.holds(key)) {
    paintMapBase(*painter, *scene, palette);
    return;
  }
  // The strip's own camera and size must be used here, not the scene's: an extension asks for
  // areas beyond the view.
  scene->land.update(camera, scene->size, key, [&](QPainter& area, const MapCamera& view, MapSize size) {
    paintMapLand(area, *scene, palette, view, size);
  });
  scene->land.drawView(*painter);
  painter->setRenderHint(QPainter::Antialiasing);
  // Labels reach past their points; the clip keeps them within the scene's view, as paintMapBase
  // does.
  painter->setClipRect(QRectF(0, 0, scene->size.width, scene->size.height), Qt::IntersectClip);
  paintLabels(*painter, *scene, palette);
}

void MapMarkerPainter::paint(QPainter* painter) {
  MapScene* scene = mapScene();
  if (!scene) return;
  const MapColors& palette = colors();
  const std::optional<double> ratio = pixelRatioOf(*painter);
  const bool first = takeFirstPaint();
  // While clusters split the dots move on every frame: nothing to keep.
  if (!ratio || !scene->clusters || scene->spread < 1) {
    paintMapMarkers(*painter, *scene, palette);
    return;
  }
  if (scene->opacity <= 0) return;
  scene->texts.update(palette, Theme::instance().labelSmall());
  const MapCamera& camera = scene->camera;
  const ClusterLevel& level = scene->clusters->levelFor(camera.zoom());
  MapLayerKey key;
  key.source = scene->clusters.get();
  key.detail = &level;
  key.zoom = camera.zoom();
  key.pixelRatio = *ratio;
  key.colors = palette;
  // The counts are part of this picture, so new texts must repaint it. Read after the update
  // above, which may change the generation.
  key.texts = scene->texts.generation();
  if (first && !scene->dots.holds(key)) {
    paintMapMarkers(*painter, *scene, palette);
    return;
  }
  // The clusters shown as thumbnails, by their world copy on the picture.
  const int64_t shift = scene->dots.holds(key) ? scene->dots.copyShift(camera) : 0;
  std::vector<MapDotThumb> thumbs;
  for (const auto& marker : scene->thumbMarkers) {
    // A marker's x may lie in any world copy, and its distance from the cluster's own x is a whole
    // number of worlds. With 2.3 against 0.3 the copy is 2; a shift of -2 makes it copy 0 on the
    // picture.
    const auto copy = std::llround(marker.x - level.xs[static_cast<size_t>(marker.index)]);
    thumbs.push_back({marker.index, copy + shift});
  }
  // Both the binary search in paintMapDots and the set difference below need this order.
  std::sort(thumbs.begin(), thumbs.end());
  const auto paintView = [&](QPainter& area, const MapCamera& view, MapSize size) {
    paintMapDots(area, *scene, palette, level, thumbs, view, size);
  };
  // Without a picture for this key there is nothing to mend: the update below paints it all with
  // the new list.
  if (scene->dots.holds(key) && thumbs != scene->dotThumbs) {
    // A cluster that became a thumbnail leaves the picture, one that stopped being one comes back.
    std::vector<MapDotThumb> changed;
    // Keeps the entries found in just one list: {1, 4} against {4, 7} gives {1, 7}, so a thumbnail
    // that stayed costs nothing.
    std::set_symmetric_difference(thumbs.begin(), thumbs.end(), scene->dotThumbs.begin(),
                                  scene->dotThumbs.end(), std::back_inserter(changed));
    for (const MapDotThumb& thumb : changed) {
      const auto at = static_cast<size_t>(thumb.index);
      // The dot's outer disc ends at radius + 1; 3 leaves room for its soft edge. The repaint uses
      // the new list, so it drops or restores the dot and redraws its neighbours.
      scene->dots.repaintAround(level.xs[at] + static_cast<double>(thumb.copy), level.ys[at],
                                clusterDotRadius(level.counts[at]) + 3, paintView);
    }
  }
  // Records what the picture leaves out once the update is done, for the next frame to compare
  // with.
  scene->dotThumbs = thumbs;
  scene->dots.update(camera, scene->size, key, paintView);
  // In the item's cleared pixels the picture is copied; onto the window it is blended over the land.
  scene->dots.drawView(*painter, !ontoWindow());
  painter->setRenderHint(QPainter::Antialiasing);
  // The pin is not in the picture, so moving the focus repaints no dots.
  paintFocusPin(*painter, *scene, palette);
}

void paintMapLand(QPainter& painter, MapScene& scene, const MapColors& colors, const MapCamera& camera,
                  MapSize size) {
  painter.setRenderHint(QPainter::Antialiasing);
  // Covers the whole area, as the opaque picture requires: paintArea does not clear it first, and
  // its memory may hold old pixels.
  painter.fillRect(QRectF(0, 0, size.width, size.height), mapColor(colors.background));
  if (scene.outline) paintLand(painter, scene, colors, camera, size);
  paintGrid(painter, colors, camera, size);
}

void paintMapDots(QPainter& painter, MapScene& scene, const MapColors& colors, const ClusterLevel& level,
                  const std::vector<MapDotThumb>& thumbs, const MapCamera& camera, MapSize size) {
  const double s = camera.scale();
  // Widened by the largest dot's reach, so that a dot centred outside the area still draws the
  // part that falls inside. Without it dots would be cut off where two strips meet.
  const double hw = (size.width / 2 + kDotReach) / s, hh = (size.height / 2 + kDotReach) / s;
  struct Dot {
    int32_t count;
    double x, y;
  };
  std::vector<Dot> dots;
  for (double g = std::floor(camera.x() - hw); g <= std::floor(camera.x() + hw); ++g) {
    const auto copy = static_cast<int64_t>(g);
    // The level stores each cluster once, so the range is moved back by g. For a camera at x = 1
    // and hw = 0.2, copy 0 is asked for 0.8 to 1.2 and copy 1 for -0.2 to 0.2.
    level.query(camera.x() - hw - g, camera.x() + hw - g, camera.y() - hh, camera.y() + hh, [&](int32_t i) {
      // Leaves out the dot only in the copy where its thumbnail shows.
      if (std::binary_search(thumbs.begin(), thumbs.end(), MapDotThumb{i, copy})) return;
      const auto at = static_cast<size_t>(i);
      dots.push_back({level.counts[at], level.xs[at] + g, level.ys[at]});
    });
  }
  // As the markers: larger clusters on top.
  std::stable_sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.count < b.count; });
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(scene.texts.countFont());
  // One stamp for all the dots, so its image is reused from dot to dot.
  MapDotStamp stamp;
  for (const Dot& dot : dots)
    paintDot(painter, scene.texts, colors, camera.project(dot.x, dot.y, size), dot.count, &stamp);
}

void paintMapBase(QPainter& painter, MapScene& scene, const MapColors& colors) {
  scene.texts.update(colors, Theme::instance().labelSmall());
  const QRectF view(0, 0, scene.size.width, scene.size.height);
  // Narrows a clip the painter already has instead of replacing it.
  painter.setClipRect(view, Qt::IntersectClip);
  paintMapLand(painter, scene, colors, scene.camera, scene.size);
  paintLabels(painter, scene, colors);
}

void paintMapMarkers(QPainter& painter, MapScene& scene, const MapColors& colors, MapDiscs discs) {
  if (scene.opacity <= 0) return;
  scene.texts.update(colors, Theme::instance().labelSmall());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(scene.texts.countFont());
  MapDotStamp stamp;
  for (const auto& marker : scene.markers) {
    // Clusters with a thumbnail get no dot here, as in the picture.
    if (marker.hasThumb) continue;
    paintDot(painter, scene.texts, colors, scene.markerPosition(marker), marker.count,
             discs == MapDiscs::stamped ? &stamp : nullptr);
  }
  // Comes last, to lie over the dots.
  paintFocusPin(painter, scene, colors);
}

}  // namespace ombrel
