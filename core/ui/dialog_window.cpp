/*
 * Finds a window to open a dialog in, trying the most specific source first; an item not yet
 * placed in a window falls through to the later choices, and the result can be null.
 */
#include "core/ui/dialog_window.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace ombrel {

QQuickWindow* dialogWindow(QObject* context) {
  if (auto* item = qobject_cast<QQuickItem*>(context); item && item->window()) return item->window();
  if (auto* window = qobject_cast<QQuickWindow*>(context)) return window;
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) return focused;
  for (auto* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) return quick;
  return nullptr;
}

}  // namespace ombrel
