/*
 * Runs the built condition against a seeded test index and also inspects its SQL text. The seed
 * gives different files one searchable feature apiece, so a result names the field that matched.
 * Tests that need more rows add them to their own fresh copy. The remaining tests count
 * placeholders and terms, which guards the match between SQL and bound values.
 */
#include "features/search/words/search_word_where.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::PlaceBox;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// Files are named after the case they serve, and their ids are what the tests expect back. Some
// exist to be left out: "thousand" would match "100%" if the percent sign were a wildcard,
// "numbers" holds 2019 as a JSON number, and "leftParis" and "deletedParis" have a removed
// membership and a deleted album.
struct Seeded {
  TestIndex index;

  Seeded() {
    addFile(index, "done", "file_name = '100% done.jpg'");
    addFile(index, "thousand", "file_name = '1000 done.jpg'");
    addFile(index, "under", "file_name = 'a_b.jpg'");
    addFile(index, "slash", "file_name = 'back\\slash.jpg'");
    addFile(index, "caption", R"(meta_json = '{"caption":"Dinner at Émile''s"}')");
    addFile(index, "camera", R"(meta_json = '{"cameraMake":"Fujifilm","cameraModel":"X100V"}')");
    addFile(index, "chat", R"(meta_json = '{"ext":{"chat":{"app":"Signal","chat":"Family","from":"Ana"}}}')");
    addFile(index, "tagged", R"(meta_json = '{"tags":["beach","Sunset"]}')");
    addFile(index, "numbers", R"(meta_json = '{"tags":[2019]}')");
    addFile(index, "inParis", "file_name = 'IMG_1.jpg'");
    addFile(index, "leftParis", "file_name = 'IMG_2.jpg'");
    addFile(index, "deletedParis", "file_name = 'IMG_3.jpg'");
    addFile(index, "inDecomposed", "file_name = 'IMG_4.jpg'");
    addFile(index, "placed", "lat = 48.85, lon = 2.35");
    album("paris", "Paris 2019", "NULL");
    album("gone", "Paris forever", "'h9'");
    album("cafe", "Cafe\xCC\x81 Me\xCC\x81mo", "NULL");  // stored decomposed
    member("inParis", "paris", 0);
    member("leftParis", "paris", 1);
    member("deletedParis", "gone", 0);
    member("inDecomposed", "cafe", 0);
  }

  // `deleted` is pasted into the SQL as a literal, so pass NULL for a live album or a value with
  // its own quotes, such as 'h9'. The id and name are bound.
  void album(const std::string& id, const std::string& name, const std::string& deleted) {
    index.exec(
        "INSERT INTO collections (id, kind, name, created_hlc, deleted_hlc) VALUES (?, 'album', ?, 'h1', " +
            deleted + ")",
        {DbValue(id), DbValue(name)});
  }
  // A removed membership keeps its row with `removed` set to 1, which the condition has to filter
  // out.
  void member(const std::string& file, const std::string& album, int removed) {
    index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
               {DbValue(file), DbValue(album), DbValue(int64_t(removed))});
  }

  // Searches without recognised text. The condition refers to the file row as f, so the query has
  // to use that alias.
  std::vector<std::string> find(const std::string& word, const std::vector<PlaceBox>& places = {}) {
    std::vector<DbValue> variables;
    const std::string where = searchWordWhere(word, variables, false, places);
    return index.db->call([&](DbContext& context) {
      std::vector<std::string> ids;
      for (const auto& row : context.select("SELECT f.id FROM files f WHERE " + where, variables))
        ids.push_back(std::get<std::string>(row.at(0)));
      // The query sets no order, so sorting makes the result comparable; expected lists must be in
      // sorted order too.
      std::sort(ids.begin(), ids.end());
      return ids;
    });
  }
};

using Ids = std::vector<std::string>;

TEST(SearchWordWhere, FindsEachFieldAndEscapesWhatLikeWouldReadAsWildcards) {
  Seeded seeded;
  // "émile" finds nothing because the caption holds É as one non-ASCII letter, which LIKE does not
  // fold. Its decomposed pattern starts with a plain e, but the stored text has no plain E there
  // to match.
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"100%", {"done"}},          // the percent sign is a letter here
      {"a_b", {"under"}},          // and so is the underscore
      {"k\\s", {"slash"}},         // and the backslash
      {"Émile", {"caption"}},      // a caption, in the typed encoding
      {"émile", {}},               // LIKE folds the case of ASCII letters only
      {"2019", {"inParis"}},       // through the album; a number among the tags is no tag
      {"fujifilm", {"camera"}},    // camera make
      {"x100", {"camera"}},        // camera model
      {"signal", {"chat"}},        // chat application
      {"fami", {"chat"}},          // chat name
      {"ana", {"chat"}},           // sender
      {"sunset", {"tagged"}},      // a tag
      {"paris", {"inParis"}},      // only through an album, and only a live membership of a live album
      {"café", {"inDecomposed"}},  // typed composed, stored decomposed
      {"Cafe\xCC\x81", {"inDecomposed"}},
      {"nothing-here", {}},
  };
  for (const auto& [word, expected] : cases)
    EXPECT_EQ(seeded.find(word), expected) << word;
}

