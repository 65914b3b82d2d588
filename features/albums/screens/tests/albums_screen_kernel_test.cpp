/*
 * Checks the decisions behind the albums screen without opening a window: how many columns fit,
 * what a tap or key does, which albums a search finds, how the header is measured and what a drag
 * carries. Most checks are tables of input and result, but the selection test passes one selection
 * through a chain of taps. There a step depends on what the steps before it left selected and on
 * the anchor, so steps cannot be reordered or dropped alone.
 */
#include "features/albums/screens/albums_screen_kernel.h"
#include "features/albums/screens/library_header_layout.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using sync::db::CollectionRow;

TEST(AlbumGridColumns, RoundsHalvesAwayAndHoldsTwoToEight) {
  // The results fit (width - 32) / 170, rounded and then held between 2 and 8. For 700 that is 668
  // / 170 = 3.93, so 4; for 5000 it is 29.2, held at 8; for 0 it is negative, held at 2.
  const std::vector<std::pair<double, int>> cases = {
      {320, 2}, {200, 2}, {0, 2}, {32 + 170 * 2.5, 3}, {32 + 170 * 2.49, 2}, {700, 4}, {1000, 6}, {5000, 8}};
  for (const auto& [width, columns] : cases)
    EXPECT_EQ(albumGridColumns(width), columns) << width;
}

TEST(AlbumSelection, ShiftRangesToggleAndTheAnchorOutlivesClearing) {
  const std::vector<std::string> shown = {"a", "b", "c", "d", "e"};
  AlbumSelection selection;
  EXPECT_EQ(tapAlbum(selection, "b", false, false, shown), AlbumTapResult::open) << "nothing selected: opens";
  EXPECT_TRUE(selection.empty());

  // The tap reports extended although it only toggled "c". It also sets the anchor, from which the
  // next Shift tap reaches "e".
  EXPECT_EQ(tapAlbum(selection, "c", true, false, shown), AlbumTapResult::extended);
  EXPECT_EQ(selection.ids(), std::vector<std::string>{"c"}) << "no anchor yet: a toggle";
  tapAlbum(selection, "e", true, false, shown);
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"c", "d", "e"}));
  tapAlbum(selection, "d", false, false, shown);  // something selected: toggles
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"c", "e"}));
  // Taking an album out of the selection still makes it the anchor.
  EXPECT_EQ(selection.anchor(), "d");
  tapAlbum(selection, "d", true, false, shown);
  // The ids stand in the order they were selected, not the order shown, so "d" comes back at the
  // end.
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"c", "e", "d"})) << "the anchor again adds only it";
  // The range runs from "a" to the anchor "d". Only "a" and "b" are new and are appended in shown
  // order; "e" lies outside the range and stays.
  tapAlbum(selection, "a", true, false, shown);
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"c", "e", "d", "a", "b"}))
      << "a range never deselects";

  selection.clear();
  // The two Shift taps before this did not move the anchor, and clearing does not drop it, so the
  // next range runs from "b" to "d".
  EXPECT_EQ(selection.anchor(), "d") << "kept";
  tapAlbum(selection, "b", true, false, shown);
  EXPECT_EQ(selection.ids(), (std::vector<std::string>{"b", "c", "d"}));

  selection.clear();
  // "x" is not among the shown albums, which leaves an anchor that the next Shift tap cannot find.
  tapAlbum(selection, "x", false, true, shown);  // Ctrl toggles even with nothing selected
  EXPECT_EQ(selection.anchor(), "x");
  selection.clear();
  tapAlbum(selection, "c", true, false, shown);
  EXPECT_EQ(selection.ids(), std::vector<std::string>{"c"}) << "an anchor no longer shown: a toggle";

  selection.selectAll(shown);
  EXPECT_EQ(selection.ids().size(), 5u);
  // The result tells whether anything was dropped: five become two here, and the same call below
  // changes nothing.
  EXPECT_TRUE(selection.keepOnly({"a", "e"}));
  // The order comes from the list passed in, not from the selection.
  EXPECT_EQ(selection.shownSelected({"e", "a"}), (std::vector<std::string>{"e", "a"}));
  EXPECT_FALSE(selection.keepOnly({"a", "e"}));
}

