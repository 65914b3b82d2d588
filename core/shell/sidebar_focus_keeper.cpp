/*
 * Watches the window that the sidebar sits in, through an event filter and its active focus item.
 * Presses are passed to the model and travel on unconsumed. A focus move goes from focusMoved
 * through a queued call to takeBack, and shouldTakeBack is asked at both ends. When the sidebar
 * changes windows, watchWindow moves the filter and the connection along.
 */
#include "core/shell/sidebar_focus_keeper.h"

#include <QEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTouchEvent>

#include "core/ui/focus_queries.h"

namespace ombrel {

SidebarFocusKeeper::SidebarFocusKeeper(QObject* parent) : QObject(parent) {}

SidebarFocusKeeper::~SidebarFocusKeeper() {
  if (window_) window_->removeEventFilter(this);
}

void SidebarFocusKeeper::setSidebar(QQuickItem* sidebar) {
  if (sidebar == sidebar_) return;
  QObject::disconnect(windowConnection_);
  sidebar_ = sidebar;
  if (sidebar_)
    windowConnection_ = connect(sidebar_, &QQuickItem::windowChanged, this, [this] { watchWindow(); });
  // The item may already be in a window, and windowChanged tells just of later changes.
  watchWindow();
  Q_EMIT changed();
}

void SidebarFocusKeeper::setFrame(QQuickItem* frame) {
  if (frame == frame_) return;
  frame_ = frame;
  Q_EMIT changed();
}

void SidebarFocusKeeper::setModel(SidebarController* model) {
  if (model == model_) return;
  model_ = model;
  Q_EMIT changed();
}

void SidebarFocusKeeper::watchWindow() {
  QQuickWindow* window = sidebar_ ? sidebar_->window() : nullptr;
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  QObject::disconnect(focusConnection_);
  window_ = window;
  if (!window_) return;
  window_->installEventFilter(this);
  focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, [this] { focusMoved(); });
}

bool SidebarFocusKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || !model_ || !sidebar_) return false;
  QPointF at;
  bool touch = false;
  if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    at = press->scenePosition();
    // A mouse press can be made from a touch, and its device still says so. Without this test it
    // would bring back the cursor mark that the touch had hidden.
    touch =
        press->pointingDevice() && press->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
  } else if (event->type() == QEvent::TouchBegin) {
    auto* press = static_cast<QTouchEvent*>(event);
    if (press->points().isEmpty()) return false;
    at = press->points().first().scenePosition();
    touch = true;
  } else {
    return false;
  }
  // A hidden item still has its size, so a press where the sidebar would be counts as outside.
  const bool inside = sidebar_->isVisible() && sidebar_->contains(sidebar_->mapFromScene(at));
  model_->pointerPressed(inside, touch);
  return false;
}

bool SidebarFocusKeeper::shouldTakeBack() const {
  if (!model_ || !sidebar_ || !window_ || !model_->hold()) return false;
  if (!sidebar_->isVisible() || sidebar_->hasActiveFocus()) return false;
  // Only from the frame the sidebar belongs to: what a dialog or a page over it took stays taken.
  QQuickItem* focus = window_->activeFocusItem();
  // Nobody in particular has the focus here, so there is nothing to take it from.
  if (!focus || focus == window_->contentItem()) return true;
  return !isInPopup(focus) && (!frame_ || isAncestorOf(frame_, focus));
}

void SidebarFocusKeeper::focusMoved() {
  if (takeBackQueued_ || !shouldTakeBack()) return;
  // After the event that moved it: whoever took the focus finishes what it does with it first.
  takeBackQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { takeBack(); }, Qt::QueuedConnection);
}

void SidebarFocusKeeper::takeBack() {
  takeBackQueued_ = false;
  // Asked again because the hold may have ended, or a popup opened, since the call was queued.
  if (shouldTakeBack()) sidebar_->forceActiveFocus(Qt::OtherFocusReason);
}

}  // namespace ombrel
