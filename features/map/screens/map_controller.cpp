/*
 * Keeps the map's camera, markers and thumbnails in step with the photo clusters, the view size
 * and the user's gestures. Input either sets the camera at once or records a flight, a fling or
 * held arrows, which tick() then advances until nothing moves and the ticker stops. Each camera
 * change goes through rebuildMarkers(), which picks the cluster level, finds the markers in view,
 * chooses thumbnails and notifies the scene. World positions count one turn of longitude as 1.
 * Markers hold indexes into level_, so both must come from the same cluster index.
 */
#include "features/map/screens/map_controller.h"

#include <QEasingCurve>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace ombrel {
namespace {

double cubicEase(double t, QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

double easeInOutCubic(double t) {
  return cubicEase(t, {0.645, 0.045}, {0.355, 1});
}
double easeOutCubic(double t) {
  return cubicEase(t, {0.215, 0.61}, {0.355, 1});
}
double easeOutFade(double t) {
  return cubicEase(t, {0, 0}, {0.58, 1});
}

// Absorbs rounding in a zoom that should be whole: 11.9999999 counts as 12, so a step in goes to
// 13 and not to 12.
constexpr double kZoomNudge = 0.000001;

}  // namespace

MapController::MapController(MapScreenDeps deps, std::optional<MapFocus> focus, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      focus_(focus),
      scene_(new MapScene(this)),
      thumbModel_(new MapThumbModel(this)) {
  if (focus_) {
    // Longitude wraps into 0 up to 1: 190 gives 370 / 360 = 1.028, kept as 0.028. The camera
    // itself waits for the first resize(), which knows the view size.
    double x = (focus_->lon + 180) / 360;
    scene_->focusX = x - std::floor(x);
    scene_->focusY = mercatorY(focus_->lat);
  }
}

MapController::~MapController() {
  scene_->texts.clear();
}

// Clusters already shown win over a later failure, so "failed" and "loading" appear only while
// there is no index.
QString MapController::load() const {
  if (!scene_->clusters) return failed_ ? QStringLiteral("failed") : QStringLiteral("loading");
  return scene_->clusters->points().empty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

int MapController::count() const {
  return scene_->clusters ? static_cast<int>(scene_->clusters->points().size()) : 0;
}

QString MapController::countText() const {
  int n = count();
  if (n == 1) return QStringLiteral("1 item");
  return QLocale().toString(n) + QStringLiteral(" items");
}

QString MapController::accessibleName() const {
  return QStringLiteral("Map of ") + QLocale().toString(count()) + QStringLiteral(" items with a location");
}

QVariantList MapController::thumbs() const {
  QVariantList list;
  for (const auto& slot : thumbs_) {
    list.append(
        QVariantMap{{QStringLiteral("fileId"), QString::fromStdString(slot.fileId)},
                    {QStringLiteral("count"), slot.count},
                    {QStringLiteral("countText"), QString::fromStdString(clusterCountText(slot.count))}});
  }
  return list;
}

// Takes a new index and ignores null. The first one fades in only when it arrives after
// markBuilt(); one handed over earlier shows at full opacity, and later ones replace it without a
// fade.
void MapController::setClusters(std::shared_ptr<const ClusterIndex> index) {
  if (!index) return;
  if (built_ && !reduceMotion_ && !scene_->clusters) {
    fade_ = 1;
    scene_->opacity = 0;
    startTicker();
  }
  scene_->clusters = std::move(index);
  // level_ points into the index just replaced. Clearing it also makes rebuildMarkers() see no
  // previous level, so new data never starts a split.
  level_ = nullptr;
  split_ = 0;
  // The camera is fitted to the photos once. Later indexes leave it where the user moved it, and a
  // page with a focus is not fitted here at all.
  if (laidOut_ && !fitted_ && !focus_) {
    fitted_ = true;
    scene_->camera = fitCamera(scene_->clusters->bounds(), scene_->size);
  }
  rebuildMarkers();
  Q_EMIT loadChanged();
}

void MapController::setClustersFailed(bool failed) {
  if (failed_ == failed) return;
  failed_ = failed;
  Q_EMIT loadChanged();
}

void MapController::setOutline(std::shared_ptr<const WorldOutline> outline) {
  scene_->outline = std::move(outline);
  notifyScene();
}

void MapController::setLabels(std::shared_ptr<const MapLabels> labels) {
  scene_->labels = labels ? std::move(labels) : MapLabels::empty();
  notifyScene();
}

void MapController::resize(double width, double height) {
  MapSize size{width, height};
  if (size.width == scene_->size.width && size.height == scene_->size.height) return;
  scene_->size = size;
  if (laidOut_) {
    scene_->camera = scene_->camera.clamped(size);
  } else {
    laidOut_ = true;
    // Only the first size places the camera: on the focus at zoom 11, else on the photos. With
    // neither, fitted_ stays false so that setClusters() can still fit when the photos come.
    if (focus_) {
      scene_->camera = MapCamera(*scene_->focusX, *scene_->focusY, 11).clamped(size);
    } else if (scene_->clusters) {
      fitted_ = true;
      scene_->camera = fitCamera(scene_->clusters->bounds(), size);
    } else {
      scene_->camera = fitCamera(std::nullopt, size);
    }
  }
  rebuildMarkers();
}

void MapController::notifyScene() {
  ++frame_;
  scene_->notify();
  Q_EMIT frameChanged();
}

void MapController::rebuildMarkers() {
  const MapSize size = scene_->size;
  if (!scene_->clusters || size.width <= 0 || size.height <= 0) {
    notifyScene();
    return;
  }
  const MapCamera camera = scene_->camera;
  const ClusterLevel& level = scene_->clusters->levelFor(camera.zoom());
  // A split runs only when zooming in, when the previous level is among the coarser ones of the
  // new level: split_ starts at 1 with each marker at its ancestor and falls to 0. Zooming out
  // swaps the markers at once.
  if (&level != level_) {
    const ClusterLevel* previous = level_;
    level_ = &level;
    splitFrom_ = nullptr;
    split_ = 0;
    if (previous && !reduceMotion_) {
      for (const ClusterLevel* up = level.coarser; up; up = up->coarser) {
        if (up == previous) {
          splitFrom_ = previous;
          split_ = 1;
          startTicker();
          break;
        }
      }
    }
  }
  const double s = camera.scale();
  const double hw = (size.width / 2 + 80) / s, hh = (size.height / 2 + 80) / s;
  std::vector<MapMarker> markers;
  // The world repeats sideways, so each copy g in view is queried in its own 0 to 1 range. With x
  // = 0.02 and hw = 0.1, g runs from -1 to 0; copy -1 asks for 0.92 to 1.12, and a cluster at 0.95
  // is placed at -0.05.
  for (double g = std::floor(camera.x() - hw); g <= std::floor(camera.x() + hw); ++g) {
    level.query(camera.x() - hw - g, camera.x() + hw - g, camera.y() - hh, camera.y() + hh, [&](int32_t i) {
      auto at = static_cast<size_t>(i);
      MapMarker marker{i, level.xs[at] + g, level.ys[at], level.counts[at], level.firsts[at], 0, 0, false};
      if (split_ > 0 && splitFrom_) {
        const ClusterLevel* up = &level;
        int32_t ancestor = i;
        while (up != splitFrom_ && up->coarser) {
          ancestor = up->parents[static_cast<size_t>(ancestor)];
          up = up->coarser;
        }
        double d = up->xs[static_cast<size_t>(ancestor)] - level.xs[at];
        // Takes the short way round the world: an ancestor at 0.98 and a cluster at 0.01 differ by
        // 0.97, which becomes -0.03.
        marker.dx = d - std::floor(d + 0.5);
        marker.dy = up->ys[static_cast<size_t>(ancestor)] - level.ys[at];
      }
      markers.push_back(marker);
    });
  }
  std::stable_sort(markers.begin(), markers.end(),
                   [](const MapMarker& a, const MapMarker& b) { return a.count < b.count; });
  std::vector<size_t> chosen;
  // Walks from the largest count down, so the first count under 10 ends the search. Copies more
  // than half a world from the centre are passed over, which keeps one cluster from taking several
  // of the 24 places.
  for (size_t k = markers.size(); k-- > 0 && chosen.size() < 24;) {
    if (markers[k].count < 10) break;
    if (std::fabs(markers[k].x - camera.x()) > 0.5) continue;
    markers[k].hasThumb = true;
    chosen.push_back(k);
  }
  std::vector<MapMarker> thumbMarkers;
  // Back to smallest first, the order that thumbs_ and thumbAt() share.
  for (auto k = chosen.rbegin(); k != chosen.rend(); ++k)
    thumbMarkers.push_back(markers[*k]);
  scene_->markers = std::move(markers);
  scene_->thumbMarkers = thumbMarkers;
  scene_->spread = easeInOutCubic(1 - split_);
  notifyScene();
  std::vector<MapThumbSlot> wanted;
  for (const auto& marker : thumbMarkers) {
    wanted.push_back(
        {std::string(scene_->clusters->points().id(static_cast<size_t>(marker.first))), marker.count});
  }
  // Compared by file and count only, so a pan that moves the same thumbnails emits no
  // thumbsChanged(); their places come from thumbAt().
  if (wanted != thumbs_) {
    thumbs_ = std::move(wanted);
    thumbModel_->setSlots(thumbs_);
    Q_EMIT thumbsChanged();
  }
}

void MapController::setCamera(const MapCamera& camera) {
  scene_->camera = camera;
  rebuildMarkers();
}

void MapController::stopMotion() {
  fly_.reset();
  velocity_ = {};
}

// Clears a fling first, since tick() would add it to the flight. With reduced motion the camera
// jumps, clamped here; otherwise tick() clamps each step.
void MapController::flyTo(double seconds, double x, double y, double zoom) {
  velocity_ = {};
  double near = nearestWorldCopy(x, scene_->camera.x());
  if (reduceMotion_) {
    fly_.reset();
    setCamera(MapCamera(near, y, zoom).clamped(scene_->size));
    return;
  }
  fly_ = Flight{scene_->camera, near, y, zoom, seconds, 0};
  startTicker();
}

// Steps to the next whole zoom: from 12.3, in gives 13 and out gives 12. During a flight it counts
// from the target, so two quick presses from 12 reach 14.
void MapController::zoomStep(int direction) {
  double z = fly_ ? fly_->zoom : scene_->camera.zoom();
  double zoom = direction > 0 ? std::floor(z + kZoomNudge) + 1 : std::ceil(z - kZoomNudge) - 1;
  zoom = std::clamp(zoom, minZoomFor(scene_->size), 16.0);
  double x = fly_ ? fly_->x : scene_->camera.x();
  double y = fly_ ? fly_->y : scene_->camera.y();
  flyTo(0.2, x, y, zoom);
}

void MapController::resetView() {
  auto target = fitCamera(scene_->clusters ? scene_->clusters->bounds() : std::nullopt, scene_->size);
  flyTo(0.36, target.x(), target.y(), target.zoom());
}

void MapController::retry() {
  if (deps_.retry) deps_.retry();
  Q_EMIT retryRequested();
}

// A running ticker keeps lastTick_: elapsed counts from its start, so a reset to 0 after 3 seconds
// would make the next frame 3 seconds long.
void MapController::startTicker() {
  if (ticking_) return;
  lastTick_ = 0;
  setTicking(true);
}

void MapController::setTicking(bool ticking) {
  if (ticking_ == ticking) return;
  ticking_ = ticking;
  Q_EMIT tickingChanged();
}

void MapController::tick(double elapsed) {
  if (!ticking_) return;
  const double dt = std::max(0.0, elapsed - lastTick_);
  lastTick_ = elapsed;
  MapCamera camera = scene_->camera;
  const MapSize size = scene_->size;
  bool moved = false;
  if (fly_) {
    fly_->elapsed += dt;
    double p = fly_->seconds > 0 ? std::min(1.0, fly_->elapsed / fly_->seconds) : 1;
    double k = easeOutCubic(p);
    const MapCamera& from = fly_->from;
    camera = MapCamera(from.x() + (fly_->x - from.x()) * k, from.y() + (fly_->y - from.y()) * k,
                       from.zoom() + (fly_->zoom - from.zoom()) * k)
                 .clamped(size);
    if (p >= 1) fly_.reset();
    moved = true;
  }
  if (velocity_.x != 0 || velocity_.y != 0) {
    camera = camera.panBy({velocity_.x * dt, velocity_.y * dt}, size);
    // Decay depends on time and not on frame count: a fling of 4000 pixels a second falls below 20
    // after about 1.3 seconds.
    double decay = std::exp(-4 * dt);
    velocity_ = {velocity_.x * decay, velocity_.y * decay};
    if (std::hypot(velocity_.x, velocity_.y) < 20) velocity_ = {};
    moved = true;
  }
  if (keyPanning_) {
    MapOffset dir = keyPanDirection();
    if (dir.x == 0 && dir.y == 0) {
      keyPanning_ = false;
    } else {
      camera = camera.panBy({dir.x * (-700 * dt), dir.y * (-700 * dt)}, size);
      moved = true;
    }
  }
  bool transition = false;
  if (split_ > 0) {
    split_ = std::max(0.0, split_ - dt / 0.2);
    transition = true;
  }
  bool faded = false;
  if (fade_ > 0) {
    fade_ = std::max(0.0, fade_ - dt / 0.18);
    scene_->opacity = easeOutFade(1 - fade_);
    faded = true;
  }
  // setCamera() also brings out the new split and opacity values, so the lesser updates run only
  // when the camera did not move.
  if (moved) {
    setCamera(camera);
  } else if (transition) {
    rebuildMarkers();
  } else if (faded) {
    notifyScene();
  }
  // Checked after the rebuild, which may have just set split_ to 1; testing earlier would stop the
  // ticker before that split ran.
  if (!fly_ && velocity_.x == 0 && velocity_.y == 0 && !keyPanning_ && split_ == 0 && fade_ == 0) {
    setTicking(false);
  }
}

MapOffset MapController::keyPanDirection() const {
  if (heldModifiers_ & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
    return {};
  double x = (heldArrows_.contains(Qt::Key_Right) ? 1 : 0) - (heldArrows_.contains(Qt::Key_Left) ? 1 : 0);
  double y = (heldArrows_.contains(Qt::Key_Down) ? 1 : 0) - (heldArrows_.contains(Qt::Key_Up) ? 1 : 0);
  return {x, y};
}

void MapController::pointerDown() {
  stopMotion();
}

void MapController::zoomAtPointer(double x, double y, double zoom) {
  stopMotion();
  MapOffset world = scene_->camera.unproject({x, y}, scene_->size);
  setCamera(zoomAround(world.x, world.y, {x, y}, scene_->size, zoom));
}

void MapController::wheel(double x, double y, double angleDeltaY) {
  zoomAtPointer(x, y, scene_->camera.zoom() + angleDeltaY / 240);
}

void MapController::pinchBy(double x, double y, double scale) {
  // Doubling adds one zoom level and halving takes one. The factor is relative to the current
  // zoom, unlike in scaleUpdate(), where it counts from scaleStart().
  if (scale > 0) zoomAtPointer(x, y, scene_->camera.zoom() + std::log2(scale));
}

void MapController::scaleStart(double x, double y) {
  stopMotion();
  scaleAnchor_ = scene_->camera.unproject({x, y}, scene_->size);
  scaleZoom_ = scene_->camera.zoom();
  pinched_ = false;
}

void MapController::scaleUpdate(double scale, double x, double y) {
  // Also turns away NaN. A scale of 1 is a plain drag: log2 gives 0, so only the anchor's place on
  // screen changes.
  if (!(scale > 0)) return;
  if (scale != 1) pinched_ = true;
  setCamera(zoomAround(scaleAnchor_.x, scaleAnchor_.y, {x, y}, scene_->size, scaleZoom_ + std::log2(scale)));
}

void MapController::scaleEnd(double vx, double vy) {
  if (pinched_) return;
  double speed = std::hypot(vx, vy);
  if (speed < 80) return;
  // Both parts shrink by one factor to keep the direction: (6000, 8000) has speed 10000 and
  // becomes (2400, 3200).
  if (speed > 4000) {
    vx *= 4000 / speed;
    vy *= 4000 / speed;
  }
  velocity_ = {vx, vy};
  startTicker();
}

void MapController::hover(double x, double y) {
  bool over = markerAt(x, y) != nullptr;
  if (over == hovering_) return;
  hovering_ = over;
  Q_EMIT hoveringChanged();
}

// Searches from the largest count down, so where markers overlap the larger one wins. The pointer
// goes into scene_->markers and is valid only until the next rebuildMarkers().
const MapMarker* MapController::markerAt(double x, double y) const {
  const auto& markers = scene_->markers;
  for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
    MapOffset p = scene_->markerPosition(*it);
    double reach = it->hasThumb ? 26 : std::max(18.0, clusterDotRadius(it->count));
    double dx = p.x - x, dy = p.y - y;
    if (dx * dx + dy * dy <= reach * reach) return &*it;
  }
  return nullptr;
}

void MapController::tapUp(double x, double y) {
  const MapMarker* hit = markerAt(x, y);
  if (!hit || !scene_->clusters || !level_) return;
  MapMarker marker = *hit;
  const ClusterLevel* at = level_;
  int32_t cluster = marker.index;
  std::optional<double> target;
  // Follows the cluster down through levels where it has a single child. If it is still whole at
  // zoom 7 and has three children below, the target is 8. No target means it stays whole or parts
  // only from zoom 16 on.
  while (at->finer) {
    int32_t from = at->childStarts[static_cast<size_t>(cluster)];
    int32_t to = at->childStarts[static_cast<size_t>(cluster) + 1];
    if (to - from >= 2) {
      if (at->zoom < 16) target = at->zoom + 1;
      break;
    }
    cluster = at->children[static_cast<size_t>(from)];
    at = at->finer;
  }
  if (marker.count <= 8 || !target) {
    openCluster(marker);
    return;
  }
  flyTo(0.36, level_->xs[static_cast<size_t>(marker.index)], level_->ys[static_cast<size_t>(marker.index)],
        *target);
}

// marker.index counts within level_, so the marker must come from the level now shown.
void MapController::openCluster(const MapMarker& marker) {
  const ClusterIndex& index = *scene_->clusters;
  std::vector<std::string> ids;
  for (int32_t point : index.pointsOf(*level_, marker.index)) {
    ids.emplace_back(index.points().id(static_cast<size_t>(point)));
  }
  if (ids.size() == 1) {
    if (deps_.openViewer) deps_.openViewer(ids);
    return;
  }
  std::optional<std::string> place;
  if (deps_.placeLabelAt) {
    auto first = static_cast<size_t>(marker.first);
    place = deps_.placeLabelAt(index.points().lats[first], index.points().lons[first]);
  }
  const std::string title = place ? *place : std::string("Photos here");
  if (deps_.openGrid) {
    deps_.openGrid(ids, title);
    return;
  }
  QStringList list;
  for (const auto& id : ids)
    list.append(QString::fromStdString(id));
  Q_EMIT openGridRequested(list, QString::fromStdString(title));
}

bool MapController::key(int key, const QString& text, int modifiers, bool pressed, bool autoRepeat) {
  heldModifiers_ = modifiers;
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  // Held arrows are tracked before the modifier checks, so releasing one while Ctrl is down still
  // removes it. Auto-repeat releases are skipped because the key is still down.
  if (arrow) {
    if (pressed) {
      heldArrows_.insert(key);
    } else if (!autoRepeat) {
      heldArrows_.remove(key);
    }
  }
  // Shift is part of typing "+" on most layouts: it keeps only the arrows from moving the map.
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) return false;
  if (arrow && (modifiers & Qt::ShiftModifier)) return false;
  if (arrow) {
    if (pressed && !autoRepeat) {
      stopMotion();
      keyPanning_ = true;
      startTicker();
    }
    return true;
  }
  if (!pressed) return false;
  const bool keypad = modifiers & Qt::KeypadModifier;
  if (text == QStringLiteral("+") || text == QStringLiteral("=") || (keypad && key == Qt::Key_Plus)) {
    zoomStep(1);
    return true;
  }
  if (text == QStringLiteral("-") || (keypad && key == Qt::Key_Minus)) {
    zoomStep(-1);
    return true;
  }
  if (text == QStringLiteral("0") || (keypad && key == Qt::Key_0)) {
    if (!autoRepeat) resetView();
    return true;
  }
  return false;
}

QPointF MapController::thumbAt(int i) const {
  const auto& markers = scene_->thumbMarkers;
  if (i < 0 || static_cast<size_t>(i) >= markers.size()) return QPointF(-1000, -1000);
  MapOffset p = scene_->markerPosition(markers[static_cast<size_t>(i)]);
  return QPointF(p.x - 32, p.y - 32);
}

}  // namespace ombrel