TEST(AlbumsKeyTable, EachKeyInItsOrder) {
  using A = AlbumsKeyAction;
  // These are the values of Qt::Key for Escape, Delete, Backspace, F2 and Space.
  constexpr int esc = 0x01000000, del = 0x01000007, back = 0x01000003, f2 = 0x01000031, space = 0x20;
  struct Case {
    AlbumsKey key;
    AlbumsKeyState state;
    A action;
    const char* what;
  };
  // The fields are the number of selected albums, whether an album has the focus, and whether the
  // level is empty.
  const AlbumsKeyState none{0, false, false}, focused{0, true, false}, one{1, false, false},
      two{2, false, false}, empty{0, false, true};
  // After code and text, a key's flags are Ctrl, Alt and Shift. A letter may have several
  // meanings, tried in order: G merges two selected albums, does nothing with one, and starts a
  // search with none. Ctrl+Shift+A answers clearSelection even with nothing selected, so the key
  // is used up, while Escape is then ignored and can reach another handler.
  const std::vector<Case> cases = {
      {{esc, ""}, two, A::clearSelection, "Esc clears"},
      {{esc, ""}, none, A::ignored, "Esc with nothing selected goes on"},
      {{'A', "a", true}, none, A::selectAll, "Ctrl+A"},
      {{'A', "a", true}, empty, A::ignored, "Ctrl+A on an empty level is not consumed"},
      {{'A', "A", true, false, true}, none, A::clearSelection, "Ctrl+Shift+A is consumed"},
      {{'N', "n", true}, none, A::newAlbum, "Ctrl+N"},
      {{'Q', "q", true}, none, A::ignored, "other Ctrl keys"},
      {{'M', "m"}, focused, A::move, "M moves the focused album"},
      {{'M', "m"}, two, A::move, "M moves the selection"},
      {{'M', "m", false, true}, focused, A::ignored, "Alt+M"},
      {{'M', "m"}, none, A::openSearch, "M without targets types"},
      {{'G', "g"}, two, A::merge, "G merges two"},
      {{'G', "g"}, one, A::ignored, "G with one falls through, letters do not search while selecting"},
      {{'G', "g"}, focused, A::openSearch, "G with a focus types"},
      {{'/', "/"}, none, A::ignored, "/ never searches"},
      {{'?', "?", false, false, true}, none, A::ignored, "? never searches"},
      {{'E', "É", false, false, true}, none, A::openSearch, "Shift letters type"},
      {{space, " "}, focused, A::toggleFocused, "Space toggles the focused album"},
      {{space, " "}, none, A::ignored, "Space with nothing focused"},
      {{del, ""}, focused, A::remove, "Delete the focused album"},
      {{back, ""}, two, A::remove, "Backspace the selection"},
      {{del, ""}, none, A::ignored, "Delete without targets"},
      {{f2, ""}, one, A::rename, "F2 with one"},
      {{f2, ""}, focused, A::rename, "F2 on the focused album"},
      {{f2, ""}, two, A::ignored, "F2 with two does nothing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(albumsKeyAction(c.key, c.state), c.action) << c.what;
}

CollectionRow searchAlbum(const std::string& id, const std::string& name,
                          std::optional<std::string> parent = {}) {
  CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = "album";
  fields.name = name;
  fields.createdHlc = "h1";
  fields.parentId = std::move(parent);
  return CollectionRow(fields);
}

TEST(AlbumSearchResults, TitleMatchesFirstThenPathMatchesInSortedOrder) {
  // "Paris 2019" stands before "Louvre", so this is not alphabetical: results must keep the order
  // given within their group. For "paris", "Beach" comes earlier in the list but matches only
  // through its parent, so the title match passes it.
  const std::vector<CollectionRow> sorted = {searchAlbum("beach", "Beach", "paris"),
                                             searchAlbum("home", "Home"), searchAlbum("paris", "Paris 2019"),
                                             searchAlbum("louvre", "Louvre", "paris")};
  const sync::CollectionTree tree(sorted);
  std::vector<std::string> ids;
  for (const auto& result : albumSearchResults(sorted, tree, "paris"))
    ids.push_back(result.album.id() + (result.path ? " in " + *result.path : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"paris", "beach in Paris 2019", "louvre in Paris 2019"}));
  // A query of spaces counts as no query and finds all four albums.
  EXPECT_EQ(albumSearchResults(sorted, tree, "  ").size(), 4u);
  EXPECT_TRUE(albumSearchResults(sorted, tree, "zz").empty());
  EXPECT_EQ(albumsSelectedTitle(3), "3 selected");
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(LibraryHeaderLayout, WideFromSevenHundredAndTallerSmallTilesWithLargeText) {
  const auto narrow = libraryHeaderLayout(699, 1);
  EXPECT_FALSE(narrow.wide);
  EXPECT_EQ(narrow.coversPerRow, 2);
  EXPECT_EQ(narrow.smallPerRow, 4);
  // Two covers share what 32 and one gap of 12 leave: 655 / 2 = 327.5 wide, and 204.6875 high.
  EXPECT_DOUBLE_EQ(narrow.coverWidth, (699 - 32 - 12) / 2.0);
  EXPECT_DOUBLE_EQ(narrow.coverHeight, narrow.coverWidth * 10 / 16);
  EXPECT_DOUBLE_EQ(narrow.smallHeight, 72);
  const auto wide = libraryHeaderLayout(700, 1);
  EXPECT_TRUE(wide.wide);
  EXPECT_EQ(wide.coversPerRow, 4);
  EXPECT_EQ(wide.smallPerRow, 8);
  EXPECT_EQ(libraryHeaderLayout(699, 1.4).smallPerRow, 3);
  EXPECT_EQ(libraryHeaderLayout(700, 1.4).smallPerRow, 8);
  EXPECT_DOUBLE_EQ(libraryHeaderLayout(320, 2).smallHeight, 81.6);
  // At width 0 the margins alone exceed the space, so the tile width has to be held at zero or
  // above.
  EXPECT_GE(libraryHeaderLayout(0, 1).smallWidth, 0);
  // The whole height: two rows of covers and of small tiles when narrow, one of each when wide, three
  // rows of small tiles with large text.
  EXPECT_DOUBLE_EQ(narrow.height, 8 + 2 * narrow.coverHeight + 12 + 12 + 2 * 72 + 12);
  EXPECT_DOUBLE_EQ(wide.height, 8 + wide.coverHeight + 12 + 72);
  const auto large = libraryHeaderLayout(699, 1.4);
  // Three tiles a row instead of four push the same tiles into a third row, which brings a second
  // gap of 12.
  EXPECT_DOUBLE_EQ(large.height, 8 + 2 * large.coverHeight + 12 + 12 + 3 * large.smallHeight + 2 * 12);

  EXPECT_EQ(libraryBadgeText(0), "");
  EXPECT_EQ(libraryBadgeText(3), "3");
  EXPECT_EQ(libraryBadgeText(999), "999");
  EXPECT_EQ(libraryBadgeText(1000), "999+");
  // The trash tile has to stay last: the screen's test takes its bottom edge as the end of the
  // header.
  EXPECT_EQ(librarySmallTiles().back().route, "/trash");
  EXPECT_EQ(libraryCoverTiles().size(), 4u);
}

}  // namespace
}  // namespace ombrel

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_drag.h"

