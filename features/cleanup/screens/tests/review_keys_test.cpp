// The review page's keys, grid and scrolling as tables of cases.

#include <gtest/gtest.h>

#include <Qt>

#include "features/cleanup/screens/review_keys.h"

namespace ombrel::cleanup {
namespace {

using A = ReviewKeyAction;

// Twelve shown items in rows of five, the cursor on 6 and shown, unless a case says otherwise.
ReviewKeyFacts facts(void (*change)(ReviewKeyFacts&) = nullptr) {
  // Fields not named here keep the defaults the struct gives them, so a case states just what
  // differs from plain browsing of the grid.
  ReviewKeyFacts f{.reviewing = true, .cursor = 6, .cursorShown = true, .columns = 5, .shownCount = 12};
  // A null pointer leaves the base facts as they are. The parameter is a plain function pointer,
  // so the lambdas in the table must capture nothing.
  if (change) change(f);
  return f;
}

// The expected answers keep two outcomes apart: handled means the page takes the key though
// nothing changes, as with Home on an empty grid, while ignored lets the key pass on. Space at
// cursor 12 of 12 items is handled too, since the last valid index is 11.
TEST(ReviewKeys, EachKeyInEachSituation) {
  struct Case {
    const char* what;
    int key;
    ReviewKeyFacts facts;
    ReviewKeyAction want;
  };
  // Moves are clamped to 0..11: Down from 9 would land on 14 and stops on 11, Up from 3 would land
  // on -2 and stops on 0. With the cursor hidden, Right and Down only reveal it at 6, but Left and
  // Up move at once, to 5 and 1. Escape undoes one thing at a time, the filter before the cursor.
  // While typing, just Escape and Down are taken from the field; even Control-A stays there.
  const Case cases[] = {
      {"right", Qt::Key_Right, facts(), {A::moveCursor, 7}},
      {"left", Qt::Key_Left, facts(), {A::moveCursor, 5}},
      {"down a row", Qt::Key_Down, facts(), {A::moveCursor, 11}},
      {"up a row", Qt::Key_Up, facts(), {A::moveCursor, 1}},
      {"down past the end stops on the last",
       Qt::Key_Down,
       facts([](auto& f) { f.cursor = 9; }),
       {A::moveCursor, 11}},
      {"up from the first row stops on 0",
       Qt::Key_Up,
       facts([](auto& f) { f.cursor = 3; }),
       {A::moveCursor, 0}},
      {"hidden: right shows it where it is",
       Qt::Key_Right,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::moveCursor, 6}},
      {"hidden: down shows it where it is",
       Qt::Key_Down,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::moveCursor, 6}},
      {"hidden: left moves at once",
       Qt::Key_Left,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::moveCursor, 5}},
      {"hidden: up moves at once",
       Qt::Key_Up,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::moveCursor, 1}},
      {"home", Qt::Key_Home, facts(), {A::moveCursor, 0}},
      {"end", Qt::Key_End, facts(), {A::moveCursor, 11}},
      {"home on an empty grid", Qt::Key_Home, facts([](auto& f) { f.shownCount = 0; }), {A::handled}},
      {"space", Qt::Key_Space, facts(), {A::toggle}},
      {"space with the cursor hidden",
       Qt::Key_Space,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::toggle}},
      {"space past the shown items", Qt::Key_Space, facts([](auto& f) { f.cursor = 12; }), {A::handled}},
      {"delete", Qt::Key_Delete, facts(), {A::confirm}},
      {"backspace", Qt::Key_Backspace, facts(), {A::confirm}},
      {"escape with a filter, cursor shown",
       Qt::Key_Escape,
       facts([](auto& f) { f.filterSet = true; }),
       {A::clearFilter}},
      {"escape without a filter hides the cursor", Qt::Key_Escape, facts(), {A::hideCursor}},
      {"escape with nothing to undo passes on",
       Qt::Key_Escape,
       facts([](auto& f) { f.cursorShown = false; }),
       {A::ignored}},
      {"control-a", Qt::Key_A, facts([](auto& f) { f.command = true; }), {A::tickAll}},
      {"control-shift-a", Qt::Key_A, facts([](auto& f) { f.command = f.shift = true; }), {A::untickAll}},
      {"control-f", Qt::Key_F, facts([](auto& f) { f.command = true; }), {A::focusFilter}},
      {"control-return", Qt::Key_Return, facts([](auto& f) { f.command = true; }), {A::confirm}},
      {"control-enter", Qt::Key_Enter, facts([](auto& f) { f.command = true; }), {A::confirm}},
      {"control-right is not a move", Qt::Key_Right, facts([](auto& f) { f.command = true; }), {A::ignored}},
      {"return alone", Qt::Key_Return, facts(), {A::ignored}},
      {"a letter", Qt::Key_B, facts(), {A::ignored}},
      {"typing: escape", Qt::Key_Escape, facts([](auto& f) { f.typing = true; }), {A::clearFilter}},
      {"typing: down", Qt::Key_Down, facts([](auto& f) { f.typing = true; }), {A::focusPage}},
      {"typing: space stays with the field",
       Qt::Key_Space,
       facts([](auto& f) { f.typing = true; }),
       {A::ignored}},
      {"typing: control-a stays with the field",
       Qt::Key_A,
       facts([](auto& f) { f.typing = f.command = true; }),
       {A::ignored}},
      {"running: nothing", Qt::Key_Space, facts([](auto& f) { f.reviewing = false; }), {A::ignored}},
      {"running: control-a",
       Qt::Key_A,
       facts([](auto& f) { f.reviewing = false, f.command = true; }),
       {A::ignored}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed text
  // tells which row of the table failed.
  for (const auto& c : cases)
    EXPECT_EQ(reviewKeyAction(c.key, c.facts), c.want) << c.what;
}

