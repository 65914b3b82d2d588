/*
 * Checks how scopes, file id lists and search filters compare and identify themselves. A scope's
 * key has to agree with its equality, and for a file list it rests on a digest of the ids, so much
 * here concerns which lists count as the same. Further tests cover the rows handed over once with
 * a list, the keys under which grid positions are stored, and the count of active filters.
 */
#include "features/timeline/model/timeline_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "features/timeline/model/first_page.h"

namespace ombrel {
namespace {

TEST(TimelineScope, EqualityAndKeys) {
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  // The three tags share a name: seaCounted differs in the count alone, seaOneSpelling in the
  // spellings alone.
  const TagCount sea{"sea", 4, {"sea", "Sea"}};
  const TagCount seaCounted{"sea", 9, {"sea", "Sea"}};
  const TagCount seaOneSpelling{"sea", 4, {"sea"}};
  struct Case {
    const char* name;
    TimelineScope a;
    TimelineScope b;
    bool equal;
  };
  // Each case gives one expectation for both equality and keys. Several pairs would collide under
  // a careless key: the ids "ab" against "a" and "b", or a trailing empty id against none.
  const Case cases[] = {
      {"plain kinds", TimelineScope(TimelineScopeKind::trash), TimelineScope(TimelineScopeKind::trash), true},
      {"other kinds", TimelineScope(TimelineScopeKind::trash), TimelineScope(TimelineScopeKind::hidden),
       false},
      {"albums", TimelineScope::collection("x"), TimelineScope::collection("x"), true},
      {"other albums", TimelineScope::collection("x"), TimelineScope::collection("y"), false},
      {"ranges", TimelineScope::dateRange(1, 2), TimelineScope::dateRange(1, 3), false},
      {"file lists", TimelineScope::files({"a", "b"}), TimelineScope::files({"a", "b"}), true},
      {"file lists in another order", TimelineScope::files({"a", "b"}), TimelineScope::files({"b", "a"}),
       false},
      {"ids run together", TimelineScope::files({"ab"}), TimelineScope::files({"a", "b"}), false},
      {"an empty id", TimelineScope::files({"a", ""}), TimelineScope::files({"a"}), false},
      {"no list is an empty list", TimelineScope::files(FileIdList()),
       TimelineScope::files(std::vector<std::string>()), true},
      {"the rows a list was read with are no part of it",
       TimelineScope::files(fileIdList({"a"}), std::make_shared<ListedRows>(nullptr, 0)),
       TimelineScope::files({"a"}), true},
      {"a first page is not a whole list of the same ids",
       TimelineScope::files(firstPageOf(std::vector<std::string>{"a"})), TimelineScope::files({"a"}), false},
      {"a file list is not the timeline", TimelineScope::files(std::vector<std::string>()),
       TimelineScope::timeline(), false},
      {"tags ignore the count", TimelineScope::tag(sea), TimelineScope::tag(seaCounted), true},
      {"tags compare spellings", TimelineScope::tag(sea), TimelineScope::tag(seaOneSpelling), false},
      {"reviews", TimelineScope::review(ReviewFilter::noAlbum),
       TimelineScope::review(ReviewFilter::guessedDate), false},
      {"filters", TimelineScope::timeline().withFilters(favourites), TimelineScope::timeline(), false},
      {"empty filters are none", TimelineScope::timeline().withFilters(SearchFilters{}),
       TimelineScope::timeline(), true},
      {"filters dropped", TimelineScope::timeline().withFilters(favourites).withoutFilters(),
       TimelineScope::timeline(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Equal scopes must share a key and different ones must not, or something stored under a key
    // could be taken for another scope's.
    EXPECT_EQ(c.a.key() == c.b.key(), c.equal) << c.name;
  }
}

// A search's list is held once: the scope shares it, and its key does not grow with it.
TEST(TimelineScope, AFileListIsSharedAndKeyedShort) {
  std::vector<std::string> ids;
  for (int i = 0; i < 100'000; ++i)
    ids.push_back("00000000-0000-4000-8000-" + std::to_string(i));
  // The list is made once here so that the pointer comparison below can show the scope holds this
  // very list and not a copy.
  const FileIdList list = fileIdList(ids);
  const auto scope = TimelineScope::files(list);
  EXPECT_EQ(scope.ids(), list);
  // The ids come to about 2.9 million characters, so a key below 120 cannot contain them.
  EXPECT_LT(scope.key().size(), 120u);
  // Built from a separate copy of the ids: the key depends on their text, not on where the list
  // lives.
  EXPECT_EQ(scope.key(), TimelineScope::files(ids).key());
  EXPECT_EQ(TimelineScope::timeline().ids(), nullptr);
  // The list is hashed in pieces of many ids: a change anywhere in it gives another key.
  struct Change {
    const char* name;
    std::function<void(std::vector<std::string>&)> apply;
  };
  // Each change is small and some keep the total length: the swap keeps every id, and the moved
  // character keeps even the joined text.
  const Change changes[] = {
      {"the first id", [](auto& list) { list.front() += "x"; }},
      {"an id in the middle", [](auto& list) { list[50'000].back() = 'y'; }},
      {"the last id", [](auto& list) { list.back() += "x"; }},
      {"two neighbours swapped", [](auto& list) { std::swap(list[70'000], list[70'001]); }},
      {"a character moved to the next id",
       [](auto& list) {
         // Id 20 ends in "0"; that character goes to the front of id 21, so joined together the
         // two read as before and only the boundary between them moves.
         list[21].insert(0, 1, list[20].back());
         list[20].pop_back();
       }},
  };
  for (const auto& change : changes) {
    // Each change starts from a fresh copy, so the changes do not add up.
    auto changed = ids;
    change.apply(changed);
    EXPECT_NE(scope.key(), TimelineScope::files(changed).key()) << change.name;
  }
}

// The ids of rows are a list of their own: it reads and compares as the ids it was given, whether they are
// all as long (one width for all) or not (an end kept for each, from the first id of another length on).
TEST(FileIds, TheIdsOfRowsAreAListOfTheirOwn) {
  // The first two lists have ids of one length. In the third, lengths first differ at index 2,
  // after two ids of width 2. The lists of empty ids have no text at all, so their size must come
  // from elsewhere.
  const std::vector<std::vector<std::string>> cases = {
      {"c", "a", "b"},
      {"00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000001"},
      {"ab", "ab", "a", "abc", ""},
      {"", "", "x"},
      {"", ""},
      {"only"},
  };
  for (const auto& ids : cases) {
    // Filled id by id, while the other list is built from the whole vector; both ways must give
    // the same list and digest.
    FileIds added;
    for (const auto& id : ids)
      added.push_back(id);
    const FileIds given(ids);
    for (const FileIds* list : {static_cast<const FileIds*>(&added), &given}) {
      EXPECT_EQ(*list, ids);
      EXPECT_EQ(list->toVector(), ids);
      EXPECT_EQ(list->size(), ids.size());
      EXPECT_EQ(list->back(), ids.back());
      EXPECT_EQ(list->digest(), FileIds(ids).digest());
    }
    // Asking for more ids than there are gives the whole list, as with the single id "only".
    EXPECT_EQ(added.head(2).toVector(),
              std::vector<std::string>(ids.begin(), ids.begin() + std::min<size_t>(2, ids.size())));
    // Dropping the last id must make the lists unequal, even for two empty ids against one, where
    // no character differs.
    auto shorter = ids;
    shorter.pop_back();
    EXPECT_FALSE(added == FileIds(shorter));
  }
  const FileIdList list = fileIdList({"c", "a", "b"});
  EXPECT_FALSE(*list == *fileIdList({"c", "b", "a"}));
  // Both pairs join to "abc", so the comparison has to respect where each id ends.
  EXPECT_FALSE(*fileIdList({"ab", "c"}) == *fileIdList({"a", "bc"}));
  EXPECT_EQ(std::find(list->begin(), list->end(), "b") - list->begin(), 2);
  EXPECT_EQ(TimelineScope::files(list).key(), TimelineScope::files({"c", "a", "b"}).key());
  // A first page holds the same ids and compares equal as a list; the mark that sets it apart is
  // asked for through isFirstPage, and the scope keys above depend on it.
  const FileIdList page = firstPageOf(*list);
  EXPECT_TRUE(isFirstPage(page));
  EXPECT_FALSE(isFirstPage(list));
  EXPECT_EQ(*page, *list);
  EXPECT_TRUE(FileIds().empty());
  EXPECT_TRUE(FileIds().head(3).empty());
}

// Lists read with their digests compare by them; any other pair compares id by id.
TEST(FileIds, ListsReadWithTheirDigestsCompareByThem) {
  // Feeds each id to the digest and the list in the same order, then stores the finished digest,
  // as a reader of many rows can do in one pass.
  const auto read = [&](std::vector<std::string> ids) {
    FileIdDigest digest;
    FileIds list;
    for (const auto& id : ids) {
      digest.add(id);
      list.push_back(id);
    }
    list.setDigest(digest.finish());
    return list;
  };
  const FileIds ab = read({"a", "b"});
  // The digest added up id by id must match the one a list works out for itself, or equal lists
  // would compare as different.
  EXPECT_EQ(ab.digest(), FileIds({"a", "b"}).digest());
  EXPECT_TRUE(ab.sameIdsAs(read({"a", "b"})));
  EXPECT_FALSE(ab.sameIdsAs(read({"b", "a"})));
  // Here one side was given no digest, so the ids themselves decide; the checks below put that
  // side first and second, for equal and unequal lists.
  EXPECT_TRUE(ab.sameIdsAs(FileIds({"a", "b"})));
  EXPECT_FALSE(FileIds({"a", "c"}).sameIdsAs(ab));
  EXPECT_FALSE(read({"a", "c"}).sameIdsAs(FileIds({"a", "b"})));
  EXPECT_TRUE(read({"a", "b"}).sameIdsAs(FileIds({"a", "b"})));
}

// The rows go to the first stream that asks, and to no one after: a later stream of the list reads it.
TEST(TimelineScope, ListedRowsAreGivenOnce) {
  const ListedRows::Rows rows =
      std::make_shared<const std::vector<TimelineEntry>>(std::vector<TimelineEntry>{{.id = "a"}});
  // Seven is an arbitrary commit count, there to be read back unchanged through a copy of the
  // scope.
  const auto scope = TimelineScope::files(FileIdList(), std::make_shared<ListedRows>(rows, 7));
  const auto copy = scope;
  EXPECT_EQ(copy.listedRows()->readAtCommit(), 7u);
  // Taking through the copy empties the holder for the original scope too, because both point to
  // the same ListedRows.
  EXPECT_EQ(copy.listedRows()->take(), rows);
  EXPECT_EQ(scope.listedRows()->take(), nullptr);
  // The local pointer is the last owner: take moved the rows out, so the scopes do not keep a
  // large list alive after it was handed over.
  EXPECT_EQ(rows.use_count(), 1);
  // Rows belong to a file list, so attaching them to the timeline leaves that scope without any.
  EXPECT_EQ(TimelineScope::timeline().withListedRows(std::make_shared<ListedRows>(rows, 0)).listedRows(),
            nullptr);
}

TEST(TimelineScope, PositionKeysAndNames) {
  EXPECT_EQ(TimelineScope::timeline().positionKey(), "timeline");
  EXPECT_EQ(TimelineScope::collection("abc").positionKey(), "album.abc");
  // A favorites scope has no position key, and neither has a collection scope made without an
  // album id, as there is nothing to tell its position from another album's.
  EXPECT_EQ(TimelineScope(TimelineScopeKind::favorites).positionKey(), std::nullopt);
  EXPECT_EQ(TimelineScope(TimelineScopeKind::collection).positionKey(), std::nullopt);
  EXPECT_EQ(toString(TimelineScopeKind::dateRange), "TimelineScopeKind.dateRange");
  EXPECT_EQ(toString(TimelineScopeKind::tag), "TimelineScopeKind.tag");
}

TEST(SearchFilters, CountsWhatTheButtonShows) {
  SearchFilters filters;
  EXPECT_TRUE(filters.isEmpty());
  // Text of blanks alone counts as no filter.
  filters.text = "  \t";
  EXPECT_TRUE(filters.isEmpty());
  filters.text = "beach";
  EXPECT_FALSE(filters.isEmpty());
  // Search text makes the filters non-empty but is not counted, so isEmpty and an activeCount of 0
  // do not mean the same.
  EXPECT_EQ(filters.activeCount(), 0);
  filters.hasLocation = true;
  filters.withoutLocation = true;
  filters.startMs = 5;
  filters.endMs = 9;
  filters.minRating = 3;
  // Five fields are set but three are counted: the two location fields as one, the start and end
  // as one, and the rating.
  EXPECT_EQ(filters.activeCount(), 3);
}

}  // namespace
}  // namespace ombrel
