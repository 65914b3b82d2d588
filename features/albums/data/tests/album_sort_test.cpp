/*
 * Checks the sort keys, the natural comparison and the three list orders, along with album titles,
 * ancestor paths and the recent picks. The tests work on plain values: row builds a CollectionRow
 * in memory, and a CollectionTree is made straight from such rows, so no database is involved.
 * idsOf reduces a sorted list to its ids, which lets one comparison check the whole order.
 */
#include "features/albums/data/album_sort.h"

#include <gtest/gtest.h>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/data/recent_album_picks.h"

namespace ombrel {
namespace {

using sync::db::CollectionRow;

// A missing name stands for one that did not open. The defaults give a live, top-level album.
CollectionRow row(const std::string& id, std::optional<std::string> name, const std::string& kind = "album",
                  std::optional<std::string> parent = std::nullopt,
                  std::optional<std::string> deleted = std::nullopt) {
  CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = kind;
  fields.name = std::move(name);
  fields.createdHlc = "h1";
  fields.parentId = std::move(parent);
  fields.deletedHlc = std::move(deleted);
  return CollectionRow(fields);
}

std::vector<std::string> idsOf(const std::vector<CollectionRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows)
    ids.push_back(r.id());
  return ids;
}

TEST(AlbumSortKey, FoldsCaseAccentsAndTheNineLetters) {
  // The composed É and an E followed by a combining accent must give one key. İ lower-cases to i
  // plus a combining dot, and the dot is dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Émile", "emile"},       {"E\xCC\x81mile", "emile"},     {"Straße", "strasse"},
      {"Łódź", "lodz"},         {"ÆSIR Œuvre", "aesir oeuvre"}, {"Øre Þing ðð ı đ", "ore thing dd i d"},
      {"ǍLPHA", "ǎlpha"},  // outside the table: lower-cased, not folded
      {"İstanbul", "istanbul"},
  };
  for (const auto& [title, key] : cases)
    EXPECT_EQ(fromUtf16(albumSortKey(title)), key) << title;
}

TEST(AlbumNameComparator, SortsNaturallyWithTiesByTitleThenId) {
  const std::vector<CollectionRow> rows = {
      row("10", "Album 10"),
      row("02", "Album 02"),
      row("2", "Album 2"),
      row("plain", "Album"),
      row("one", "album 1"),
      row("E1", "Émile"),
      row("e1", "emile"),
      row("x2", "Trip"),
      row("x1", "Trip"),
      row("blank", "  "),
      row("src", std::nullopt, "source"),
      row("s2", "Straße"),
      row("s1", "strasse"),
      row("n", "file1a"),
      row("m", "file10"),
  };
  // 'blank' gets the title Album, the same as 'plain', so the id decides. 'emile' precedes
  // 'Émile', and 'Straße' precedes 'strasse', by title code units: e is 0x65 against 0xC9, S is
  // 0x53 against 0x73. The unnamed source sorts as Device folder, and file1a comes before file10
  // since 1 is less than 10.
  const auto sorted = sortCollections(rows, AlbumSort::name, {}, nullptr);
  EXPECT_EQ(idsOf(sorted), (std::vector<std::string>{"blank", "plain", "one", "2", "02", "10", "src", "e1",
                                                     "E1", "n", "m", "s2", "s1", "x1", "x2"}));
}

TEST(NaturalKeyCompare, ComparesDigitRunsAsNumbers) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int order;
  };
  // a2 and a02 are equal in value, so the one with fewer zeros goes first; a12 against a1b
  // compares 12 with 1, not the character 2 with b.
  const Case cases[] = {
      {u"a2", u"a10", -1}, {u"a2", u"a02", -1},  {u"a02", u"a10", -1},     {u"a007", u"a7", 1},
      {u"a", u"a1", -1},   {u"a12", u"a1b", 1},  {u"a19", u"a2", 1},       {u"a", u"a", 0},
      {u"b1", u"a2", 1},   {u"a100", u"a99", 1}, {u"x 5 y", u"x 5 z", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naturalKeyCompare(c.a, c.b), c.order) << fromUtf16(c.a) << " " << fromUtf16(c.b);
    // Swapping the sides must flip the sign, or a sort could not rely on the comparison.
    EXPECT_EQ(naturalKeyCompare(c.b, c.a), -c.order) << fromUtf16(c.a) << " " << fromUtf16(c.b);
  }
}

