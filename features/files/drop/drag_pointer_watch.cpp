/*
 * Reports mouse moves, left-button releases and Escape from the window that holds an item, through
 * an event filter installed on that window. Both setters end in follow(), which moves the filter,
 * so it sits on one window at most and is taken off when watching stops or the item has no window.
 */
#include "features/files/drop/drag_pointer_watch.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ombrel::files {

DragPointerWatch::~DragPointerWatch() {
  if (window_) window_->removeEventFilter(this);
}

void DragPointerWatch::setItem(QQuickItem* item) {
  if (item_ == item) return;
  if (item_) disconnect(item_, &QQuickItem::windowChanged, this, nullptr);
  item_ = item;
  // An item can be set before it has a window, or move to another one later; running follow()
  // again then carries the filter along.
  if (item_) connect(item_, &QQuickItem::windowChanged, this, [this] { follow(); });
  follow();
  Q_EMIT itemChanged();
}

void DragPointerWatch::setWatching(bool watching) {
  if (watching_ == watching) return;
  watching_ = watching;
  follow();
  Q_EMIT watchingChanged();
}

void DragPointerWatch::follow() {
  QQuickWindow* wanted = watching_ && item_ ? item_->window() : nullptr;
  if (window_ == wanted) return;
  if (window_) window_->removeEventFilter(this);
  window_ = wanted;
  if (window_) window_->installEventFilter(this);
}

bool DragPointerWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      Q_EMIT moved(static_cast<QMouseEvent*>(event)->scenePosition());
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Q_EMIT released(static_cast<QMouseEvent*>(event)->scenePosition());
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        // Returning true stops Escape here, so the window doesn't act on it as well; moves and
        // releases still reach it.
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace ombrel::files
