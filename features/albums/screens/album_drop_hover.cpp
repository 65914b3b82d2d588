/*
 * Follows a file drag over the window and the registered spot beneath it. Items register under a
 * token from newToken; hover narrows the spots to those on show, lets albumDropSpotAt pick one,
 * and signals only real changes of pointer or token.
 */
#include "features/albums/screens/album_drop_hover.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace ombrel {

AlbumDropHover& AlbumDropHover::instance() {
  static AlbumDropHover* hover = new AlbumDropHover();
  return *hover;
}

AlbumDropHover* AlbumDropHover::create(QQmlEngine*, QJSEngine*) {
  // The engine would otherwise own and delete the object that instance() keeps handing out.
  QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
  return &instance();
}

void AlbumDropHover::addSpot(int token, const QString& collectionId, const QString& title, QQuickItem* area) {
  spots_[uint64_t(token)] = {{collectionId.toStdString(), title.toStdString(), uint64_t(token)}, area};
}

void AlbumDropHover::removeSpot(int token) {
  spots_.erase(uint64_t(token));
  // A lit spot that goes away clears the highlight at once, without waiting for the pointer to
  // move.
  if (item_ == uint64_t(token)) {
    item_ = 0;
    Q_EMIT itemChanged();
  }
}

std::optional<AlbumDropSpot> AlbumDropHover::hover(std::optional<QPointF> windowPoint) {
  if (pointer_ != windowPoint) {
    pointer_ = windowPoint;
    Q_EMIT pointerChanged();
  }
  std::optional<AlbumDropSpot> found;
  if (windowPoint) {
    // Shown areas only, in the order they were made: a later one lies above an earlier one.
    std::vector<AlbumDropArea> areas;
    // newToken only counts up, so the map's key order is the order of making.
    for (const auto& [token, spot] : spots_) {
      QQuickItem* area = spot.area.data();
      if (!area || !area->isVisible() || !area->window()) continue;
      const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
      areas.push_back({spot.spot, rect.x(), rect.y(), rect.width(), rect.height()});
    }
    found = albumDropSpotAt(areas, windowPoint->x(), windowPoint->y());
  }
  // 0 is free to mean none, as newToken starts at 1.
  const uint64_t next = found ? found->token : 0;
  if (next != item_) {
    item_ = next;
    Q_EMIT itemChanged();
  }
  return found;
}

}  // namespace ombrel
