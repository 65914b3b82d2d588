#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"

namespace ombrel {

// Ctrl+Z and Ctrl+Shift+Z, never with Alt.
bool isUndoChord(const KeyPress& event);
bool isRedoChord(const KeyPress& event);

enum class UndoRoute { pass, screen, stack };
// Where an undo or redo key goes: on to a text field or pop-up, to the focused screen's own history, or to
// the application's undo stack.
UndoRoute undoKeyRoute(const KeyPress& event, bool typing, bool popupOnTop, bool screenUndoReachable);

enum class AppKeyRoute { ignore, back, help, shell };
struct AppKeyFacts {
  bool typing = false;
  bool popupOnTop = false;
  bool canGoBack = false;
  bool rootMounted = true;
  bool focusInPage = true;  // the focused route is a screen, not a dialog, sheet or menu
  bool shellMounted = false;
};
bool isBackKey(const KeyPress& event);
// The last stop of a key press inside the window.
AppKeyRoute appKeyRoute(const KeyPress& event, const AppKeyFacts& facts);

// The "Rate" submenu's item labels: "No Rating", "1 Star", "2 Stars" ...
std::string rateMenuLabel(int stars);
// The key a photo menu item shows: its first Ctrl chord, else its first chord; "Open" shows none.
std::optional<KeyChord> menuKeyEquivalent(PhotoCommand command);

// "Undo Add to album", or plain "Undo" without an entry.
std::string undoMenuLabel(bool redo, const std::optional<std::string>& entryLabel);

// Two "Move to Trash" choices from the menu bar within 500 ms act once; each choice restarts the window.
class TrashRepeatGuard {
 public:
  bool accept(int64_t nowMs);

 private:
  std::optional<int64_t> last_;
};

}  // namespace ombrel
