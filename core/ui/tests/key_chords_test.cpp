/*
 * Checks the photo shortcut table and what is derived from it: matching a key press to commands,
 * key labels, the help list and the menu's keys. It then covers the routes a press can take
 * through undo and the application shell, and the guard against doubled trash choices. Presses are
 * built by one helper as plain values, so no event loop or window takes part. Commands are looked
 * up by their position in the table, which is why its order is tested first.
 */
#include "core/ui/key_chords.h"

#include <gtest/gtest.h>

#include <Qt>

#include "core/ui/shell_keys.h"
#include "core/ui/shortcut_help.h"

namespace ombrel {
namespace {

using C = PhotoCommand;

// Builds a key-down press; tests that need a release, a repeat or typed text change the copy
// afterwards.
KeyPress press(int key, bool ctrl = false, bool shift = false, bool alt = false, bool keypad = false) {
  KeyPress p;
  p.key = key;
  p.ctrl = ctrl;
  p.shift = shift;
  p.alt = alt;
  p.keypad = keypad;
  return p;
}

TEST(PhotoShortcutsTest, TableHasOneEntryPerCommandInOrder) {
  ASSERT_EQ(photoShortcuts().size(), static_cast<size_t>(photoCommandCount));
  for (int i = 0; i < photoCommandCount; ++i) {
    // The enum value doubles as the index, so an entry added in one place and not at the same
    // position in the other fails here.
    EXPECT_EQ(static_cast<int>(photoShortcuts()[i].command), i);
    EXPECT_FALSE(photoShortcuts()[i].chords.empty());
  }
  EXPECT_EQ(ratingOf(C::rate3), 3);
  EXPECT_EQ(ratingOf(C::favorite), std::nullopt);
}

TEST(PhotoShortcutsTest, Matching) {
  const struct {
    const char* name;
    KeyPress event;
    // True while a text field has the focus. Ctrl+C then belongs to the field, but Ctrl+Shift+C
    // and Ctrl+Alt+C still reach the photo commands.
    bool typing;
    // Compared in order. One key may give several commands, as C does, and an empty list means
    // that the press is not a photo command.
    std::vector<C> expected;
  } cases[] = {
      {"ctrl+c copies", press(Qt::Key_C, true), false, {C::copy}},
      {"ctrl+c while typing is the field's", press(Qt::Key_C, true), true, {}},
      {"ctrl+a while typing", press(Qt::Key_A, true), true, {}},
      {"ctrl+backspace while typing", press(Qt::Key_Backspace, true), true, {}},
      {"ctrl+delete while typing", press(Qt::Key_Delete, true), true, {}},
      {"ctrl+shift+c while typing", press(Qt::Key_C, true, true), true, {C::copyAdjustments}},
      {"ctrl+alt+c while typing", press(Qt::Key_C, true, false, true), true, {C::copySmaller}},
      {"plain letter while typing", press(Qt::Key_F), true, {}},
      {"shifted digit rates", press(Qt::Key_Exclam, false, true), false, {C::rate1}},
      {"digit with shift on a layout that needs it", press(Qt::Key_4, false, true), false, {C::rate4}},
      {"keypad 3", press(Qt::Key_3, false, false, false, true), false, {C::rate3}},
      {"keypad 3 with shift", press(Qt::Key_3, false, true, false, true), false, {}},
      {"ctrl+3 is the shell's", press(Qt::Key_3, true), false, {}},
      {"alt+f", press(Qt::Key_F, false, false, true), false, {}},
      {"ctrl+alt+c only copies smaller", press(Qt::Key_C, true, false, true), false, {C::copySmaller}},
      {"c serves two commands", press(Qt::Key_C), false, {C::confirmDate, C::setCover}},
      {"shift+r rotates", press(Qt::Key_R, false, true), false, {C::rotate}},
      {"r restores", press(Qt::Key_R), false, {C::restore}},
      {"keypad enter opens", press(Qt::Key_Enter, false, false, false, true), false, {C::open}},
      {"delete trashes", press(Qt::Key_Delete), false, {C::trash}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(commandsForKey(c.event, c.typing), c.expected) << c.name;
  // A release gives nothing, or each stroke would act twice; a repeat counts like a press.
  KeyPress up = press(Qt::Key_F);
  up.type = KeyPress::Type::up;
  EXPECT_TRUE(commandsForKey(up, false).empty());
  KeyPress repeat = press(Qt::Key_F);
  repeat.type = KeyPress::Type::repeat;
  EXPECT_EQ(commandsForKey(repeat, false), std::vector<C>{C::favorite});
}

TEST(PhotoShortcutsTest, Labels) {
  EXPECT_EQ(shortcutLabel(C::trash), "Delete");
  EXPECT_EQ(shortcutLabel(C::info), "Ctrl+I");
  EXPECT_EQ(shortcutLabel(C::open), "Enter");
  EXPECT_EQ(shortcutLabel(C::copySmaller), "Ctrl+Alt+C");
  EXPECT_EQ(shortcutLabel(C::pasteAdjustments), "Ctrl+Shift+V");
  EXPECT_EQ(shortcutLabel(C::rate0), "0");
  // The label shows just the first chord, while this text lists them all, with "or" before the
  // last.
  EXPECT_EQ(chordsText(photoShortcutOf(C::trash)), "Delete, Backspace or Ctrl+Backspace");
  EXPECT_EQ(chordsText(photoShortcutOf(C::info)), "Ctrl+I or I");
}

TEST(ShortcutHelpTest, GeneratedRows) {
  const auto grid = photoCommandRows(true);
  ASSERT_EQ(grid.size(), 22u);
  EXPECT_EQ(grid[0], (HelpRow{"Enter", "Open"}));
  EXPECT_EQ(grid[5], (HelpRow{"0", "Clear the rating"}));
  // The five rating commands share one row, so there are fewer rows than commands; clearing the
  // rating keeps its own.
  EXPECT_EQ(grid[6], (HelpRow{"1 to 5", "Rate with that many stars"}));
  EXPECT_EQ(grid[15],
            (HelpRow{"Delete, Backspace or Ctrl+Backspace", "Move to trash, or delete when in the trash"}));
  EXPECT_EQ(grid.back(), (HelpRow{"J", "Jump to a month, in Photos"}));

  const auto viewer = photoCommandRows(false);
  // The viewer spells out the rows that are its own and folds the commands shared with the grid
  // into a single last row.
  ASSERT_EQ(viewer.size(), 8u);
  EXPECT_EQ(viewer[0], (HelpRow{"Ctrl+I or I", "Show or hide details"}));
  EXPECT_EQ(viewer[6], (HelpRow{"C", "Use as album cover, when opened from an album"}));
  EXPECT_EQ(viewer[7], (HelpRow{"F, 0 to 5, A, E, D, T, Shift+R, Delete, Backspace or Ctrl+Backspace, R, X",
                                "Same as in the grid"}));
}

TEST(ShortcutHelpTest, NineteenSectionsWithTheGeneratedRowsAtTheEndOfGridAndViewer) {
  const auto sections = helpSections();
  ASSERT_EQ(sections.size(), 19u);
  EXPECT_EQ(sections[0].title, "Everywhere");
  EXPECT_EQ(sections[2].title, "Photo grids");
  // The section's own 11 rows come first, then the 22 generated ones. A new grid command that adds
  // a row changes this sum and the count in the test above.
  EXPECT_EQ(sections[2].rows.size(), 11u + 22u);
  EXPECT_EQ(sections[3].rows.back().meaning, "Same as in the grid");
  EXPECT_EQ(sections[18].title, "Tags");
}

TEST(ShellKeysTest, UndoRoutes) {
  const auto undo = press(Qt::Key_Z, true);
  const auto redo = press(Qt::Key_Z, true, true);
  EXPECT_TRUE(isUndoChord(undo));
  EXPECT_TRUE(isRedoChord(redo));
  // Alt makes it a different chord, so Ctrl+Alt+Z must not undo.
  EXPECT_FALSE(isUndoChord(press(Qt::Key_Z, true, false, true)));
  EXPECT_EQ(undoKeyRoute(undo, false, false, false), UndoRoute::stack);
  // The third flag sends the chord to the screen instead of the stack.
  EXPECT_EQ(undoKeyRoute(redo, false, false, true), UndoRoute::screen);
  // The first flag wins over the third: the chord is passed on even though the screen could have
  // it.
  EXPECT_EQ(undoKeyRoute(undo, true, false, true), UndoRoute::pass);
  EXPECT_EQ(undoKeyRoute(undo, false, true, false), UndoRoute::pass);
  EXPECT_EQ(undoKeyRoute(press(Qt::Key_Z, true, false, true), false, false, false), UndoRoute::pass);
  EXPECT_EQ(undoKeyRoute(press(Qt::Key_Z), false, false, false), UndoRoute::pass);
  KeyPress held = undo;
  held.type = KeyPress::Type::repeat;
  // Holding the keys goes on undoing step by step.
  EXPECT_EQ(undoKeyRoute(held, false, false, false), UndoRoute::stack);
}

TEST(ShellKeysTest, AppKeys) {
  // A page that can go back, inside a mounted shell. Escape goes back from it with or without
  // Shift, but with Ctrl it is left to the shell.
  const AppKeyFacts page{.canGoBack = true, .shellMounted = true};
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Escape), page), AppKeyRoute::back);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Escape, false, true), page), AppKeyRoute::back);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Escape, true), page), AppKeyRoute::shell);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Left, false, false, true), page), AppKeyRoute::back);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Left), page), AppKeyRoute::shell);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_BracketLeft, true), page), AppKeyRoute::back);
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Escape), AppKeyFacts{.canGoBack = false}), AppKeyRoute::ignore);
  // While typing, Escape does not leave the page, even though going back is possible.
  EXPECT_EQ(appKeyRoute(press(Qt::Key_Escape), AppKeyFacts{.typing = true, .canGoBack = true}),
            AppKeyRoute::ignore);
  auto question = press(Qt::Key_Question, false, true);
  // The helper leaves the text empty, so the typed character is filled in here.
  question.text = "?";
  EXPECT_EQ(appKeyRoute(question, page), AppKeyRoute::help);
  question.ctrl = true;
  EXPECT_NE(appKeyRoute(question, page), AppKeyRoute::help);
  // With the focus outside the page, a shell key is ignored even though the shell is mounted.
  EXPECT_EQ(appKeyRoute(press(Qt::Key_1, true), AppKeyFacts{.focusInPage = false, .shellMounted = true}),
            AppKeyRoute::ignore);
}

