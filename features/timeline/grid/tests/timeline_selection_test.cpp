/*
 * Exercises the selection through its public calls: sweeps, folded stacks, select mode, the
 * cursor, id order, new cell orders and the cached drag data. Several checks count notifications
 * or compare pointers, which makes silent calls and cache reuse part of the tested behaviour.
 */
#include "features/timeline/grid/timeline_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ombrel {
namespace {

// Each id carries its index, so the sweep steps below can be read against the expected ids.
const std::vector<std::string> kCells{"c0", "c1", "c2", "c3", "c4", "c5"};

// Sweep results are compared as sets because the order of ids depends on the path the sweep took.
std::set<std::string> setOf(const TimelineSelection& selection) {
  return {selection.ids().begin(), selection.ids().end()};
}

TEST(TimelineSelection, SweepsAndRestoresWhatItLeaves) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    bool adds;
    int start;
    std::vector<int> steps;
    std::set<std::string> after;
  };
  // In the third case the sweep covers c1 to c4 and returns to c2: c3 was selected before and
  // stays, c4 was not and goes. The case across the start moves from c3..c5 to c1..c3 in one step,
  // so c4 and c5 are given back while c1 and c2 are taken.
  const Case cases[] = {
      {"forward", {}, true, 1, {3}, {"c1", "c2", "c3"}},
      {"backward", {}, true, 4, {2}, {"c2", "c3", "c4"}},
      {"out and back restores", {"c3"}, true, 1, {4, 2}, {"c1", "c2", "c3"}},
      {"across the start", {"c5"}, true, 3, {5, 1}, {"c1", "c2", "c3", "c5"}},
      {"unselecting sweep restores on return", {"c0", "c1", "c2", "c3"}, false, 0, {3, 1}, {"c2", "c3"}},
      {"clamped past the ends", {}, true, 4, {40}, {"c4", "c5"}},
      {"back to the start leaves only the start", {"c2"}, true, 0, {3, 0}, {"c0", "c2"}},
  };
  for (const auto& c : cases) {
    TimelineSelection selection;
    selection.setSelected(c.before, true);
    selection.beginSweep(c.start, c.adds);
    EXPECT_EQ(selection.anchor(), c.start) << c.name;
    for (int step : c.steps)
      selection.sweepTo(step, kCells);
    EXPECT_EQ(setOf(selection), c.after) << c.name;
    selection.endSweep();
    EXPECT_FALSE(selection.sweeping()) << c.name;
    selection.sweepTo(0, kCells);  // no sweep: nothing
    EXPECT_EQ(setOf(selection), c.after) << c.name;
  }
}

TEST(TimelineSelection, StacksSelectAllTheirFramesByTheShownId) {
  TimelineSelection selection;
  selection.setExpansion([](const std::string& id) {
    return id == "s" ? std::vector<std::string>{"f1", "s", "f2"} : std::vector<std::string>{};
  });
  selection.toggle("s");
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"f1", "s", "f2"}));
  // setSelected takes ids as they are, without expansion, so just f1 leaves while s and f2 remain.
  selection.setSelected({"f1"}, false);
  selection.toggle("s");  // the shown frame is still selected: all go
  EXPECT_EQ(selection.count(), 0);
  EXPECT_EQ(selection.expand("x"), std::vector<std::string>{"x"});
  // The bounds may come in either order: a, the three frames of s, and b make 5.
  selection.selectRange({"a", "s", "b"}, 2, 0);
  EXPECT_EQ(selection.count(), 5);
  selection.selectRange({}, 0, 3);
  EXPECT_EQ(selection.count(), 5);
}

