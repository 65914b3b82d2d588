#pragma once

#include <QString>

class QQuickItem;
class QKeyEvent;

#include "core/ui/key_chords.h"

namespace ombrel {

// The focus questions the shell's key layers share.
bool isTextField(const QQuickItem* item);
// The focused item is an editable text field.
bool isTyping(const QQuickItem* focus);
// The focused field is composing with an input method.
bool isComposing(const QQuickItem* focus);
// The focused item sits in a dialog, sheet or menu.
bool isInPopup(const QQuickItem* focus);
bool isAncestorOf(const QQuickItem* ancestor, const QQuickItem* item);

KeyPress keyPressOf(const QKeyEvent& event);
KeyPress keyPressOf(int key, int modifiers, bool autoRepeat, bool released, const QString& text);

}  // namespace ombrel
