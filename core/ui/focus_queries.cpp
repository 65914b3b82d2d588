/*
 * Answers questions about the focused item by its class, properties and chain of visual parents,
 * and packs Qt key events into the plain KeyPress that the key rules work on. The item questions
 * accept null and answer false.
 */
#include "core/ui/focus_queries.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace ombrel {

bool isTextField(const QQuickItem* item) {
  // Matching by class name also covers types derived from these two.
  return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool isTyping(const QQuickItem* focus) {
  return isTextField(focus) && !focus->property("readOnly").toBool();
}

bool isComposing(const QQuickItem* focus) {
  return isTextField(focus) && !focus->property("preeditText").toString().isEmpty();
}

bool isInPopup(const QQuickItem* focus) {
  for (auto* item = focus; item; item = item->parentItem()) {
    if (item->inherits("QQuickPopupItem")) return true;
  }
  return false;
}

bool isAncestorOf(const QQuickItem* ancestor, const QQuickItem* item) {
  for (auto* at = item; at; at = at->parentItem()) {
    // An item counts as its own ancestor.
    if (at == ancestor) return true;
  }
  return false;
}

KeyPress keyPressOf(int key, int modifiers, bool autoRepeat, bool released, const QString& text) {
  KeyPress press;
  // Release is tested first, so the release half of an auto-repeat is an `up`, not a `repeat`.
  press.type = released ? KeyPress::Type::up : autoRepeat ? KeyPress::Type::repeat : KeyPress::Type::down;
  press.key = key;
  press.keypad = modifiers & Qt::KeypadModifier;
  press.ctrl = modifiers & Qt::ControlModifier;
  press.alt = modifiers & Qt::AltModifier;
  press.shift = modifiers & Qt::ShiftModifier;
  press.text = text.toStdString();
  return press;
}

KeyPress keyPressOf(const QKeyEvent& event) {
  return keyPressOf(event.key(), event.modifiers(), event.isAutoRepeat(), event.type() == QEvent::KeyRelease,
                    event.text());
}

}  // namespace ombrel