TEST(TimelineSelection, ModeAnchorAndNotifications) {
  TimelineSelection selection;
  int notes = 0;
  // The token has to be kept, since dropping it ends the subscription.
  auto token = selection.listen([&] { ++notes; });

  selection.clear();
  EXPECT_EQ(notes, 0) << "nothing selected, cursor hidden";

  selection.beginSelecting();
  EXPECT_TRUE(selection.isActive());
  selection.toggle("a");
  selection.toggle("a");
  EXPECT_TRUE(selection.isActive()) << "toggle keeps select mode";

  selection.setAnchor(3);
  selection.setSelected({"a"}, true);
  // This removal and the one below both empty the set; keepMode decides whether select mode and
  // anchor 3 survive.
  selection.setSelected({"a"}, false, /*keepMode=*/true);
  EXPECT_TRUE(selection.isActive());
  EXPECT_EQ(selection.anchor(), 3);
  selection.setSelected({"a"}, true);
  selection.setSelected({"a"}, false);
  EXPECT_FALSE(selection.isActive()) << "emptying ends select mode";
  EXPECT_EQ(selection.anchor(), -1);

  notes = 0;
  selection.setCursor(2);
  selection.setCursor(2);
  EXPECT_EQ(notes, 1);
  selection.hideCursor();
  selection.hideCursor();
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(selection.cursor(), 2);
  // Showing the cursor at 4 is the third note; clear is the fourth, because a visible cursor
  // counts as something to clear even with nothing selected.
  selection.setCursor(4);
  selection.clear();
  EXPECT_EQ(notes, 4);
  EXPECT_FALSE(selection.cursorVisible());
  EXPECT_EQ(selection.cursor(), 4);

  token.reset();
  selection.toggle("z");
  EXPECT_EQ(notes, 4);
}

TEST(TimelineSelection, IdsKeepTheirOrderAndTheCacheFollows) {
  TimelineSelection selection;
  selection.setSelected({"b", "a"}, true);
  // This refers to the cached list, which the next change drops, so it is read before that change.
  const auto& first = selection.ids();
  EXPECT_EQ(first, (std::vector<std::string>{"b", "a"}));
  selection.setSelected({"c", "b"}, true);
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(selection.containsAll({"a", "c"}));
  EXPECT_FALSE(selection.containsAll({"a", "d"}));
}

// Each case starts with the cursor at 3 and a sweep over 1..2 whose start is also the anchor.
// Losing cell 1 therefore takes both, losing cell 2 ends the sweep but keeps the anchor, and a
// lost cursor keeps index 3 and is just hidden.
TEST(TimelineSelection, RemapFollowsCellsToTheirNewPlaces) {
  struct Case {
    const char* name;
    std::function<int(int)> newIndexOf;
    int cursor;
    bool cursorVisible;
    int anchor;
    bool sweeping;
  };
  const Case cases[] = {
      {"shifted down by two", [](int i) { return i + 2; }, 5, true, 3, true},
      {"cursor's file gone", [](int i) { return i == 3 ? -1 : i; }, 3, false, 1, true},
      {"anchor gone, which also ends the sweep", [](int i) { return i == 1 ? -1 : i; }, 3, true, -1, false},
      {"sweep end gone", [](int i) { return i == 2 ? -1 : i; }, 3, true, 1, false},
  };
  for (const auto& c : cases) {
    TimelineSelection selection;
    selection.setCursor(3);
    selection.beginSweep(1, true);
    selection.sweepTo(2, kCells);
    selection.remap(c.newIndexOf);
    EXPECT_EQ(selection.cursor(), c.cursor) << c.name;
    EXPECT_EQ(selection.cursorVisible(), c.cursorVisible) << c.name;
    EXPECT_EQ(selection.anchor(), c.anchor) << c.name;
    EXPECT_EQ(selection.sweeping(), c.sweeping) << c.name;
  }
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// Comparing pointers shows reuse; holding first keeps its data alive, so new data can't turn up at
// the same address.
TEST(SelectionDragData, OneCopyServesTheSameSelectionAndScopeUntilEitherChanges) {
  TimelineSelection selection;
  selection.setSelected({"b", "a"}, true);
  const auto album = TimelineScope::collection("x");
  const auto first = selection.dragData(album);
  EXPECT_EQ(first->ids, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(first->scope, album);
  EXPECT_EQ(selection.dragData(album), first) << "reused for the same scope";
  selection.setCursor(1);
  EXPECT_EQ(selection.dragData(album), first) << "a cursor move leaves the selection as it was";

  SearchFilters sea;
  sea.text = "sea";
  const auto filtered = album.withFilters(sea);
  const auto other = selection.dragData(filtered);
  EXPECT_NE(other, first) << "another scope makes new data";
  EXPECT_EQ(other->scope, filtered);

  selection.toggle("c");
  const auto grown = selection.dragData(filtered);
  EXPECT_EQ(grown->ids, (std::vector<std::string>{"b", "a", "c"}))
      << "the next drag carries the new selection";
}

}  // namespace
}  // namespace ombrel
