#include "core/ui/key_home.h"

#include <QKeyEvent>
#include <QTimer>

#include "core/ui/focus_queries.h"

namespace ombrel {
namespace {

bool inMenuBar(const QQuickItem* item) {
  for (auto* at = item; at; at = at->parentItem()) {
    if (at->inherits("QQuickMenuBar")) return true;
  }
  return false;
}

}  // namespace

KeyHome::~KeyHome() {
  if (window_) window_->removeEventFilter(this);
}

void KeyHome::setPage(QQuickItem* page) {
  if (page == page_) return;
  if (page_) disconnect(page_, nullptr, this, nullptr);
  page_ = page;
  last_ = nullptr;
  if (page_) connect(page_, &QQuickItem::windowChanged, this, &KeyHome::watch);
  watch(page_ ? page_->window() : nullptr);
  Q_EMIT pageChanged();
}

void KeyHome::setKeys(AppShortcuts* keys) {
  if (keys == keys_) return;
  keys_ = keys;
  Q_EMIT keysChanged();
}

void KeyHome::watch(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) {
    window_->removeEventFilter(this);
    disconnect(focusConnection_);
  }
  window_ = window;
  if (!window_) return;
  window_->installEventFilter(this);
  focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &KeyHome::focusMoved);
  focusMoved();
}

bool KeyHome::inPage(const QQuickItem* item) const {
  return page_ && item && isAncestorOf(page_, item);
}

bool KeyHome::outside(const QQuickItem* focus) const {
  return !focus || isAncestorOf(focus, page_) || inMenuBar(focus);
}

bool KeyHome::strayed(const QQuickItem* focus) const {
  if (!window_ || popupOpen(window_)) return false;
  return outside(focus);
}

void KeyHome::recheckWhenPopupsHide() {
  // A menu whose entry was chosen hands the focus to the window while it still fades out, and the focus
  // moves no more once it is gone: look again when each shown pop-up hides.
  for (auto* layer : window_->contentItem()->childItems()) {
    if (!layer->inherits("QQuickOverlay")) continue;
    for (auto* popup : layer->childItems()) {
      if (!popup->inherits("QQuickPopupItem") || !popup->isVisible()) continue;
      connect(popup, &QQuickItem::visibleChanged, this, &KeyHome::focusMoved,
              static_cast<Qt::ConnectionType>(Qt::SingleShotConnection | Qt::UniqueConnection));
    }
  }
}

bool KeyHome::popupOpen(const QQuickWindow* window) {
  if (!window) return false;
  // Dialogs, sheets and menus live in the window's overlay, one child of the content item.
  for (auto* layer : window->contentItem()->childItems()) {
    if (!layer->inherits("QQuickOverlay")) continue;
    for (auto* popup : layer->childItems()) {
      if (popup->inherits("QQuickPopupItem") && popup->isVisible()) return true;
    }
  }
  return false;
}

void KeyHome::focusMoved() {
  if (!window_) return;
  QQuickItem* focus = window_->activeFocusItem();
  if (inPage(focus)) {
    last_ = focus;
    return;
  }
  if (outside(focus) && popupOpen(window_)) {
    recheckWhenPopupsHide();
    return;
  }
  if (!strayed(focus) || restoreQueued_) return;
  // Closing pop-ups hand the focus around before it settles: look again once they are done.
  restoreQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    restoreQueued_ = false;
    if (window_ && strayed(window_->activeFocusItem())) restore();
  });
}

void KeyHome::restore() {
  if (!page_ || !page_->window()) return;
  QQuickItem* target = last_;
  if (!target || !inPage(target) || !target->isVisible() || !target->isEnabled()) target = page_;
  target->forceActiveFocus(Qt::OtherFocusReason);
}

bool KeyHome::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || watched != window_ || !keys_ || !page_) return false;
  QQuickItem* focus = window_->activeFocusItem();
  // Inside the page the press bubbles to the key layer on its own; pop-ups keep their keys.
  if (inPage(focus) || isInPopup(focus) || popupOpen(window_)) return false;
  auto* press = static_cast<QKeyEvent*>(event);
  if (!keys_->handleKey(page_, press->key(), static_cast<int>(press->modifiers()), press->isAutoRepeat(),
                        press->text())) {
    return false;
  }
  press->accept();
  return true;
}

}  // namespace ombrel
