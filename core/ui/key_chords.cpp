/*
 * Holds the table of photo shortcuts and both uses of it: matching key presses to commands, and
 * writing the key names shown to people. The table is built on first use and then shared, so the
 * keys that work and the keys that are named come from the same rows. Lookup by command uses the
 * enum value as an index, so the rows must stand in the order of PhotoCommand.
 */
#include "core/ui/key_chords.h"

#include <QKeySequence>
#include <QString>
#include <Qt>
#include <cctype>

namespace ombrel {
namespace {

KeyChord bareKey(int key) {
  return KeyChord{.key = key};
}
// `meta` stands for Ctrl here: matching compares it with the event's ctrl flag and the label
// writes "Ctrl+".
KeyChord cmd(int key) {
  return KeyChord{.key = key, .meta = true};
}
// Shift is ignored for digits because some keyboard layouts need it to type them.
KeyChord digit(int n) {
  return KeyChord{.key = Qt::Key_0 + n, .anyShift = true};
}
// Not listed, so that the help text doesn't name the same digit twice.
KeyChord keypadDigit(int n) {
  return KeyChord{.key = Qt::Key_0 + n, .keypad = true, .listed = false};
}

// A new command needs its row at the same position as its enum value, or photoShortcutOf returns
// another command's row.
std::vector<PhotoShortcut> buildTable() {
  using C = PhotoCommand;
  std::vector<PhotoShortcut> table = {
      {C::open,
       {bareKey(Qt::Key_Return), KeyChord{.key = Qt::Key_Enter, .keypad = true, .listed = false}},
       "Open",
       std::nullopt},
      {C::info,
       {cmd(Qt::Key_I), bareKey(Qt::Key_I)},
       "Info about the photo under the keyboard",
       "Show or hide details"},
      {C::copy,
       {KeyChord{.key = Qt::Key_C, .meta = true, .editsText = true}},
       "Copy the photo or the selection",
       "Copy this photo"},
      {C::copySmaller,
       {KeyChord{.key = Qt::Key_C, .meta = true, .alt = true}},
       "Copy smaller: photos at 1600 px, without place or camera",
       "Copy this photo smaller"},
      {C::favorite, {bareKey(Qt::Key_F)}, "Favorite", "Favorite"},
      {C::rate0, {digit(0), keypadDigit(0)}, "Clear the rating", "Clear the rating"},
  };
  for (int n = 1; n <= 5; ++n) {
    // Relies on the five ratings following rate0 directly in the enum: n = 3 gives rate0 + 3, with
    // the chords 3 and keypad 3.
    table.push_back(
        {static_cast<C>(static_cast<int>(C::rate0) + n), {digit(n), keypadDigit(n)}, "Rate", "Rate"});
  }
  // Two commands may share a chord, as confirmDate and setCover share C; commandsForKey then
  // returns both and its caller has to choose.
  const std::vector<PhotoShortcut> rest = {
      {C::addToAlbum, {bareKey(Qt::Key_A)}, "Add to album", "Add to album"},
      {C::exportCopy, {bareKey(Qt::Key_E)}, "Save a copy", "Save a copy"},
      {C::setDate, {bareKey(Qt::Key_D)}, "Set the capture date", "Set the capture date"},
      {C::editDetails,
       {bareKey(Qt::Key_T)},
       "Edit tags, rating and caption",
       "Edit tags, rating and caption"},
      {C::rotate, {KeyChord{.key = Qt::Key_R, .shift = true}}, "Rotate clockwise", "Rotate clockwise"},
      {C::enhance, {KeyChord{.key = Qt::Key_E, .shift = true}}, "Enhance", "Enhance, or take it off"},
      {C::copyAdjustments,
       {KeyChord{.key = Qt::Key_C, .meta = true, .shift = true}},
       "Copy the photo's adjustments: tone and brightness",
       "Copy this photo's adjustments: tone and brightness"},
      {C::pasteAdjustments,
       {KeyChord{.key = Qt::Key_V, .meta = true, .shift = true}},
       "Paste adjustments onto the photo or the selection",
       "Paste adjustments onto this photo"},
      {C::trash,
       {bareKey(Qt::Key_Delete), bareKey(Qt::Key_Backspace),
        KeyChord{.key = Qt::Key_Backspace, .meta = true, .editsText = true},
        KeyChord{.key = Qt::Key_Delete, .meta = true, .editsText = true, .listed = false}},
       "Move to trash, or delete when in the trash",
       "Move to trash, or delete when in the trash"},
      {C::restore, {bareKey(Qt::Key_R)}, "Restore, in the trash", "Restore, in the trash"},
      {C::confirmDate, {bareKey(Qt::Key_C)}, "Confirm the date, in Review under guessed dates", std::nullopt},
      {C::setCover, {bareKey(Qt::Key_C)}, std::nullopt, "Use as album cover, when opened from an album"},
      {C::removeFromQueue,
       {bareKey(Qt::Key_X)},
       "Remove from the upload queue, while waiting to upload",
       "Remove from the upload queue, while waiting to upload"},
      {C::selectAll,
       {KeyChord{.key = Qt::Key_A, .meta = true, .editsText = true}},
       "Select all",
       std::nullopt},
      {C::deselectAll,
       {KeyChord{.key = Qt::Key_A, .meta = true, .shift = true}},
       "Deselect all, as Esc does",
       std::nullopt},
      {C::jumpToDate, {bareKey(Qt::Key_J)}, "Jump to a month, in Photos", std::nullopt},
  };
  table.insert(table.end(), rest.begin(), rest.end());
  return table;
}

std::string keyLabel(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "Enter";
    case Qt::Key_Backspace:
      return "Backspace";
    case Qt::Key_Delete:
      return "Delete";
    default:
      break;
  }
  // Qt's key codes in the printable ASCII range equal the characters, so the code itself is the
  // label.
  if (key >= 0x20 && key < 0x7F) return std::string(1, static_cast<char>(std::toupper(key)));
  return QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

}  // namespace

// Maps the symbols that Shift gives on a US digit row back to their digits, and leaves other keys
// as they are.
int unshiftedDigitKey(int key) {
  switch (key) {
    case Qt::Key_ParenRight:
      return Qt::Key_0;
    case Qt::Key_Exclam:
      return Qt::Key_1;
    case Qt::Key_At:
      return Qt::Key_2;
    case Qt::Key_NumberSign:
      return Qt::Key_3;
    case Qt::Key_Dollar:
      return Qt::Key_4;
    case Qt::Key_Percent:
      return Qt::Key_5;
    case Qt::Key_AsciiCircum:
      return Qt::Key_6;
    case Qt::Key_Ampersand:
      return Qt::Key_7;
    case Qt::Key_Asterisk:
      return Qt::Key_8;
    case Qt::Key_ParenLeft:
      return Qt::Key_9;
    default:
      return key;
  }
}

std::optional<int> ratingOf(PhotoCommand command) {
  // A command before rate0 gives a negative number and one after the fifth rating a number above
  // 5; neither is a rating.
  const int n = static_cast<int>(command) - static_cast<int>(PhotoCommand::rate0);
  if (n < 0 || n > 5) return std::nullopt;
  return n;
}

const std::vector<PhotoShortcut>& photoShortcuts() {
  static const std::vector<PhotoShortcut> table = buildTable();
  return table;
}

const PhotoShortcut& photoShortcutOf(PhotoCommand command) {
  return photoShortcuts()[static_cast<size_t>(command)];
}

bool chordMatches(const KeyChord& chord, const KeyPress& event, bool typing) {
  if (typing && !(chord.meta && !chord.editsText)) return false;
  // The keypad is left out because its asterisk is a key of its own and must not turn into 8. On a
  // US layout Shift+5 arrives as percent, becomes 5 here and matches the rating chord through
  // `anyShift`.
  const int key = event.shift && !event.keypad ? unshiftedDigitKey(event.key) : event.key;
  if (key != chord.key || event.keypad != chord.keypad) return false;
  // Modifiers must match exactly, which keeps Ctrl+A (select all) apart from Ctrl+Shift+A
  // (deselect all).
  if (event.ctrl != chord.meta || event.alt != chord.alt) return false;
  return chord.anyShift || event.shift == chord.shift;
}

std::vector<PhotoCommand> commandsForKey(const KeyPress& event, bool typing) {
  std::vector<PhotoCommand> out;
  if (!event.isDown()) return out;
  // Alt alone never starts a command; together with Ctrl it goes on, as Ctrl+Alt+C needs.
  if (event.alt && !event.ctrl) return out;
  for (const auto& shortcut : photoShortcuts()) {
    for (const auto& chord : shortcut.chords) {
      if (chordMatches(chord, event, typing)) {
        out.push_back(shortcut.command);
        // One matching chord is enough, so a command appears at most once in the result.
        break;
      }
    }
  }
  return out;
}

std::string shortcutLabel(const KeyChord& chord) {
  std::string out;
  if (chord.meta) out += "Ctrl+";
  if (chord.alt) out += "Alt+";
  if (chord.shift) out += "Shift+";
  return out + keyLabel(chord.key);
}

std::string shortcutLabel(PhotoCommand command) {
  // The first chord is the one shown, so the order of chords in a row matters and no row may be
  // without one.
  return shortcutLabel(photoShortcutOf(command).chords.front());
}

std::string chordsText(const PhotoShortcut& shortcut) {
  std::vector<std::string> labels;
  for (const auto& chord : shortcut.chords) {
    if (chord.listed) labels.push_back(shortcutLabel(chord));
  }
  if (labels.empty()) return "";
  std::string out = labels.front();
  // The last label is joined with "or", the ones before it with commas. For trash, whose
  // Ctrl+Delete is unlisted, this gives "Delete, Backspace or Ctrl+Backspace".
  for (size_t i = 1; i < labels.size(); ++i)
    out += (i + 1 == labels.size() ? " or " : ", ") + labels[i];
  return out;
}

}  // namespace ombrel