// Tiles fill the width with gaps of 4 between them, and a column is added as soon as a tile would
// pass 120. 368 gives three tiles, 3 * 120 + 2 * 4; 124 no longer fits one tile, so it gives two
// of 60.
TEST(ReviewKeys, GridColumnsAndTiles) {
  struct Case {
    double width;
    int columns;
    double tile;
  };
  // At 1040, eight columns would need tiles of 126.5, so there are nine with 8 gaps, 32 in all.
  // 100000 meets the cap of 64 columns, where tiles do grow past 120. The divisors are doubles
  // because integer division would drop the fraction, .5625 in the last case.
  for (const Case c : {Case{368, 3, 120}, Case{120, 1, 120}, Case{124, 2, 60}, Case{10, 1, 10},
                       Case{1040, 9, (1040 - 32) / 9.0}, Case{100000, 64, (100000 - 252) / 64.0}}) {
    const auto grid = reviewGridOf(c.width);
    EXPECT_EQ(grid.columns, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(grid.tileExtent, c.tile) << c.width;
  }
}

// An empty answer means the list stays put, which differs from 0.0, a jump to the top. The first
// row goes back to 0 even when it is already in view, so that what stands above the grid shows
// again.
TEST(ReviewKeys, TheListJumpsOnlyToShowTheCursorsRow) {
  // The 100 is the tile's 96 plus the gap of 4. Cursor 17 is in row 17 / 5 = 3, whose top is 200 +
  // 3 * 100 = 500.
  const ReviewGrid grid{.columns = 5, .tileExtent = 96};  // rows 100 apart
  struct Case {
    const char* what;
    int cursor;
    double offset;
    std::optional<double> want;
  };
  // The grid starts 200 down a list of 1000 seen through 400, so the offset goes up to 600.
  const Case cases[] = {
      {"first row, list at the top", 0, 0, std::nullopt},
      {"first row, list scrolled: back to the header", 2, 150, 0.0},
      {"a row fully shown", 6, 0, std::nullopt},                  // 300..396
      {"a row below: its bottom 8 above the end", 17, 0, 204.0},  // 500..596
      {"a row above: its top at the top", 11, 450, 400.0},
      {"a row past the end is held to the extent", 59, 0, 600.0},
  };
  // For cursor 17 the bottom edge gives 596 + 8 - 400 = 204. The 8 counts only once a jump is
  // needed: row 1 ends at 396 inside the 400 and stays put, though 396 + 8 would not fit. Cursor
  // 59 would ask for 1396 + 8 - 400 = 1004 and is held to 600.
  for (const auto& c : cases)
    EXPECT_EQ(reviewScrollTo(c.cursor, grid, 200, c.offset, 400, 600), c.want) << c.what;
}

}  // namespace
}  // namespace ombrel::cleanup
