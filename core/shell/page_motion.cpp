/*
 * Supplies the views with animation values for page changes and pairs a pushed page with the tile
 * it grows out of. Tiles register under a tag; arm picks one that shows just before a push, and
 * take hands it to the new page if tag, navigator and time agree. The frame methods only repackage
 * the results of the free motion functions as maps for QML. Tiles are held through QPointer, so a
 * destroyed one reads as null.
 */
#include "core/shell/page_motion.h"

#include <QJSEngine>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

#include "core/theme/theme.h"

namespace ombrel {
namespace {

Rect rectOf(const QRectF& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

// Text that matches none of the three names counts as dismissed.
MotionStatus statusOf(const QString& text) {
  if (text == QLatin1String("forward")) return MotionStatus::forward;
  if (text == QLatin1String("reverse")) return MotionStatus::reverse;
  if (text == QLatin1String("completed")) return MotionStatus::completed;
  return MotionStatus::dismissed;
}

// Flickables and list views are the scrolled views a tile lives in.
bool isScrollView(const QQuickItem* item) {
  return item->inherits("QQuickFlickable");
}

}  // namespace

QString PageRouteState::way() const {
  switch (motion_.wayNow(false)) {
    case PageWay::axis:
      return QStringLiteral("axis");
    case PageWay::container:
      return QStringLiteral("container");
    case PageWay::through:
      return QStringLiteral("through");
  }
  return QStringLiteral("axis");
}

void PageRouteState::linkContainer() {
  motion_.linkContainer();
  Q_EMIT changed();
}

void PageRouteState::firstBuild(bool firstOnNavigator) {
  motion_.firstBuild(firstOnNavigator);
  Q_EMIT changed();
}

void PageRouteState::status(const QString& status) {
  motion_.onStatus(statusOf(status));
  Q_EMIT changed();
}

void PageRouteState::didPop(bool sourceVisibleEnough) {
  motion_.didPop(sourceVisibleEnough);
  Q_EMIT changed();
}

PageMotion& PageMotion::instance() {
  // Never deleted, so tiles that unregister while the application shuts down still find it.
  static PageMotion* motion = new PageMotion();
  return *motion;
}

PageMotion* PageMotion::create(QQmlEngine*, QJSEngine*) {
  // The engine would otherwise take ownership of the object create returns and delete the instance
  // that C++ code shares.
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

int64_t PageMotion::now() const {
  // Arming, taking and expiring all read the time here, so a clock set through setClock governs
  // the whole life of an armed tile.
  return (clock_ ? *clock_ : static_cast<const Clock&>(SystemClock::instance())).nowMs();
}

QVariantMap PageMotion::through(double t) const {
  const ThroughFrame f = throughFrame(t);
  return {{"fill", f.fill}, {"page", f.pageOpacity}, {"scale", f.scale}};
}

QVariantMap PageMotion::container(double t, bool entering, bool hasSnapshot) const {
  const ContainerFrame f = containerFrame(t, entering, hasSnapshot);
  return {{"progress", f.progress},
          {"page", f.pageOpacity},
          {"snapshot", f.snapshotOpacity},
          {"fill", f.fill},
          {"elevation", f.elevation}};
}

QVariantMap PageMotion::axisTop(double t, bool entering) const {
  // The qualifier is needed: inside the class the bare name means this method, not the free
  // function.
  const AxisFrame f = ombrel::axisTop(t, entering);
  return {{"shift", f.shift}, {"opacity", f.opacity}, {"ground", f.ground}};
}

QVariantMap PageMotion::axisBelow(double s, bool aboveEntering) const {
  const AxisFrame f = ombrel::axisBelow(s, aboveEntering);
  return {{"shift", f.shift}, {"opacity", f.opacity}, {"ground", f.ground}};
}

QVariantMap PageMotion::branch(double t) const {
  const BranchFrame f = branchFrame(t);
  return {{"fadeOut", f.fadeOut}, {"fadeIn", f.fadeIn}, {"scaleIn", f.scaleIn}};
}

double PageMotion::fade(double t) const {
  return viewerFade(t);
}

QRectF PageMotion::lerp(const QRectF& from, const QRectF& to, double t) const {
  const Rect r = lerpRect(rectOf(from), rectOf(to), t);
  return {r.x, r.y, r.width, r.height};
}

void PageMotion::registerSource(const QString& tag, QQuickItem* source) {
  if (!source || tag.isEmpty()) return;
  // Removing the tile first keeps it under one tag at a time; registering it again moves it to the
  // end of the order arm searches in.
  unregisterSource(source);
  sources_[tag].push_back(source);
}

void PageMotion::unregisterSource(QQuickItem* source) {
  for (auto it = sources_.begin(); it != sources_.end();) {
    auto& list = it->second;
    list.erase(
        std::remove_if(list.begin(), list.end(), [source](const auto& s) { return !s || s == source; }),
        list.end());
    it = list.empty() ? sources_.erase(it) : std::next(it);
  }
}

// The search starts at the parent, so a navigator passed in yields the one around it, not itself.
QQuickItem* PageMotion::navigatorOf(QQuickItem* item) {
  for (QQuickItem* at = item ? item->parentItem() : nullptr; at; at = at->parentItem()) {
    if (at->property("isNavigator").toBool()) return at;
  }
  return nullptr;
}

bool PageMotion::showsOnTop(QQuickItem* source) const {
  // Hidden branches and covered pages are not visible, and a page below the top one is not the top.
  if (!source->isVisible() || !source->window()) return false;
  // The nearest ancestor that defines isTopPage decides. A tile with no such ancestor counts as
  // being on top.
  for (QQuickItem* at = source->parentItem(); at; at = at->parentItem()) {
    const QVariant top = at->property("isTopPage");
    if (top.isValid()) return top.toBool();
  }
  return true;
}

bool PageMotion::arm(const QString& tag) {
  if (Theme::instance().reducedMotion()) return false;
  const auto found = sources_.find(tag);
  if (found == sources_.end()) return false;
  for (const auto& source : found->second) {
    if (!source || !showsOnTop(source)) continue;
    QQuickItem* navigator = navigatorOf(source);
    auto id = navigatorIds_.find(navigator);
    // A navigator gets its number the first time a tile in it is armed. Numbers start at 1, so the
    // -1 that take passes for an unknown navigator matches none.
    if (id == navigatorIds_.end()) id = navigatorIds_.emplace(navigator, ++nextId_).first;
    const int sourceId = ++nextId_;
    // Replacing the whole map leaves just the latest armed tile to be found by take.
    byId_ = {{sourceId, source}};
    armed_.arm({tag.toStdString(), sourceId, id->second, now()});
    // Nothing took it within a second: let it go.
    QTimer::singleShot(armedLifetimeMs, this, [this] { armed_.expire(now()); });
    return true;
  }
  return false;
}

QQuickItem* PageMotion::take(const QString& tag, QQuickItem* navigator) {
  const auto id = navigatorIds_.find(navigator);
  const auto armed = armed_.take(tag.toStdString(), id == navigatorIds_.end() ? -1 : id->second, now());
  if (!armed) return nullptr;
  const auto source = byId_.find(armed->source);
  return source == byId_.end() ? nullptr : source->second.data();
}

QRectF PageMotion::rectIn(QQuickItem* source, QQuickItem* item) const {
  if (!source || !item || !source->window()) return {};
  return source->mapRectToItem(item, QRectF(0, 0, source->width(), source->height()));
}

// Gives sourceVisibleEnough three rectangles in the navigator's coordinates: the tile, the
// navigator and the nearest scrolled view between them, if there is one. A list 600 high placed
// 100 down a 400 by 800 navigator gives the viewport 0, 100, 400, 600 when it is as wide as the
// navigator.
bool PageMotion::visibleEnough(QQuickItem* source, QQuickItem* navigator) const {
  if (!source || !navigator || !source->isVisible()) return false;
  std::optional<Rect> viewport;
  for (QQuickItem* at = source->parentItem(); at && at != navigator; at = at->parentItem()) {
    if (isScrollView(at)) {
      viewport = rectOf(at->mapRectToItem(navigator, QRectF(0, 0, at->width(), at->height())));
      break;
    }
  }
  return sourceVisibleEnough(rectOf(rectIn(source, navigator)),
                             Rect{0, 0, navigator->width(), navigator->height()}, viewport);
}

}  // namespace ombrel
