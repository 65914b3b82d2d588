/*
 * Checks the rules that decide which button a key press reaches, first in dialogs and then in
 * pickers. Both take plain values describing roles, focus and key presses and return a decision,
 * so no window is created. The dialog tests cover the default button, who gets Return, the
 * tooltips and the numbering of options; the picker test runs one table of press and focus pairs
 * through a single function.
 */
#include "core/ui/dialog_rules.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>
#include <iterator>

namespace ombrel {
namespace {

using K = DialogRoleKind;

TEST(DialogRulesTest, DefaultButton) {
  // Cancel and Save: Save.
  EXPECT_EQ(defaultButton({{K::cancel, false, true}, {K::action, false, true}}), 1u);
  // Cancel and a destructive Delete: Cancel.
  EXPECT_EQ(defaultButton({{K::cancel, false, true}, {K::action, true, true}}), 0u);
  // Two safe actions: the later one.
  EXPECT_EQ(defaultButton({{K::action, false, true}, {K::cancel, false, true}, {K::action, false, true}}),
            2u);
  // The only action disabled: still the one Return aims at (and pressing it does nothing).
  EXPECT_EQ(defaultButton({{K::action, false, false}}), 0u);
  // An option is not a candidate, so a dialog with nothing else has no default.
  EXPECT_EQ(defaultButton({{K::option, false, true}}), std::nullopt);
}

TEST(DialogRulesTest, RoleButtonPrefersTheLastPressable) {
  // Each entry gives the kind, whether it is destructive and whether it is enabled. Entry 2 comes
  // last but is disabled, so the search falls back to entry 1.
  const std::vector<RoleEntry> roles = {
      {K::action, false, true}, {K::action, true, true}, {K::action, false, false}};
  EXPECT_EQ(roleButton(roles, K::action), 1u);
  // Asking for a harmless action skips entry 1 as destructive and entry 2 as disabled, which
  // leaves 0.
  EXPECT_EQ(roleButton(roles, K::action, false), 0u);
  EXPECT_EQ(roleButton(roles, K::action, true), 1u);
  EXPECT_EQ(roleButton({{K::cancel, true, true}}, K::cancel, false), 0u);  // cancel is never destructive
}

TEST(DialogRulesTest, ReturnTaken) {
  const struct {
    const char* name;
    ReturnFocus focus;
    // True where the dialog takes Return away from the focused item. A check box gives it up
    // although it can be activated, while a plain button keeps it.
    bool taken;
  } cases[] = {
      {"no focus", {}, true},
      {"single-line field", {.anyFocus = true, .textField = true}, true},
      {"multi-line field", {.anyFocus = true, .textField = true, .multiLine = true}, false},
      {"field with its own submit", {.anyFocus = true, .textField = true, .fieldSubmitsItself = true}, false},
      {"composing", {.anyFocus = true, .textField = true, .composing = true}, false},
      {"focused button", {.anyFocus = true, .activatable = true}, false},
      {"focused check box", {.anyFocus = true, .activatable = true, .toggle = true}, true},
      {"focus on something inert", {.anyFocus = true}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(returnTaken(c.focus), c.taken) << c.name;
}

TEST(DialogRulesTest, TooltipsNameTheKey) {
  // A destructive action asks for Ctrl with Return, so a stray Return cannot trigger it.
  EXPECT_EQ(roleTooltip("Delete", keyHint(K::action, true)), "Delete (Ctrl+Return)");
  EXPECT_EQ(roleTooltip("Save", keyHint(K::action, false)), "Save (Return)");
  EXPECT_EQ(roleTooltip("Cancel", keyHint(K::cancel, false)), "Cancel (Esc)");
  // A label that already names its key must not get it twice.
  EXPECT_EQ(roleTooltip("Cancel (Esc)", "Esc"), "Cancel (Esc)");
  EXPECT_EQ(roleTooltip("", "Esc"), "Esc");
  EXPECT_EQ(keyHint(K::option, true), "");
}

TEST(DialogRulesTest, OptionsAreNumberedRowByRowSkippingHiddenOnes) {
  // Entries are visibility, left and top. The row at 0 gives index 1 then 0, the row at 50 gives 2
  // then 4, and hidden index 3 gets no number.
  const std::vector<OptionPlace> twoColumns = {
      {true, 200, 0}, {true, 0, 0}, {true, 0, 50}, {false, 0, 25}, {true, 200, 50}};
  EXPECT_EQ(optionNumbering(twoColumns), (std::vector<size_t>{1, 0, 2, 4}));
  EXPECT_TRUE(rectsOverlap(0, 0, 10, 10, 5, 5, 10, 10));
  EXPECT_FALSE(rectsOverlap(0, 0, 10, 10, 10, 0, 10, 10));  // touching edges
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(PickerKeysTest, KeysFollowTheFocusInsideThePicker) {
  const auto key = [](int code, bool ctrl = false, KeyPress::Type type = KeyPress::Type::down) {
    KeyPress press;
    press.key = code;
    press.ctrl = ctrl;
    press.type = type;
    return press;
  };
  PickerFocus nothing;
  PickerFocus field{.anyFocus = true, .typing = true};
  PickerFocus composing{.anyFocus = true, .typing = true, .composing = true};
  // A day can be activated but is not traversable. That difference makes Return both choose it and
  // confirm the picker, where on a button it only activates.
  PickerFocus day{.anyFocus = true, .activatable = true, .traversable = false};
  PickerFocus button{.anyFocus = true, .activatable = true, .traversable = true};
  PickerFocus label{.anyFocus = true};
  using A = PickerKeyAction;
  // A held Return is swallowed so that it cannot confirm again, but a held Escape passes. While
  // text is being composed, Return and Escape both pass, since the input method needs them.
  const struct {
    KeyPress press;
    PickerFocus focus;
    A expected;
  } cases[] = {
      {key(Qt::Key_Escape), day, A::cancel},
      {key(Qt::Key_Period, true), field, A::cancel},
      {key(Qt::Key_Return, true), day, A::main},
      {key(Qt::Key_Enter, true), field, A::main},
      {key(Qt::Key_Return), nothing, A::main},
      {key(Qt::Key_Return), field, A::main},
      {key(Qt::Key_Return), label, A::main},
      {key(Qt::Key_Enter), day, A::activateThenMain},
      {key(Qt::Key_Return), button, A::activate},
      {key(Qt::Key_Return), composing, A::pass},
      {key(Qt::Key_Escape), composing, A::pass},
      {key(Qt::Key_Return, false, KeyPress::Type::repeat), field, A::swallow},
      {key(Qt::Key_Return, true, KeyPress::Type::repeat), day, A::swallow},
      {key(Qt::Key_Escape, false, KeyPress::Type::repeat), day, A::pass},
      {key(Qt::Key_Return, false, KeyPress::Type::up), day, A::pass},
      {key(Qt::Key_A), day, A::pass},
      {key(Qt::Key_Period), day, A::pass},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(pickerKeyAction(cases[i].press, cases[i].focus), cases[i].expected) << "case " << i;
  }
}

}  // namespace
}  // namespace ombrel
