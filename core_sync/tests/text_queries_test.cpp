/*
 * Checks how a search term is turned into full-text phrases, a glob and spellings, which stored
 * texts a term finds, and which texts still wait to be shipped. The search tests store bodies with
 * storeShardTexts, run the statement built for a term through filesFound and compare sets of file
 * ids, so neither row order nor repeated rows matter. Tests that change ml_text also ask FTS5,
 * through expectFtsInSync, whether its index still agrees with the table.
 */
#include "core_sync/src/db/text_queries.h"

#include <gtest/gtest.h>

#include <set>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::TestIndex;

// The files of the texts a term's statement finds: its file ids, or the files of the row ids it gives.
std::set<std::string> filesFound(TestIndex& index, const std::optional<TermQuery>& query) {
  // A term that gets no statement counts as finding nothing. An empty result therefore can't tell
  // "too short" from "no match", which is why some tests also check has_value.
  if (!query) return {};
  return index->call([&](DbContext& context) {
    std::vector<DbValue> args(query->args.begin(), query->args.end());
    std::set<std::string> ids;
    for (const auto& row : context.select(query->sql, args)) {
      // The column name tells the two kinds of statement apart: a row without file_id is taken to
      // hold an ml_text row id in its first column.
      if (row.has("file_id")) {
        ids.insert(convertText(row["file_id"]));
        continue;
      }
      for (const auto& text : context.select("SELECT file_id FROM ml_text WHERE rowid = ?", {row.at(0)}))
        ids.insert(convertText(text["file_id"]));
    }
    return ids;
  });
}

std::set<std::string> search(TestIndex& index, const std::string& term) {
  return filesFound(index, textSearchFileIds(term));
}

// Whole two-character bodies, two-character words beside gaps and inside words, diacritics, no text.
std::vector<ShardText> sampleTexts() {
  // Each entry is a body followed by its file id. The ids differ from the bodies so that a failed
  // comparison names the case.
  return {{"Hi, ok?", "hi"},
          {"say ok", "say"},
          {"OK", "exact"},
          {"Bookmark", "book"},
          {"okay", "okay"},
          {"took okra", "took"},
          {"Trip to zurich", "zurich"},
          {"", "empty"}};
}

// Thrown to leave the transaction without committing, so the rows deleted for the check are back
// afterwards. Having its own type keeps the catch from swallowing a DbError raised by the check
// itself.
struct RollBack {};

// FTS5's own check of the index against the content table. Rows without text never enter the index, so the
// check runs without them, in a transaction that is rolled back.
void expectFtsInSync(TestIndex& index) {
  index->call([](DbContext& context) {
    try {
      context.transaction([&] {
        context.execute("DELETE FROM ml_text WHERE body IS NULL OR body = ''");
        // A rank of 1 makes FTS5 compare the index with the content table as well as checking its
        // own structures. A mismatch fails this insert, so RollBack is never reached and the error
        // goes on to the test.
        context.execute("INSERT INTO ml_text_fts(ml_text_fts, rank) VALUES ('integrity-check', 1)");
        throw RollBack{};
      });
    } catch (const RollBack&) {
    }
  });
}