// The reverse of the "café" case: the typed word is decomposed and the added album name is
// composed. The seeded album with a decomposed name matches as well, so two files come back.
TEST(SearchWordWhere, AComposedNameIsFoundByADecomposedWord) {
  Seeded seeded;
  seeded.album("memo", "Mémo", "NULL");
  seeded.member("thousand", "memo", 0);
  EXPECT_EQ(seeded.find("Me\xCC\x81mo"), (Ids{"inDecomposed", "thousand"}));
}

TEST(SearchWordWhere, AFileInOneOfTheWordsPlacesMatches) {
  Seeded seeded;
  // The word occurs in no seeded text, so the match can come only from the box. Latitude 48.85
  // lies between 48.7 and 49.0, and longitude 2.35 between 2.2 and 2.5.
  EXPECT_EQ(seeded.find("somewhere", {PlaceBox{2.5, 49.0, 48.7, 2.2}}), Ids{"placed"});
}

TEST(SearchWordWhere, TypedTextTravelsOnlyAsBoundValues) {
  // Starts with a value already in the list, as when an earlier word has added its own; the final
  // count leaves that one out.
  std::vector<DbValue> variables{DbValue(int64_t(7))};
  const std::string where = searchWordWhere("x'); DROP TABLE files; --", variables, false, {});
  EXPECT_EQ(where.find("DROP"), std::string::npos);
  EXPECT_EQ(std::get<int64_t>(variables.front()), 7);  // earlier words' values are kept
  EXPECT_EQ(size_t(std::count(where.begin(), where.end(), '?')), variables.size() - 1);
}

// The ten are the file name, seven metadata fields, the tags and the album names.
TEST(SearchWordWhere, HasTenTermsWithoutPlacesOrTextAndOneMorePerPlaceAndForText) {
  auto termsOf = [](const std::string& word, bool text, size_t places) {
    std::vector<DbValue> variables;
    const std::string where =
        searchWordWhere(word, variables, text, std::vector<PlaceBox>(places, PlaceBox{1, 1, 0, 0}));
    // Terms sit at depth one of the outer parentheses, joined by " OR ".
    size_t depth = 0, terms = 1;
    // Depth is updated before the test, so an OR between two spellings of one column, or inside a
    // subquery, sits at depth two or more and is not counted. The count starts at one because n
    // terms have n - 1 separators.
    for (size_t i = 0; i < where.size(); ++i) {
      if (where[i] == '(') ++depth;
      if (where[i] == ')') --depth;
      if (depth == 1 && where.compare(i, 4, " OR ") == 0) ++terms;
    }
    return terms;
  };
  EXPECT_EQ(termsOf("beach", false, 0), 10u);
  EXPECT_EQ(termsOf("beach", false, 2), 12u);
  EXPECT_EQ(termsOf("beach", true, 0), 11u);
  EXPECT_EQ(termsOf("b", true, 0), 10u);  // one character has no recognised-text query
  std::vector<DbValue> variables;
  // The typed form equals its composed form and is dropped as a duplicate, leaving two patterns
  // for ten columns.
  searchWordWhere("café", variables, false, {});
  EXPECT_EQ(variables.size(), 20u);  // two forms, one value each per column
}

TEST(SearchWordWhere, RecognisedTextIsSearchedOnlyWhenAsked) {
  Seeded seeded;
  // The word stands in the recognised text and in no seeded name or field, so the two searches
  // below can differ only through `includeText`.
  seeded.index.exec("INSERT INTO ml_text (file_id, version, body) VALUES ('thousand', 1, 'menu of the day')");
  std::vector<DbValue> variables;
  const std::string where = searchWordWhere("menu", variables, true, {});
  const auto ids = seeded.index.db->call([&](DbContext& context) {
    return context.select("SELECT f.id FROM files f WHERE " + where, variables).size();
  });
  EXPECT_EQ(ids, 1u);
  EXPECT_EQ(seeded.find("menu"), Ids{});
}

}  // namespace
}  // namespace ombrel
