/*
 * Maps a key press and a snapshot of the page to one action, lays out the tile grid and works out
 * the scroll that reveals the cursor. Nothing is kept between calls. reviewScrollTo takes the grid
 * reviewGridOf makes, and both rely on the same gap of 4.
 */
#include "features/cleanup/screens/review_keys.h"

#include <Qt>
#include <algorithm>
#include <cmath>

namespace ombrel::cleanup {

ReviewKeyAction reviewKeyAction(int key, const ReviewKeyFacts& facts) {
  using A = ReviewKeyAction;
  // Tested first, so Space and Backspace edit the filter's text instead of toggling or confirming.
  if (facts.typing) {
    if (key == Qt::Key_Escape) return {A::clearFilter};
    if (key == Qt::Key_Down) return {A::focusPage};
    return {A::ignored};
  }
  if (!facts.reviewing) return {A::ignored};
  if (facts.command) {
    switch (key) {
      case Qt::Key_A:
        return {facts.shift ? A::untickAll : A::tickAll};
      case Qt::Key_F:
        return {A::focusFilter};
      case Qt::Key_Return:
      case Qt::Key_Enter:
        return {A::confirm};
      default:
        return {A::ignored};
    }
  }
  // A hidden cursor shows where it stands before the keys that go forward move it.
  const int step = facts.cursorShown ? 1 : 0;
  // Targets are clamped: Down from 8 among 10 items in 4 columns lands on 9.
  const auto move = [&](int target) {
    return facts.shownCount == 0 ? A{A::handled}
                                 : A{A::moveCursor, std::clamp(target, 0, facts.shownCount - 1)};
  };
  switch (key) {
    case Qt::Key_Right:
      return move(facts.cursor + step);
    case Qt::Key_Left:
      return move(facts.cursor - 1);
    case Qt::Key_Down:
      return move(facts.cursor + step * facts.columns);
    case Qt::Key_Up:
      return move(facts.cursor - facts.columns);
    case Qt::Key_Home:
      return move(0);
    case Qt::Key_End:
      return move(facts.shownCount - 1);
    case Qt::Key_Space:
      return {facts.cursor < facts.shownCount ? A::toggle : A::handled};
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      return {A::confirm};
    case Qt::Key_Escape:
      // Escape undoes one layer for each press: the filter, then the cursor, then it passes on.
      if (facts.filterSet) return {A::clearFilter};
      if (facts.cursorShown) return {A::hideCursor};
      return {A::ignored};
    default:
      return {A::ignored};
  }
}

ReviewGrid reviewGridOf(double width) {
  ReviewGrid grid;
  // n tiles with their gaps span 124n - 4. Width 500 gives ceil(504 / 124) = 5 columns of (500 -
  // 16) / 5 = 96.8.
  grid.columns = static_cast<int>(std::clamp(std::ceil((width + 4) / 124), 1.0, 64.0));
  grid.tileExtent = std::max(0.0, (width - (grid.columns - 1) * 4) / grid.columns);
  return grid;
}

std::optional<double> reviewScrollTo(int cursor, const ReviewGrid& grid, double gridTop, double offset,
                                     double viewport, double maxOffset) {
  const int row = cursor / std::max(1, grid.columns);
  const double rowTop = gridTop + row * (grid.tileExtent + 4);
  const double top = row == 0 ? 0 : rowTop;
  const double bottom = rowTop + grid.tileExtent;
  std::optional<double> jump;
  // The top edge is tested first, so it wins when a row is taller than the viewport.
  if (top < offset)
    jump = top;
  else if (bottom > offset + viewport)
    jump = bottom - viewport + 8;
  // The inner max keeps the clamp's bounds in order when maxOffset is negative.
  if (jump) jump = std::clamp(*jump, 0.0, std::max(0.0, maxOffset));
  return jump;
}

}  // namespace ombrel::cleanup