TEST(MenuBarTest, RateItemsKeysAndLabels) {
  const char* expected[] = {"No Rating", "1 Star", "2 Stars", "3 Stars", "4 Stars", "5 Stars"};
  for (int i = 0; i <= 5; ++i)
    EXPECT_EQ(rateMenuLabel(i), expected[i]);
  EXPECT_EQ(menuKeyEquivalent(C::open), std::nullopt);
  // The menu need not show the first chord: the label for trash is Delete, but its menu key is
  // Ctrl+Backspace. Open has no menu key at all, so callers must check for an empty result.
  EXPECT_EQ(shortcutLabel(*menuKeyEquivalent(C::trash)), "Ctrl+Backspace");
  EXPECT_EQ(shortcutLabel(*menuKeyEquivalent(C::info)), "Ctrl+I");
  EXPECT_EQ(shortcutLabel(*menuKeyEquivalent(C::favorite)), "F");
  EXPECT_EQ(shortcutLabel(*menuKeyEquivalent(C::rate2)), "2");
  // The flag chooses Redo over Undo; without an action name the bare word stands alone.
  EXPECT_EQ(undoMenuLabel(false, std::string("Add to album")), "Undo Add to album");
  EXPECT_EQ(undoMenuLabel(true, std::nullopt), "Redo");
}

TEST(MenuBarTest, TrashChoicesCloseTogetherActOnce) {
  TrashRepeatGuard guard;
  EXPECT_TRUE(guard.accept(1000));
  // Times are in milliseconds. This one comes 300 after the accepted choice and is dropped, yet it
  // still moves the start of the window.
  EXPECT_FALSE(guard.accept(1300));
  EXPECT_FALSE(guard.accept(1700));  // 400 ms after the ignored one: the window restarted
  // 500 ms after the last choice seen, accepted or not, the guard opens again.
  EXPECT_TRUE(guard.accept(2200));
}

}  // namespace
}  // namespace ombrel
