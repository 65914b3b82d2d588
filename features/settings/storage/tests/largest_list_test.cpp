/*
 * Checks the logic under the list by size without a window or an event loop. Items pass through a
 * filter that remembers its last result; selection, cursor, keys and header texts then work on the
 * filtered rows. Selection is held by id and the cursor by row number, so both have to be fitted
 * again when the rows change. The remaining tests cover scrolling, menus, the trash texts and the
 * choice of an item's home.
 */
#include "features/settings/storage/largest_list.h"

#include <gtest/gtest.h>

namespace ombrel::settings::storage::largest_test {

using Kind = SizedItem::Kind;

// Leaves capture time, duration and file name unset, so a test that needs one sets it itself.
SizedItem item(const std::string& id, Kind kind, int64_t bytes, bool here = false) {
  SizedItem out;
  out.id = id;
  out.kind = kind;
  out.originalBytes = bytes;
  out.onThisMac = here;
  return out;
}

// Largest first, 1500 bytes in total, with "v" and "p" also on this computer. Each call makes a
// new list, which matters to the test that counts filter runs.
SizedItems sample() {
  return std::make_shared<const std::vector<SizedItem>>(std::vector<SizedItem>{
      item("v", Kind::video, 500, true), item("d", Kind::file, 400), item("p", Kind::photo, 300, true),
      item("r", Kind::photo, 200), item("n", Kind::photo, 100)});
}

std::vector<std::string> idsOf(const FilteredList& list) {
  std::vector<std::string> ids;
  for (const auto* row : list.rows)
    ids.push_back(row->id);
  return ids;
}

TEST(LargestList, FiltersByKindAndPlace) {
  auto items = sample();
  struct Case {
    SizeKind kind;
    SizeWhere where;
    std::vector<std::string> ids;
  };
  for (const auto& c : std::vector<Case>{{SizeKind::all, SizeWhere::any, {"v", "d", "p", "r", "n"}},
                                         {SizeKind::photos, SizeWhere::any, {"p", "r", "n"}},
                                         {SizeKind::videos, SizeWhere::any, {"v"}},
                                         {SizeKind::files, SizeWhere::any, {"d"}},
                                         {SizeKind::all, SizeWhere::here, {"v", "p"}},
                                         {SizeKind::photos, SizeWhere::away, {"r", "n"}}}) {
    // A new filter for each case, so that no result remembered from the case before can pass for
    // this one.
    SizeFilter filter;
    EXPECT_EQ(idsOf(filter.filtered(items, c.kind, c.where)), c.ids);
  }
  SizeFilter filter;
  const auto& all = filter.filtered(items, SizeKind::all, SizeWhere::any);
  EXPECT_EQ(all.total, 1500);
  // The plain file "d" is missing: the viewer takes photos and videos only, in the order of the
  // list.
  EXPECT_EQ(all.viewerIds(), (std::vector<std::string>{"v", "p", "r", "n"}));
  EXPECT_EQ(headerTitle(all), "5 items, 2 kB");
  EXPECT_EQ(whereLabel(SizeWhere::here), "Also on this computer");
  EXPECT_EQ(whereLabel(SizeWhere::away), "Not on this computer");
}

TEST(LargestList, FiltersAgainOnlyWhenSomethingChanged) {
  auto items = sample();
  SizeFilter filter;
  filter.filtered(items, SizeKind::all, SizeWhere::any);
  EXPECT_EQ(filter.filtered(items, SizeKind::all, SizeWhere::any).viewerIds().size(), 4u);
  // The second call had the same list, kind and place, so it reused the first result.
  EXPECT_EQ(filter.runs(), 1);
  // The viewer's ids, made at the first open, follow the list made again.
  EXPECT_EQ(filter.filtered(items, SizeKind::photos, SizeWhere::away).viewerIds(),
            (std::vector<std::string>{"r", "n"}));
  EXPECT_EQ(filter.runs(), 2);
  filter.filtered(items, SizeKind::videos, SizeWhere::any);
  EXPECT_EQ(filter.runs(), 3);
  // Equal items in a new list still count as a change: the lists are told apart by identity, not
  // by comparing their contents. A caller that rebuilds an unchanged list pays for another run.
  filter.filtered(sample(), SizeKind::videos, SizeWhere::any);
  EXPECT_EQ(filter.runs(), 4);
}

TEST(LargestList, FitPrunesSelectionAndCursor) {
  auto items = sample();
  SizeFilter filter;
  std::set<std::string> selection{"v", "p", "gone"};
  Cursor cursor{4, true};
  // Only "v" is left under the videos filter, so "p" and the unknown "gone" leave the selection.
  // Cursor row 4 is past the end and comes back to row 0, the last one, and stays shown.
  fitToList(filter.filtered(items, SizeKind::videos, SizeWhere::any), selection, cursor);
  EXPECT_EQ(selection, (std::set<std::string>{"v"}));
  EXPECT_EQ(cursor, (Cursor{0, true}));
  EXPECT_EQ(selectionCount(filter.filtered(items, SizeKind::videos, SizeWhere::any), selection),
            "1 item selected, 1 kB");
}

TEST(LargestList, Keys) {
  auto items = sample();
  SizeFilter filter;
  const auto& list = filter.filtered(items, SizeKind::all, SizeWhere::any);
  using Act = KeyOutcome::Act;
  std::set<std::string> none;
  // Starts hidden at row 0. The calls below share this cursor and move it, so their order is part
  // of the test.
  Cursor cursor;
  // The first Down shows the cursor where it is, the next one moves it.
  EXPECT_TRUE(listKey(ListKey::down, false, false, list, none, cursor, 10).moved);
  EXPECT_EQ(cursor, (Cursor{0, true}));
  listKey(ListKey::down, false, false, list, none, cursor, 10);
  EXPECT_EQ(cursor.index, 1u);
  // From row 1 a page of 10 would reach row 11; it stops at the last row, 4. Page up with a page
  // of 2 then lands on row 2.
  listKey(ListKey::pageDown, false, false, list, none, cursor, 10);
  EXPECT_EQ(cursor.index, 4u);
  listKey(ListKey::pageUp, false, false, list, none, cursor, 2);
  EXPECT_EQ(cursor.index, 2u);
  listKey(ListKey::home, false, false, list, none, cursor, 2);
  EXPECT_EQ(cursor.index, 0u);
  listKey(ListKey::end, false, false, list, none, cursor, 2);
  EXPECT_EQ(cursor.index, 4u);

  auto space = listKey(ListKey::space, false, false, list, none, cursor, 10);
  EXPECT_EQ(space.act, Act::toggle);
  // Space is for the cursor's row, here the last one, "n".
  EXPECT_EQ(space.ids, std::vector<std::string>{"n"});
  EXPECT_EQ(listKey(ListKey::enter, false, false, list, none, cursor, 10).act, Act::open);
  EXPECT_EQ(listKey(ListKey::a, true, false, list, none, cursor, 10).act, Act::selectAll);
  // The second flag, Shift, turns select all into clear selection.
  EXPECT_EQ(listKey(ListKey::a, true, true, list, none, cursor, 10).act, Act::clearSelection);
  // Down with the first modifier held is left to others instead of moving the cursor.
  EXPECT_FALSE(listKey(ListKey::down, true, false, list, none, cursor, 10).handled);

  std::set<std::string> two{"p", "v"};
  auto del = listKey(ListKey::del, false, false, list, two, cursor, 10);
  // The ids come in list order, largest first, not in the set's alphabetical order "p", "v".
  EXPECT_EQ(del.ids, (std::vector<std::string>{"v", "p"}));
  // Without a selection the key falls back to the row under the cursor.
  EXPECT_EQ(listKey(ListKey::backspace, false, false, list, none, cursor, 10).ids,
            std::vector<std::string>{"n"});
  // Escape undoes one thing at a time: first the selection, then the cursor.
  EXPECT_EQ(listKey(ListKey::escape, false, false, list, two, cursor, 10).act, Act::clearSelection);
  EXPECT_EQ(listKey(ListKey::escape, false, false, list, none, cursor, 10).act, Act::hideCursor);
  EXPECT_FALSE(cursor.shown);
  // Nothing to do: Escape is passed on, Delete finds no row but counts as handled.
  EXPECT_FALSE(listKey(ListKey::escape, false, false, list, none, cursor, 10).handled);
  // A hidden cursor names no row, so Delete can't hit one the user doesn't see marked.
  auto hiddenDelete = listKey(ListKey::del, false, false, list, none, cursor, 10);
  EXPECT_TRUE(hiddenDelete.handled);
  EXPECT_EQ(hiddenDelete.act, Act::none);
  EXPECT_FALSE(listKey(ListKey::other, false, false, list, none, cursor, 10).handled);

  FilteredList empty;
  Cursor still;
  auto onEmpty = listKey(ListKey::down, false, false, empty, none, still, 10);
  // The key is taken even with no rows, but there is no row to move to, so the cursor stays put.
  EXPECT_TRUE(onEmpty.handled);
  EXPECT_FALSE(onEmpty.moved);
}

TEST(LargestList, ScrollAndPageSize) {
  // A height of 0 gives a page of 10 instead of none. Otherwise the whole rows that fit are
  // counted, held between 1 and 100: 610 / 60 gives 10, and 30 / 60 is raised to 1.
  EXPECT_EQ(pageSizeFor(0, 60), 10);
  EXPECT_EQ(pageSizeFor(30, 60), 1);
  EXPECT_EQ(pageSizeFor(610, 60), 10);
  EXPECT_EQ(pageSizeFor(1e6, 60), 100);
  // Header 100, rows 60, view 300.
  EXPECT_EQ(scrollToRow(0, 100, 60, 50, 300, 1000), 0.0);
  // Row 2 spans 220 to 280 and is fully in view, so there is nothing to scroll. Row 0 is the
  // exception above: it goes to 0 even when visible, to bring the header back.
  EXPECT_EQ(scrollToRow(2, 100, 60, 0, 300, 1000), std::nullopt);
  // Below the view, the row's end is lined up with the bottom: 100 + 6 * 60 - 300 = 160.
  EXPECT_EQ(scrollToRow(5, 100, 60, 0, 300, 1000), 160.0);
  // Above the view, the row's start is lined up with the top: 100 + 3 * 60 = 280.
  EXPECT_EQ(scrollToRow(3, 100, 60, 400, 300, 1000), 280.0);
  // Row 40 would need 100 + 41 * 60 - 300 = 2260, which is cut to the furthest scroll, 1000.
  EXPECT_EQ(scrollToRow(40, 100, 60, 0, 300, 1000), 1000.0);
}

TEST(LargestList, RowTexts) {
  auto video = item("v", Kind::video, 5);
  video.setDurationMs(65'000);
  video.setCaptureMs(1);
  video.onThisMac = true;
  EXPECT_EQ(rowSubtitle(video, "1:05", std::string("5 Mar 2024")),
            "Video 1:05, 5 Mar 2024, on this computer");
  auto bare = item("w", Kind::video, 5);
  // The item has no duration, so the "0:00" passed in is dropped rather than shown as a length.
  EXPECT_EQ(rowSubtitle(bare, "0:00", std::nullopt), "Video");
  EXPECT_EQ(rowSubtitle(item("r", Kind::photo, 5), "", std::nullopt), "Photo");
  EXPECT_EQ(rowSubtitle(item("d", Kind::file, 5), "", std::nullopt), "File");
  EXPECT_EQ(emptyText(true), "Nothing of this kind here.");
  EXPECT_EQ(emptyText(false), "Nothing in the library yet.");
}

TEST(LargestList, MenusAndBar) {
  auto labels = [](const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries)
      out.push_back(entry.label);
    return out;
  };
  auto undated = item("p", Kind::photo, 5);
  // The empty label is the separator before the trash entry. Without a capture time the entry for
  // the day is left out.
  EXPECT_EQ(labels(rowMenu(undated)),
            (std::vector<std::string>{"Open", "Show in its album", "", "Move to trash"}));
  auto dated = undated;
  dated.setCaptureMs(3);
  EXPECT_EQ(labels(rowMenu(dated)),
            (std::vector<std::string>{"Open", "Show its day", "Show in its album", "", "Move to trash"}));
  EXPECT_EQ(labels(rowMenu(item("d", Kind::file, 5))),
            (std::vector<std::string>{"Open", "Show in Files", "", "Move to trash"}));

  EXPECT_TRUE(barActions(false, nullptr).empty());
  auto actions = barActions(true, &undated);
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].label, "Keep in...");
  // Unlike the row menu, the bar keeps the day button for an undated item, with its last field
  // false, so the other buttons stay in place.
  EXPECT_EQ(actions[2], (BarAction{"calendar_today", "Its day", "day", false}));
  auto file = item("d", Kind::file, 5);
  EXPECT_EQ(barActions(false, &file).back().label, "Show in Files");
}

