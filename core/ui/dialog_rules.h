#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"

namespace ombrel {

enum class DialogRoleKind { none, action, cancel, option };

// One role control of a dialog, in the order the dialog's tree holds them.
struct RoleEntry {
  DialogRoleKind kind = DialogRoleKind::none;
  bool destructive = false;
  bool pressable = false;  // enabled and able to take the focus
};

// The control that answers `kind` (and, when given, that destructive flag): the last pressable one, else
// the last one at all.
std::optional<size_t> roleButton(const std::vector<RoleEntry>& roles, DialogRoleKind kind,
                                 std::optional<bool> destructive = std::nullopt);
// What Return presses and what takes the first focus: the safe action, else the cancel control.
std::optional<size_t> defaultButton(const std::vector<RoleEntry>& roles);

// The key named in a role control's tooltip: "Ctrl+Return" for a destructive action, "Return", "Esc".
std::string keyHint(DialogRoleKind kind, bool destructive);
// "Delete (Ctrl+Return)"; the hint alone without a label; the label alone when it already ends in it.
std::string roleTooltip(const std::string& label, const std::string& hint);

// Where the focus is when Return comes.
struct ReturnFocus {
  bool anyFocus = false;
  bool textField = false;
  bool multiLine = false;
  bool fieldSubmitsItself = false;  // a field with its own submit handling, or a next/previous action
  bool composing = false;
  bool activatable = false;  // a button or other control Return could activate
  bool toggle = false;       // a check box or switch
};

// Whether the dialog takes Return for its default button (else the focused control gets it).
bool returnTaken(const ReturnFocus& focus);

// An option's place on screen; unplaced ones (not laid out, or scrolled out of view) get no number.
struct OptionPlace {
  bool placed = false;
  double x = 0;
  double y = 0;
};
// The options in the order the digits 1 to 9 pick them: by top edge, then left edge.
std::vector<size_t> optionNumbering(const std::vector<OptionPlace>& options);

// Whether two rectangles overlap (touching edges do not).
bool rectsOverlap(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh);

// What a date or time picker's keys do, found by the labels of its buttons: `cancel` presses "Cancel",
// `main` presses "OK" or "Save", `activate` presses the focused control, `activateThenMain` presses the
// focused control and then the main button, `swallow` eats the key.
enum class PickerKeyAction { pass, cancel, main, activate, activateThenMain, swallow };

// The focus inside the picker when a key comes.
struct PickerFocus {
  bool anyFocus = false;  // a control of the picker has the focus
  bool typing = false;
  bool composing = false;
  bool activatable = false;  // the focused control can be pressed
  bool traversable = false;  // Tab reaches it (a day of a calendar grid does not)
};
PickerKeyAction pickerKeyAction(const KeyPress& press, const PickerFocus& focus);

}  // namespace ombrel