TEST(SortCollections, NewestAndMostItemsCountSubAlbums) {
  const std::vector<CollectionRow> rows = {row("a", "A"), row("b", "B"), row("child", "Child", "album", "b"),
                                           row("empty", "Empty"), row("c", "C")};
  const sync::CollectionTree tree(rows);
  // 'b' has no entry of its own: with the tree, its 2 items and its newest time of 900 are those
  // of 'child'.
  const std::map<std::string, CollectionStats> stats = {
      {"a", {3, 500, {}, {}}}, {"child", {2, 900, {}, {}}}, {"c", {3, 100, {}, {}}}};
  EXPECT_EQ(idsOf(sortCollections(rows, AlbumSort::newest, stats, &tree)),
            (std::vector<std::string>{"b", "child", "a", "c", "empty"}));
  // The counts are a 3, c 3, b 2, child 2 and empty 0; without the tree 'b' falls to 0 and lands
  // behind 'child'.
  EXPECT_EQ(idsOf(sortCollections(rows, AlbumSort::mostItems, stats, &tree)),
            (std::vector<std::string>{"a", "c", "b", "child", "empty"}));
  // Without the tree an album counts alone.
  EXPECT_EQ(idsOf(sortCollections(rows, AlbumSort::mostItems, stats, nullptr)),
            (std::vector<std::string>{"a", "c", "child", "b", "empty"}));
}

TEST(CollectionTitle, BlankOrUnopenedNamesReadAsTheKindsWord) {
  EXPECT_EQ(collectionTitle(row("a", "  Trip \n")), "Trip");
  EXPECT_EQ(collectionTitle(row("a", std::nullopt)), "Album");
  EXPECT_EQ(collectionTitle(row("a", " ")), "Album");
  EXPECT_EQ(collectionTitle(row("a", "", "source")), "Device folder");
  // A folder has no word of its own and reads like an album.
  EXPECT_EQ(collectionTitle(row("a", std::nullopt, "folder")), "Album");
}

TEST(CollectionPath, NamesLiveAncestorsSkippingDeletedOnes) {
  // 'gone' is deleted but still in the tree, so the way from 'leaf' up to 'top' passes through it.
  const std::vector<CollectionRow> all = {
      row("top", "Travel"), row("gone", "Gone", "album", "top", "h9"), row("leaf", "Rome", "album", "gone"),
      row("folder", "Files", "folder"), row("inFolder", "Inside", "album", "folder")};
  const sync::CollectionTree tree(all);
  std::map<std::string, CollectionRow> listed;
  // Takes live albums alone, which leaves 'gone' and the folder out of the map but not out of the
  // tree.
  for (const auto& r : all)
    if (r.kind() == "album" && !r.deletedHlc()) listed.emplace(r.id(), r);
  EXPECT_EQ(collectionPath(tree, listed, "top"), std::nullopt);
  EXPECT_EQ(collectionPath(tree, listed, "unknown"), std::nullopt);
  EXPECT_EQ(collectionPath(tree, listed, "leaf"), "Travel");
  EXPECT_EQ(collectionPath(tree, listed, "inFolder"), "");  // the folder is no listed album
}

TEST(RecentAlbumPicks, MovesToTheFrontAndKeepsFive) {
  std::vector<std::string> picks;
  // After the loop the picks read e, d, c, b, a.
  for (const char* id : {"a", "b", "c", "d", "e"})
    picks = rememberAlbumPick(picks, id);
  // 'c' is moved, not repeated, so nothing is lost; 'f' in the next check is new and pushes out
  // 'a', the oldest.
  EXPECT_EQ(rememberAlbumPick(picks, "c"), (std::vector<std::string>{"c", "e", "d", "b", "a"}));
  EXPECT_EQ(rememberAlbumPick(picks, "f"), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
}

}  // namespace
}  // namespace ombrel
