/*
 * Lets a focused item find the screen that answers undo or photo commands: each screen keeps its
 * state on an attached object, and a lookup walks the visual parents to the nearest active one.
 * The setters signal real changes only, so equal writes do not wake listeners.
 */
#include "core/ui/shell_actions.h"

#include <QtQml/qqml.h>

namespace ombrel {
namespace {

template <typename T>
T* nearestActive(QQuickItem* item) {
  for (auto* at = item; at; at = at->parentItem()) {
    // False asks for an existing attached object; true would create one on every item passed.
    auto* attached = qobject_cast<T*>(qmlAttachedPropertiesObject<T>(at, false));
    // An inactive one does not end the walk: an active ancestor can still answer.
    if (attached && attached->active()) return attached;
  }
  return nullptr;
}

}  // namespace

ScreenUndo* ScreenUndo::reachable(QQuickItem* item) {
  return nearestActive<ScreenUndo>(item);
}

void ScreenUndo::setActive(bool value) {
  if (value == active_) return;
  active_ = value;
  Q_EMIT stateChanged();
}

void ScreenUndo::setCanUndo(bool value) {
  if (value == canUndo_) return;
  canUndo_ = value;
  Q_EMIT stateChanged();
}

void ScreenUndo::setCanRedo(bool value) {
  if (value == canRedo_) return;
  canRedo_ = value;
  Q_EMIT stateChanged();
}

void ScreenUndo::invoke(bool redo) {
  if (redo && canRedo_) Q_EMIT redoRequested();
  if (!redo && canUndo_) Q_EMIT undoRequested();
}

PhotoCommandTarget* PhotoCommandTarget::reachable(QQuickItem* item) {
  return nearestActive<PhotoCommandTarget>(item);
}

void PhotoCommandTarget::setActive(bool value) {
  if (value == active_) return;
  active_ = value;
  Q_EMIT stateChanged();
}

void PhotoCommandTarget::setEnabledCommands(const QList<int>& commands) {
  if (commands == enabled_) return;
  enabled_ = commands;
  Q_EMIT stateChanged();
}

}  // namespace ombrel