TEST(TextQueries, QuotingByLength) {
  // A phrase needs three characters, counted as characters and not bytes: two emoji take eight
  // bytes and still give nothing. A quote inside the term is doubled, so a"b becomes "a""b".
  EXPECT_EQ(ftsQuote(""), std::nullopt);
  EXPECT_EQ(ftsQuote("ab"), std::nullopt);
  EXPECT_EQ(ftsQuote("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(ftsQuote("Zürich"), "\"Zürich\"");
  EXPECT_EQ(ftsQuote("😀😀"), std::nullopt);
  // ftsMatchQuery serves terms of exactly two characters, so both one and three give nothing.
  EXPECT_FALSE(ftsMatchQuery("a").has_value());
  EXPECT_FALSE(ftsMatchQuery("abc").has_value());
  EXPECT_FALSE(textSearchFileIds("x").has_value());
  EXPECT_FALSE(textSearchFileIds("").has_value());
}

TEST(TextQueries, GapClassAndShortTermParts) {
  EXPECT_EQ(gapChars().size(), 49u);
  // In a GLOB class a ] directly after the opening bracket stands for itself, and so does a - just
  // before the closing one. Elsewhere they would end the class or form a range.
  EXPECT_EQ(gapClass().substr(0, 2), "[]");
  EXPECT_EQ(gapClass().back(), ']');
  EXPECT_EQ(gapClass().substr(gapClass().size() - 2), "-]");

  // The six parts are the full-text expression, the glob and four spellings for comparing whole
  // bodies.
  auto ok = *ftsMatchQuery("ok");
  ASSERT_EQ(ok.size(), 6u);
  EXPECT_EQ(ok[0].substr(0, 18), "\" ok\" OR \"\nok\" OR ");
  EXPECT_NE(ok[0].find("\"\"\"ok\""), std::string::npos);
  // Phrases with the gap after the term carry ^, which ties them to the start of the text; those
  // with the gap in front do not.
  EXPECT_NE(ok[0].find(" OR ^\"ok\"\"\" OR "), std::string::npos);
  EXPECT_EQ(ok[0].substr(ok[0].size() - 6), "^\"ok-\"");
  // 49 gap characters, each once before and once after the term, make 98 phrases and so 97 joins.
  size_t ors = 0;
  for (size_t at = ok[0].find(" OR "); at != std::string::npos; at = ok[0].find(" OR ", at + 1))
    ++ors;
  EXPECT_EQ(ors, 97u);
  EXPECT_EQ(ok[1], "*ok" + gapClass() + "*");
  EXPECT_EQ(std::vector<std::string>(ok.begin() + 2, ok.end()),
            (std::vector<std::string>{"ok", "oK", "Ok", "OK"}));

  struct Case {
    std::string term;
    std::string glob;
    std::vector<std::string> variants;
  };
  // The spellings start with the term as given, and the last distinct one is repeated until there
  // are four: a* has two, so A* fills the rest. In the glob, * is bracketed to stand for itself,
  // and É becomes a class of both its cases.
  for (const auto& c : std::vector<Case>{
           {"Ok", "*ok", {"Ok", "OK", "ok", "oK"}},
           {"12", "*12", {"12", "12", "12", "12"}},
           {"a*", "*a[*]", {"a*", "A*", "A*", "A*"}},
           {"Éa", "*[éÉ]a", {"Éa", "ÉA", "éa", "éA"}},
           {"\"x", "*\"x", {"\"x", "\"X", "\"X", "\"X"}},
           {"ß1", "*ß1", {"ß1", "ß1", "ß1", "ß1"}},
           {"😀a", "*😀a", {"😀a", "😀A", "😀A", "😀A"}},
       }) {
    auto parts = ftsMatchQuery(c.term);
    ASSERT_TRUE(parts) << c.term;
    EXPECT_EQ((*parts)[1], c.glob + gapClass() + "*") << c.term;
    EXPECT_EQ(std::vector<std::string>(parts->begin() + 2, parts->end()), c.variants) << c.term;
  }
  EXPECT_NE((*ftsMatchQuery("\"x"))[0].find("\" \"\"x\""), std::string::npos);
}

TEST(TextQueries, SearchFindsShortAndLongTerms) {
  TestIndex index;
  storeShardTexts(*index, sampleTexts());
  // In each text found, the pair is the whole body or touches a gap. In Bookmark and okay it has
  // no gap beside it.
  EXPECT_EQ(search(index, "ok"), (std::set<std::string>{"hi", "say", "exact", "took"}));
  EXPECT_EQ(search(index, "Zürich"), (std::set<std::string>{"zurich"}));
  EXPECT_EQ(search(index, "OKA"), (std::set<std::string>{"okay"}));
  // Three quotes are long enough to search; they must run as a plain phrase that matches nothing,
  // not as broken query syntax.
  EXPECT_EQ(search(index, "\"\"\""), (std::set<std::string>{}));
  EXPECT_EQ(search(index, "o"), (std::set<std::string>{}));
  expectFtsInSync(index);
}

// Row ids name the same texts as the file ids: whole two-character bodies, two-character words beside
// gaps, longer terms, diacritics, quotes, a term found nowhere, one too short to search.
TEST(TextQueries, RowidsFindTheSameTextsAsFileIds) {
  TestIndex index;
  auto texts = sampleTexts();
  texts.push_back({"a \"quoted\" word", "quoted"});
  storeShardTexts(*index, texts);
  for (const std::string term : {"ok", "Ok", "Zürich", "OKA", "ook", "\"quoted\"", "\"\"\"", "qzv", "o"}) {
    EXPECT_EQ(filesFound(index, textSearchRowids(term)), search(index, term)) << term;
  }
  // The comparisons above would also hold if both statements found nothing, so one term has to
  // find something.
  EXPECT_FALSE(filesFound(index, textSearchRowids("ok")).empty());
  EXPECT_FALSE(textSearchRowids("x").has_value());
  // The explicit length keeps the bytes after the NUL. The term has four characters, yet gets no
  // statement.
  EXPECT_FALSE(textSearchRowids(std::string("ab\0c", 4)).has_value());
}

TEST(TextQueries, ShardBookkeeping) {
  TestIndex index;
  index.exec(
      "INSERT INTO ml_text (file_id, version, body, shipped) VALUES ('mine', 1, 'local text', 0), "
      "('none', 1, NULL, 0), ('blank', 1, '', 0)");
  // A shard's text for a file that already has one leaves the local body in place.
  storeShardTexts(*index, {{"from elsewhere", "mine"}, {"remote", "theirs"}});
  EXPECT_EQ(textOfFile(*index, "mine"), "local text");
  EXPECT_EQ(textOfFile(*index, "theirs"), "remote");
  EXPECT_EQ(textOfFile(*index, "none"), std::nullopt);
  // An empty body reads as no text, just like NULL.
  EXPECT_EQ(textOfFile(*index, "blank"), std::nullopt);
  auto unshipped = unshippedTexts(*index);
  std::set<std::string> ids;
  for (const auto& text : unshipped)
    ids.insert(text.fileId);
  // The empty body still waits to be shipped, while the NULL one does not, nor does the text that
  // came from a shard.
  EXPECT_EQ(ids, (std::set<std::string>{"mine", "blank"}));

  // 1001 ids in one call, 999 of them naming no row: neither the length of the list nor unknown
  // ids may make it fail.
  std::vector<std::string> many{"mine", "blank"};
  for (int i = 0; i < 999; ++i)
    many.push_back("x" + std::to_string(i));
  markTextsShipped(*index, many);
  EXPECT_TRUE(unshippedTexts(*index).empty());
  expectFtsInSync(index);
}

TEST(TextQueries, IntegrityCheckCatchesABodyUpdateThatBypassesTheTriggers) {
  TestIndex index;
  storeShardTexts(*index, {{"sunset beach", "f"}});
  expectFtsInSync(index);
  // Only inserts and deletes keep the full-text index; rewriting a body in place leaves it stale.
  index.exec("UPDATE ml_text SET body = 'mountain' WHERE file_id = 'f'");
  // The index still holds the words of "sunset beach" while the table says "mountain". This also
  // proves that expectFtsInSync can fail.
  EXPECT_THROW(expectFtsInSync(index), DbError);
}

}  // namespace
}  // namespace ombrel::sync::db