TEST(LargestList, TrashTexts) {
  EXPECT_EQ(trashTitle(1), "Move this to trash?");
  EXPECT_EQ(trashTitle(3), "Move 3 items to trash?");
  EXPECT_EQ(
      trashText(2'000'000, 1, 30, ""),
      "Your bucket gets 2.0 MB back only once the trash is emptied, by you or after 30 days. Until then you "
      "can restore it from the trash. Files on your devices stay where they are.");
  // Two items change "it" to "them", an unknown period replaces the number of days, and a note
  // follows after a blank line. The empty note above adds nothing, not even the blank line.
  EXPECT_EQ(trashText(2'000'000, 2, std::nullopt, "Note."),
            "Your bucket gets 2.0 MB back only once the trash is emptied, by you or at the end of the trash "
            "period. Until then you can restore them from the trash. Files on your devices stay where they "
            "are.\n\nNote.");
}

TEST(LargestList, HomeChoosesAlbumBeforeSourceBeforeFolder) {
  EXPECT_EQ(chooseHome({}), std::nullopt);
  // The kind decides before the position: the folder and the source come first but lose to an
  // album, and of two albums the first is taken.
  EXPECT_EQ(chooseHome({{"f", "file_folder"}, {"s", "source"}, {"a", "album"}, {"b", "album"}})->id, "a");
  EXPECT_EQ(chooseHome({{"f", "file_folder"}, {"s", "source"}})->id, "s");
  EXPECT_EQ(chooseHome({{"x", ""}, {"f", "file_folder"}})->id, "f");
  // Kinds it doesn't know are passed over, so a list made up of them gives no home, just like an
  // empty one.
  EXPECT_EQ(chooseHome({{"x", ""}, {"y", "people"}}), std::nullopt);
}

}  // namespace ombrel::settings::storage::largest_test
