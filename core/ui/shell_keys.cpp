/*
 * Decides where a key press goes and what the menus print, without touching a window: callers
 * gather the facts about focus and pop-ups, then act on the returned route. The order of the
 * checks sets which receiver wins.
 */
#include "core/ui/shell_keys.h"

#include <Qt>

namespace ombrel {

bool isUndoChord(const KeyPress& event) {
  return event.key == Qt::Key_Z && event.ctrl && !event.shift && !event.alt;
}

bool isRedoChord(const KeyPress& event) {
  return event.key == Qt::Key_Z && event.ctrl && event.shift && !event.alt;
}

UndoRoute undoKeyRoute(const KeyPress& event, bool typing, bool popupOnTop, bool screenUndoReachable) {
  if (!event.isDown()) return UndoRoute::pass;
  if (!isUndoChord(event) && !isRedoChord(event)) return UndoRoute::pass;
  if (typing || popupOnTop) return UndoRoute::pass;
  return screenUndoReachable ? UndoRoute::screen : UndoRoute::stack;
}

bool isBackKey(const KeyPress& event) {
  if (event.key == Qt::Key_Escape) return !event.ctrl && !event.alt;
  if (event.key == Qt::Key_BracketLeft) return event.ctrl;
  if (event.key == Qt::Key_Left) return event.alt;
  return false;
}

AppKeyRoute appKeyRoute(const KeyPress& event, const AppKeyFacts& facts) {
  if (event.type != KeyPress::Type::down) return AppKeyRoute::ignore;
  if (facts.typing || facts.popupOnTop) return AppKeyRoute::ignore;
  // A back key with nowhere to go stops here and is not offered to the shell.
  if (isBackKey(event)) return facts.canGoBack ? AppKeyRoute::back : AppKeyRoute::ignore;
  // Compares the typed text, because the key that yields "?" differs between keyboard layouts.
  if (event.text == "?" && !event.ctrl && !event.alt) {
    return facts.rootMounted ? AppKeyRoute::help : AppKeyRoute::ignore;
  }
  return facts.focusInPage && facts.shellMounted ? AppKeyRoute::shell : AppKeyRoute::ignore;
}

std::string rateMenuLabel(int stars) {
  if (stars == 0) return "No Rating";
  if (stars == 1) return "1 Star";
  return std::to_string(stars) + " Stars";
}

std::optional<KeyChord> menuKeyEquivalent(PhotoCommand command) {
  if (command == PhotoCommand::open) return std::nullopt;
  const auto& chords = photoShortcutOf(command).chords;
  for (const auto& chord : chords) {
    if (chord.meta) return chord;
  }
  // Needs at least one chord: front() on an empty list is undefined.
  return chords.front();
}

std::string undoMenuLabel(bool redo, const std::optional<std::string>& entryLabel) {
  const std::string word = redo ? "Redo" : "Undo";
  return entryLabel ? word + " " + *entryLabel : word;
}

bool TrashRepeatGuard::accept(int64_t nowMs) {
  const auto previous = last_;
  // Stored for a refused choice too: choices at 0, 400 and 800 ms give one accept, since 800 - 400
  // is still under 500.
  last_ = nowMs;
  return !(previous && nowMs - *previous < 500);
}

}  // namespace ombrel
