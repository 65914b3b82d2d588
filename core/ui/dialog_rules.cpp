/*
 * Decides, on plain structs and without touching any live control, what a dialog's or picker's
 * keys should do. The caller gathers the controls or the focus state, and gets back an index into
 * its own vector, an enum value or a text. An index is good only while that vector keeps its
 * order.
 */
#include "core/ui/dialog_rules.h"

#include <algorithm>
#include <numeric>

#include <QtCore/qnamespace.h>

namespace ombrel {

std::optional<size_t> roleButton(const std::vector<RoleEntry>& roles, DialogRoleKind kind,
                                 std::optional<bool> destructive) {
  std::optional<size_t> last, lastPressable;
  for (size_t i = 0; i < roles.size(); ++i) {
    const auto& role = roles[i];
    if (role.kind != kind) continue;
    // A cancel control counts as not destructive whatever its flag says, so asking for a
    // destructive cancel finds nothing.
    const bool flag = role.kind == DialogRoleKind::cancel ? false : role.destructive;
    if (destructive && flag != *destructive) continue;
    last = i;
    if (role.pressable) lastPressable = i;
  }
  // The result may be a control that cannot be pressed, so the caller still has to look at
  // `pressable`. With a pressable action at 0 and a disabled one at 1, the answer is 0; with both
  // disabled it is 1.
  return lastPressable ? lastPressable : last;
}

std::optional<size_t> defaultButton(const std::vector<RoleEntry>& roles) {
  // A disabled safe action still wins over a pressable cancel; a destructive action is never the
  // default.
  if (auto action = roleButton(roles, DialogRoleKind::action, false)) return action;
  return roleButton(roles, DialogRoleKind::cancel);
}

std::string keyHint(DialogRoleKind kind, bool destructive) {
  switch (kind) {
    case DialogRoleKind::action:
      return destructive ? "Ctrl+Return" : "Return";
    case DialogRoleKind::cancel:
      return "Esc";
    default:
      return "";
  }
}

std::string roleTooltip(const std::string& label, const std::string& hint) {
  if (hint.empty()) return label;
  if (label.empty()) return hint;
  const std::string tail = "(" + hint + ")";
  if (label.size() >= tail.size() && label.compare(label.size() - tail.size(), tail.size(), tail) == 0) {
    return label;
  }
  return label + " " + tail;
}

bool returnTaken(const ReturnFocus& focus) {
  if (!focus.anyFocus) return true;
  if (focus.textField) return !focus.multiLine && !focus.fieldSubmitsItself && !focus.composing;
  // A focused button keeps Return for itself, while a check box or switch gives it up to the
  // default button.
  if (focus.activatable) return focus.toggle;
  return true;
}

std::vector<size_t> optionNumbering(const std::vector<OptionPlace>& options) {
  std::vector<size_t> order;
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i].placed) order.push_back(i);
  }
  // Options at the same spot keep their tree order. Places (50,10), (0,10), (0,0) give the order
  // 2, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (options[a].y != options[b].y) return options[a].y < options[b].y;
    return options[a].x < options[b].x;
  });
  return order;
}

bool rectsOverlap(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

PickerKeyAction pickerKeyAction(const KeyPress& press, const PickerFocus& focus) {
  if (press.type == KeyPress::Type::up || focus.composing) return PickerKeyAction::pass;
  const bool isReturn = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
  // Holding Return presses once: its repeats are eaten, whatever the modifiers.
  if (isReturn && press.type == KeyPress::Type::repeat) return PickerKeyAction::swallow;
  if (press.type == KeyPress::Type::repeat) return PickerKeyAction::pass;
  const bool plain = !press.ctrl && !press.alt && !press.shift;
  const bool ctrlOnly = press.ctrl && !press.alt && !press.shift;
  if ((press.key == Qt::Key_Escape && plain) || (press.key == Qt::Key_Period && ctrlOnly)) {
    return PickerKeyAction::cancel;
  }
  if (isReturn && ctrlOnly) return PickerKeyAction::main;
  if (!isReturn || !plain) return PickerKeyAction::pass;
  // With nothing to press under the focus, or while typing, Return goes straight to the main
  // button.
  if (!focus.anyFocus || focus.typing || !focus.activatable) return PickerKeyAction::main;
  // A control Tab reaches answers Return itself; a calendar day is picked and the picker closes with it.
  return focus.traversable ? PickerKeyAction::activate : PickerKeyAction::activateThenMain;
}

}  // namespace ombrel
