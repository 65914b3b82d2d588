/*
 * Filters key presses for the whole application and turns a plain Return or Enter on a focused
 * button into a Space press and release. The window handles the key first, in a nested delivery;
 * the Space follows only if the key comes back unaccepted and the same button still has the focus.
 */
#include "core/ui/button_return_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace ombrel {

void ButtonReturnKey::install() {
  static ButtonReturnKey* watch = nullptr;
  if (watch || !QCoreApplication::instance()) return;
  watch = new ButtonReturnKey();
  watch->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(watch);
}

bool ButtonReturnKey::eventFilter(QObject* watched, QEvent* event) {
  if (delivering_ || event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  auto* window = qobject_cast<QQuickWindow*>(watched);
  if (!window) return false;
  const QPointer<QQuickItem> focus = window->activeFocusItem();
  const auto isButton = [](QQuickItem* item) {
    return item && item->inherits("QQuickAbstractButton") && item->isEnabled() && item->isVisible() &&
           !item->property("checkable").toBool();
  };
  if (!isButton(focus)) return false;

  // The window delivers it first; an untaken Return is then the button's, as its Space.
  delivering_ = true;
  static_cast<QObject*>(window)->event(event);
  delivering_ = false;
  // True even when nothing more is done: the window has already had the event, and false would
  // deliver it a second time.
  if (event->isAccepted() || focus != window->activeFocusItem() || !isButton(focus)) return true;
  event->accept();
  if (key->isAutoRepeat()) return true;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(focus, &press);
  // The press may destroy the button; the QPointer is then null and there is nothing to release.
  if (!focus) return true;
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(focus, &release);
  return true;
}

}  // namespace ombrel
