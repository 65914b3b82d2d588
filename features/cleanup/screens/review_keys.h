#pragma once

// The keys of the review of removed originals, its grid's geometry and how far the list scrolls to show
// the keyboard cursor: plain functions the page's model applies.

#include <optional>

namespace ombrel::cleanup {

struct ReviewKeyFacts {
  bool typing = false;     // the name filter has the keys
  bool reviewing = false;  // the review is up (not loading, running or finished)
  bool command = false;    // Control or Meta held
  bool shift = false;
  bool filterSet = false;
  int cursor = 0;
  bool cursorShown = false;
  int columns = 1;
  int shownCount = 0;
};

struct ReviewKeyAction {
  enum Kind {
    ignored,      // passes on
    handled,      // taken, nothing changes
    moveCursor,   // to `target`
    toggle,       // the shown item at the cursor
    confirm,      // the question before the run
    clearFilter,  // empties the filter; from the field the keys go back to the page
    focusPage,
    hideCursor,
    tickAll,
    untickAll,
    focusFilter,
  };
  Kind kind = ignored;
  int target = 0;
  bool operator==(const ReviewKeyAction&) const = default;
};

// `key` is a Qt key code.
ReviewKeyAction reviewKeyAction(int key, const ReviewKeyFacts& facts);

struct ReviewGrid {
  int columns = 1;
  double tileExtent = 120;
};
// Square tiles at most 120 wide, 4 apart, filling `width` (the grid's own width).
ReviewGrid reviewGridOf(double width);

// Where the list jumps so the cursor's row shows, or none when it shows already. `gridTop` is the grid's
// top in the list; the first row counts from the list's top so the header above it shows too.
std::optional<double> reviewScrollTo(int cursor, const ReviewGrid& grid, double gridTop, double offset,
                                     double viewport, double maxOffset);

}  // namespace ombrel::cleanup
