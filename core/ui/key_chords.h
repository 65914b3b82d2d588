#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

// One key event as the shell's key logic sees it. On Linux the Part's Cmd is the Control key.
struct KeyPress {
  enum class Type { down, repeat, up };
  Type type = Type::down;
  int key = 0;          // Qt::Key
  bool keypad = false;  // from the numeric keypad
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string text;  // the typed character, when any

  bool isDown() const { return type != Type::up; }
};

// The US layout's shifted digits come back to their digit (Shift+1 reads "!"), so digit chords with any
// Shift still match.
int unshiftedDigitKey(int key);

enum class PhotoCommand {
  open,
  info,
  copy,
  copySmaller,
  favorite,
  rate0,
  rate1,
  rate2,
  rate3,
  rate4,
  rate5,
  addToAlbum,
  exportCopy,
  setDate,
  editDetails,
  rotate,
  enhance,
  copyAdjustments,
  pasteAdjustments,
  trash,
  restore,
  confirmDate,
  setCover,
  removeFromQueue,
  selectAll,
  deselectAll,
  jumpToDate,
};

inline constexpr int photoCommandCount = static_cast<int>(PhotoCommand::jumpToDate) + 1;

// 0..5 for rate0..rate5, none for the other commands.
std::optional<int> ratingOf(PhotoCommand command);

struct KeyChord {
  int key = 0;
  bool keypad = false;
  bool meta = false;  // Cmd, that is Ctrl here
  bool shift = false;
  bool alt = false;
  bool anyShift = false;
  bool editsText = false;  // also a text-editing key: never acts while typing
  bool listed = true;      // named in help texts
};

struct PhotoShortcut {
  PhotoCommand command;
  std::vector<KeyChord> chords;
  std::optional<std::string> gridLabel;
  std::optional<std::string> viewerLabel;
};

const std::vector<PhotoShortcut>& photoShortcuts();
const PhotoShortcut& photoShortcutOf(PhotoCommand command);

bool chordMatches(const KeyChord& chord, const KeyPress& event, bool typing);
// The commands whose chords match, in table order.
std::vector<PhotoCommand> commandsForKey(const KeyPress& event, bool typing);

// "Ctrl+Alt+C", "Shift+R", "Enter", "0".
std::string shortcutLabel(const KeyChord& chord);
std::string shortcutLabel(PhotoCommand command);
// The listed chords of one shortcut: "Delete, Backspace or Ctrl+Backspace".
std::string chordsText(const PhotoShortcut& shortcut);

}  // namespace ombrel