namespace ombrel {
namespace {

// A payload is the ids joined by line breaks, so an id cannot contain one, and two breaks in a row
// mean an empty id. One bad id refuses the whole payload.
TEST(AlbumDrag, PayloadsRoundTripAndDamagedOnesAreRefused) {
  const std::vector<std::string> ids = {"a1", "b-2", "ü3"};
  EXPECT_EQ(decodeAlbumDrag(encodeAlbumDrag(ids)), ids);
  EXPECT_FALSE(decodeAlbumDrag(""));
  EXPECT_FALSE(decodeAlbumDrag("a\n\nb")) << "an empty id";
  EXPECT_FALSE(decodeAlbumDrag(std::string(300, 'x')));
  EXPECT_FALSE(decodeAlbumDrag("a\tb"));
  std::string many;
  // The bound is inclusive, so this joins 10,001 short ids: valid one by one, but too many
  // together.
  for (int i = 0; i <= 10'000; ++i)
    many += (i ? "\n" : "") + std::to_string(i);
  EXPECT_FALSE(decodeAlbumDrag(many));
  // A single album is named; several are only counted.
  EXPECT_EQ(albumDragLabel({"Trip"}), "Trip");
  EXPECT_EQ(albumDragLabel({"Trip", "Home"}), "2 albums");
}

}  // namespace
}  // namespace ombrel
