/*
 * Checks the rows the album picker shows, without a window. Albums are built in memory, made into
 * a tree and an index, and turned into a list whose rows are compared as short strings. The cases
 * cover tree order, excluded albums, recent picks, searching and the default pick. One table of
 * queries also runs against the matcher of the albums screen, so both searches have to agree.
 */
#include "features/albums/screens/album_picker_list.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_match.h"

namespace ombrel {
namespace {

using sync::db::CollectionRow;
using Kind = AlbumPickerRow::Kind;

// No parent means a top-level album. Each album gets the same createdHlc, so the order the tests
// expect cannot come from the creation time.
CollectionRow album(const std::string& id, std::optional<std::string> name,
                    std::optional<std::string> parent = std::nullopt) {
  CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = "album";
  fields.name = std::move(name);
  fields.createdHlc = "h1";
  fields.parentId = std::move(parent);
  return CollectionRow(fields);
}

// Holds the rows, the tree over them and the last index together. Each call of list replaces the
// index and leaves it there, which lets the match test read its entries afterwards.
struct Library {
  // The parameter hides the member and has been moved from by the time the tree is built, so
  // this-> is needed. It also relies on rows being declared before tree, since members are
  // initialised in that order.
  explicit Library(std::vector<CollectionRow> rows) : rows(std::move(rows)), tree(this->rows) {}
  AlbumPickerList list(const AlbumPickerConfig& config, const std::vector<std::string>& recents,
                       std::string_view search) {
    index = AlbumPickerIndex(rows, tree, config.exclude);
    return buildAlbumPickerList(index, config, recents, search);
  }
  std::vector<CollectionRow> rows;
  sync::CollectionTree tree;
  AlbumPickerIndex index;
};

// "key@depth" per album row, the text of the others.
std::vector<std::string> shown(const AlbumPickerList& list) {
  std::vector<std::string> out;
  for (const auto& row : list.rows) {
    if (row.kind == Kind::album)
      out.push_back(albumPickerRowKey(row) + "@" + std::to_string(row.depth) +
                    (row.showsPath && row.entry->path ? " in " + *row.entry->path : ""));
    else if (row.kind == Kind::divider)
      out.push_back("--");
    else
      out.push_back(row.text);
  }
  return out;
}

// One chain four deep, trip, it, rome, deep, beside two albums without children.
Library nested() {
  return Library({album("trip", "Trips"), album("it", "Italy 2019", "trip"), album("rome", "Rome", "it"),
                  album("home", "Home"), album("emile", "Émile"), album("deep", "Deep", "rome")});
}

TEST(AlbumPickerList, WalksTheTreeInNameOrderWithExcludedAlbumsChildrenInTheirPlace) {
  auto library = nested();
  // Émile comes before Home, so the order ignores the accent; by plain bytes É would come after
  // every unaccented letter.
  EXPECT_EQ(shown(library.list({.allowTopLevel = true, .allowNew = true}, {}, "")),
            (std::vector<std::string>{"New album", "Top level", "--", "emile@0", "home@0", "trip@0", "it@1",
                                      "rome@2", "deep@3"}));
  // With "it" left out, rome moves up from depth 2 to 1 and deep from 3 to 2, still below trip.
  EXPECT_EQ(shown(library.list({.exclude = {"it"}}, {}, "")),
            (std::vector<std::string>{"emile@0", "home@0", "trip@0", "rome@1", "deep@2"}));

  Library alone({album("a", "A"), album("a1", "Inside", "a")});
  EXPECT_EQ(shown(alone.list({.exclude = {"a"}}, {}, "")), (std::vector<std::string>{"a1@0"}));
  // An album exists but is excluded, which gives the "No other album yet." row; the empty library
  // below gets no such row.
  Library only({album("a", "A")});
  EXPECT_EQ(shown(only.list({.exclude = {"a"}, .allowNew = true}, {}, "")),
            (std::vector<std::string>{"New album", "No other album yet."}));
  Library none({});
  EXPECT_EQ(shown(none.list({.allowNew = true}, {}, "")), (std::vector<std::string>{"New album"}));
}

TEST(AlbumPickerList, RecentsSearchAndTheDefaultPick) {
  auto library = nested();
  // Rome shows up twice, so its recent row has a key with a prefix. The default pick is the plain
  // id of the first recent that is left.
  auto list = library.list({.exclude = {"home"}}, {"rome", "home", "gone", "emile"}, "");
  EXPECT_EQ(shown(list),
            (std::vector<std::string>{"Recent", "recent-rome@0 in Trips / Italy 2019", "recent-emile@0",
                                      "All albums", "emile@0", "trip@0", "it@1", "rome@2", "deep@3"}))
      << "excluded and deleted picks fall away";
  EXPECT_EQ(list.defaultPick, "rome");

  // A single space is not an empty search: the recents go and each album sits at depth 0. The
  // default pick is then the first album listed.
  list = library.list({}, {"rome"}, " ");
  EXPECT_EQ(shown(list),
            (std::vector<std::string>{"emile@0", "home@0", "trip@0", "it@0 in Trips",
                                      "rome@0 in Trips / Italy 2019", "deep@0 in Trips / Italy 2019 / Rome"}))
      << "blanks: no recents, everything flat with its path";
  EXPECT_EQ(list.defaultPick, "emile");

  list = library.list({}, {}, "italy");
  EXPECT_EQ(shown(list), (std::vector<std::string>{"it@0 in Trips", "rome@0 in Trips / Italy 2019",
                                                   "deep@0 in Trips / Italy 2019 / Rome"}))
      << "a parent's name finds its sub-albums by their paths";
  // The "New album" row stays without a match but never becomes the default pick, so that stays
  // empty.
  list = library.list({.allowNew = true}, {}, "zzz");
  EXPECT_EQ(shown(list), (std::vector<std::string>{"New album", "--", "No album matches."}));
  EXPECT_EQ(list.defaultPick, std::nullopt);
}

// Both searches, the screen's and the picker's, go through one rule.
TEST(AlbumMatch, OneTableOfQueriesForBothSearches) {
  // École is written as a plain E plus a combining accent, to match queries in either form. Its
  // literal is split because a hex escape takes in every hex digit that follows, and the c of
  // "cole" is one.
  Library library({album("e", "Émile"),
                   album("d",
                         "E\xCC\x81"
                         "cole"),
                   album("s", "Straße"), album("p", "Paris", "e"), album("x", "100% done")});
  // The lone percent sign must match only "100% done"; read as a wildcard it would find all five
  // albums.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"emile", {"e", "p"}},  // the child by its path
      {"EMILE ", {"e", "p"}},
      {"Émile", {"e", "p"}},
      {"ecole", {"d"}},
      {"école", {"d"}},
      {"e\xCC\x81"
       "cole",
       {"d"}},
      {"straße", {"s"}},
      {"%", {"x"}},
      {"paris", {"p"}},
      {"émile / p", {}},  // the path holds only the ancestors
  };
  for (const auto& [query, expected] : cases) {
    std::vector<std::string> picked;
    // Looping over a member of the returned list is sound, because binding that member keeps the
    // whole temporary alive until the loop ends.
    for (const auto& row : library.list({}, {}, query).rows)
      if (row.kind == Kind::album) picked.push_back(albumPickerRowKey(row));
    // Both sides are sorted, as this test is about which albums match and not about their order.
    std::sort(picked.begin(), picked.end());
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(picked, sorted) << "picker: " << query;

    // Runs the same query through the screen's matcher, over the entries that the list call above
    // left in the index.
    const AlbumQuery screen(query);
    std::vector<std::string> found;
    for (const auto& entry : library.index.entries())
      if (screen.matches(entry.title, entry.path)) found.push_back(entry.album.id());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, sorted) << "screen: " << query;
  }
}

TEST(AlbumPickerList, FiftyDeepAndDeletedParents) {
  // Each album is the child of the one before, so n0 has depth 0 and n49 depth 49.
  std::vector<CollectionRow> rows;
  for (int i = 0; i < 50; ++i)
    rows.push_back(album("n" + std::to_string(i), "Level " + std::to_string(i),
                         i ? std::optional<std::string>("n" + std::to_string(i - 1)) : std::nullopt));
  Library deep(rows);
  const auto list = deep.list({}, {}, "");
  ASSERT_EQ(list.rows.size(), 50u);
  EXPECT_EQ(list.rows.back().depth, 49) << "the list keeps the depth; the row holds its indent";

  // A child whose parent is not among the listed albums is skipped with everything below it.
  Library partial({album("a", "A"), album("b", "B", "a")});
  // Only the rows lose the parent; the tree was built from both albums and still knows it. Album b
  // therefore has a parent that is not listed, and the list comes out empty.
  partial.rows.erase(partial.rows.begin());
  partial.index = AlbumPickerIndex(partial.rows, partial.tree, {});
  EXPECT_TRUE(buildAlbumPickerList(partial.index, {}, {}, "").rows.empty());
}

}  // namespace
}  // namespace ombrel
