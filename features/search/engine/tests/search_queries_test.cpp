#include "features/search/engine/search_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_sync/tests/query_fixtures.h"
#include "features/timeline/model/first_page.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel::search_queries_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::PlaceBox;
using sync::db::RowView;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using Ids = std::vector<std::string>;

// A handful of files, each found by one field, at distinct capture times (newer ids first below).
struct SearchLibrary {
  TestIndex index;

  SearchLibrary() {
    file("named", 9000, "file_name = 'Harbour walk.jpg'");
    file("captioned", 8000, R"(meta_json = '{"caption":"Lunch by the harbour"}')");
    file("tagged", 7000, R"(meta_json = '{"tags":["boats"]}')");
    file("inAlbum", 6000, "file_name = 'IMG_1.jpg'");
    file("leftAlbum", 5000, "file_name = 'IMG_2.jpg'");
    file("inOslo", 4000, "lat = 59.91, lon = 10.75");
    file("menu", 3000, "file_name = 'IMG_3.jpg'");
    file("sign", 2000, "file_name = 'IMG_4.jpg'");
    file("hiddenHarbour", 1500, "file_name = 'harbour.jpg', hidden = 1");
    file("trashedHarbour", 1400, "file_name = 'harbour2.jpg', trashed_ms = 5");
    file("archivedHarbour", 1300, "file_name = 'harbour3.jpg', archived = 1");
    file("pairedHarbour", 1200, "file_name = 'harbour.mov', pair_id = 'P', pair_role = 'clip'");
    file("oldHarbour", 100, "file_name = 'harbour old.jpg'");
    index.exec(
        "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('a', 'album', 'Sailing days', 'h1')");
    index.exec(
        "INSERT INTO file_collections (file_id, collection_id, removed) VALUES ('inAlbum', 'a', 0), "
        "('leftAlbum', 'a', 1)");
    text("menu", "soup of the day");
    text("sign", "no entry ok");
  }
  void file(const std::string& id, int64_t captureMs, const std::string& assignments) {
    addFile(index, id, assignments + ", capture_ms = " + std::to_string(captureMs));
  }
  void text(const std::string& id, const std::string& body) {
    index.exec("INSERT INTO ml_text (file_id, version, body) VALUES (?, 1, ?)", {DbValue(id), DbValue(body)});
  }
  // The ids alone, checked against the ids read with the grid's rows, which must be the same.
  Ids results(const SearchFilters& filters, const PlaceBoxesFor& boxesFor = {}) {
    auto [ids, withRows] = index->call([&](DbContext& context) {
      return std::pair(searchResultIds(context, filters, true, boxesFor),
                       searchResultRows(context, filters, true, boxesFor));
    });
    EXPECT_EQ(*withRows.ids, ids) << filters.text;
    // Named as they were read, as a list of the same ids is named.
    EXPECT_EQ(TimelineScope::files(withRows.ids).key(), TimelineScope::files(ids).key()) << filters.text;
    const auto rows = withRows.rows->take();
    Ids rowIds;
    for (const auto& row : *rows)
      rowIds.push_back(row.id);
    EXPECT_EQ(rowIds, ids) << filters.text;
    return ids;
  }
  // The files whose texts are hits, as the cells find them: every file's texts looked up.
  Ids hits(const std::string& text) {
    return index->call([&](DbContext& context) {
      const TextHits found = textHitIds(context, SearchFilters{.text = text});
      Ids all;
      context.eachRow("SELECT id FROM files", {}, [&](const RowView& row) { all.emplace_back(row.text(0)); });
      Ids files;
      for (const auto& row : textRowsOf(context, all))
        if (found.contains(row.rowid)) files.push_back(row.fileId);
      std::sort(files.begin(), files.end());
      files.erase(std::unique(files.begin(), files.end()), files.end());
      return files;
    });
  }
};

// Oslo is named by a two-word phrase only: neither word alone is a place.
std::vector<PlaceBox> osloBoxes(std::string_view query) {
  if (query == "oslo city") return {PlaceBox{11.0, 60.0, 59.8, 10.5}};
  return {};
}

TEST(SearchResultIds, FindsEachTermByItsFieldNewestFirst) {
  SearchLibrary library;
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"harbour", {"named", "captioned", "oldHarbour"}},  // name and caption; hidden and the rest never
      {"boats", {"tagged"}},
      {"sailing", {"inAlbum"}},         // a removed membership does not count
      {"oslo city", {"inOslo"}},        // each word unmatched, the phrase a place
      {"harbour walk", {"named"}},      // every term must match
      {"soup", {"menu"}},               // recognised text of three characters or more
      {"ok", {"sign"}},                 // and of two
      {"y", {"captioned", "inAlbum"}},  // one character skips recognised text ("day", "entry")
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(library.results(SearchFilters{.text = text}, osloBoxes), expected) << text;
  }
}

TEST(SearchResultIds, WithoutTermsListsEveryVisibleFileThatPassesTheFilters) {
  SearchLibrary library;
  const Ids all = library.results(SearchFilters{});
  EXPECT_EQ(all, (Ids{"named", "captioned", "tagged", "inAlbum", "leftAlbum", "inOslo", "menu", "sign",
                      "oldHarbour"}));
  EXPECT_EQ(library.results(SearchFilters{.hasLocation = true}), Ids{"inOslo"});
  EXPECT_EQ(library.results(SearchFilters{.text = "harbour", .endMs = 1000}), Ids{"oldHarbour"});
}

// The rows carry what a grid cell shows, as the index holds it, and the commit count they were read at.
TEST(SearchResultIds, RowsCarryTheGridsFieldsAsRead) {
  SearchLibrary library;
  library.file("clip", 20000,
               "kind = 'video', duration_ms = 1500, tz_offset_min = -300, width = 640, height = 480, "
               "favorite = 1, file_name = 'harbour clip.mov'");
  const auto read = library.index->call([](DbContext& context) {
    return searchResultRows(context, SearchFilters{.text = "harbour"}, true, {});
  });
  EXPECT_EQ(read.rows->readAtCommit(),
            library.index->call([](DbContext& context) { return context.commitsSoFar(); }));
  const auto rows = read.rows->take();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ(rows->front(), (TimelineEntry{.id = "clip",
                                          .captureMs = 20000,
                                          .tzOffsetMin = -300,
                                          .width = 640,
                                          .height = 480,
                                          .durationMs = 1500,
                                          .isVideo = true,
                                          .favorite = true}));
  EXPECT_EQ(rows->at(1).id, "named");
  EXPECT_FALSE(rows->at(1).isVideo);
  EXPECT_EQ(rows->at(1).durationMs, std::nullopt);
}

// The ids are the scope's own: once the stream lets go of the rows (it reads the list again after a
// commit), they are freed while the ids stay.
TEST(SearchResultIds, TheIdsDoNotKeepTheRowsAlive) {
  SearchLibrary library;
  const auto read = library.index->call([](DbContext& context) {
    return searchResultRows(context, SearchFilters{.text = "harbour"}, true, {});
  });
  auto rows = read.rows->take();
  ASSERT_TRUE(rows);
  Ids fromRows;
  for (const auto& row : *rows)
    fromRows.push_back(row.id);
  const std::weak_ptr<const std::vector<TimelineEntry>> held = rows;
  rows.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(*read.ids, fromRows);
  EXPECT_EQ(read.ids->toVector(), library.results(SearchFilters{.text = "harbour"}));
}

// A result longer than a page hands its newest rows over once, marked, before the rest; the rows read on
// past the page, on a thread of their own, come back in the statement's order with their facts. A result
// of a page or less hands nothing over.
TEST(SearchResultIds, ALongerResultHandsItsFirstPageOverOnceAndKeepsItsOrder) {
  for (const int count : {300, 301, 5000, 17000}) {
    TestIndex index;
    index->call([&](DbContext& context) {
      context.transaction([&] {
        for (int i = 0; i < count; ++i)
          context.execute(
              "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, file_name, duration_ms, "
              "favorite) VALUES (?, 'h1', '{}', ?, ?, ?, ?, ?)",
              {DbValue("f" + std::to_string(i)), DbValue(std::string(i % 3 == 0 ? "video" : "image")),
               DbValue(int64_t{i / 2}), DbValue("boat " + std::to_string(i) + ".jpg"),
               i % 3 == 0 ? DbValue(int64_t{i}) : DbValue(), DbValue(int64_t{i % 5 == 0})});
      });
    });
    const SearchFilters filters{.text = "boat"};
    std::vector<SearchRows> pages;
    auto [ids, read] = index->call([&](DbContext& context) {
      return std::pair(searchResultIds(context, filters, true, {}),
                       searchResultRows(context, filters, true, {},
                                        [&](SearchRows page) { pages.push_back(std::move(page)); }));
    });
    ASSERT_EQ(ids.size(), static_cast<size_t>(count));
    EXPECT_EQ(*read.ids, ids) << count;
    const auto rows = read.rows->take();
    ASSERT_EQ(rows->size(), ids.size()) << count;
    for (size_t i = 0; i < rows->size(); ++i) {
      const auto& row = (*rows)[i];
      const int n = std::stoi(row.id.substr(1));
      ASSERT_EQ(row.id, ids[i]) << count;
      EXPECT_EQ(row.captureMs, n / 2);
      EXPECT_EQ(row.isVideo, n % 3 == 0);
      EXPECT_EQ(row.durationMs, n % 3 == 0 ? std::optional<int64_t>(n) : std::nullopt);
      EXPECT_EQ(row.favorite, n % 5 == 0);
    }
    EXPECT_FALSE(isFirstPage(rows));
    if (count <= static_cast<int>(kSearchFirstPageRows)) {
      EXPECT_TRUE(pages.empty()) << count;
      continue;
    }
    ASSERT_EQ(pages.size(), 1u) << count;
    EXPECT_EQ(*pages[0].ids, Ids(ids.begin(), ids.begin() + kSearchFirstPageRows));
    EXPECT_TRUE(isFirstPage(pages[0].ids));
    EXPECT_FALSE(isFirstPage(read.ids));
    const auto page = pages[0].rows->take();
    EXPECT_TRUE(isFirstPage(page));
    EXPECT_EQ(*page, std::vector<TimelineEntry>(rows->begin(), rows->begin() + kSearchFirstPageRows));
  }
}

TEST(SearchResultIds, TypedSyntaxReachesOnlyBoundValues) {
  SearchLibrary library;
  library.file("percent", 50, "file_name = '100% \"done\" it''s.jpg'");
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"%", {"percent"}},
      {"_", {"inAlbum", "leftAlbum", "menu", "sign"}},
      {"\\", {}},
      {"'s", {"percent"}},
      {"\"done\"", {"percent"}},
      {std::string("a\0b", 3), {}},  // no recognised-text query, which would fail on it
      {"x') OR 1=1 --", {}},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<DbValue> values;
    const auto sql = searchResultSql(SearchFilters{.text = text}, true, {}, values);
    EXPECT_EQ(sql.find("1=1"), std::string::npos);
    EXPECT_EQ(library.results(SearchFilters{.text = text}), expected) << text;
  }
}

TEST(TextHitIds, MatchesAnyTermOfTwoCharactersOrMore) {
  SearchLibrary library;
  EXPECT_EQ(library.hits("soup"), Ids{"menu"});
  EXPECT_EQ(library.hits("ok"), Ids{"sign"});
  EXPECT_EQ(library.hits("day entry"), (Ids{"menu", "sign"}));  // any term, not all
  EXPECT_EQ(library.hits("o"), Ids{});
  EXPECT_EQ(library.hits("harbour"), Ids{});
}

// A cell's file is a hit when one of its texts is: every text of every asked file comes back, across the
// slices of a long list, and nothing of files not asked for or without text.
TEST(TextRowsOf, GivesEveryTextOfTheAskedFilesAcrossSlices) {
  TestIndex index;
  std::vector<FileTextRow> expected;
  Ids asked;
  index->call([&](DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < 1200; ++i) {
        const std::string id = "f" + std::to_string(i);
        if (i % 3 != 0) asked.push_back(id);
        if (i % 5 == 0) continue;  // no text
        for (int version = 1; version <= (i % 4 == 0 ? 2 : 1); ++version) {
          // Row ids in another order than the files'.
          const int64_t rowid = (1200 - i) * 10 + version;
          context.execute("INSERT INTO ml_text (rowid, file_id, version, body) VALUES (?, ?, ?, ?)",
                          {DbValue(rowid), DbValue(id), DbValue(int64_t(version)),
                           i % 6 == 1 ? DbValue() : DbValue("menu")});
          if (i % 3 != 0) expected.push_back({id, rowid});
        }
      }
    });
  });
  asked.push_back("unknown");
  auto rows = index->call([&](DbContext& context) { return textRowsOf(context, asked); });
  const auto byRow = [](const FileTextRow& a, const FileTextRow& b) { return a.rowid < b.rowid; };
  std::sort(rows.begin(), rows.end(), byRow);
  std::sort(expected.begin(), expected.end(), byRow);
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(index->call([&](DbContext& context) { return textRowsOf(context, {}); }).empty());
}

TEST(FilterContentMatches, KeepsVisibleFilteredIdsInInputOrderAcrossSlices) {
  TestIndex index;
  Ids input;
  index->call([&](DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < 1200; ++i) {
        const std::string id = "f" + std::to_string(i);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, hidden, trashed_ms, favorite) "
            "VALUES (?, 'h1', '{}', 'image', ?, ?, ?, ?)",
            {DbValue(id), DbValue(int64_t(i)), DbValue(int64_t(i % 7 == 0)),
             i % 11 == 0 ? DbValue(int64_t(1)) : DbValue(), DbValue(int64_t(i % 2))});
      }
    });
  });
  // Descending order, with an unknown id in between: the result follows the input, not the table.
  for (int i = 1199; i >= 0; --i)
    input.push_back("f" + std::to_string(i));
  input.insert(input.begin() + 600, "unknown");

  auto expectedFor = [&](bool favouritesOnly) {
    Ids expected;
    for (int i = 1199; i >= 0; --i)
      if (i % 7 != 0 && i % 11 != 0 && (!favouritesOnly || i % 2 == 1))
        expected.push_back("f" + std::to_string(i));
    return expected;
  };
  auto run = [&](const SearchFilters& filters) {
    return index->call([&](DbContext& context) { return filterContentMatches(context, input, filters); });
  };
  EXPECT_EQ(run(SearchFilters{.text = "ignored"}), expectedFor(false));
  EXPECT_EQ(run(SearchFilters{.favoritesOnly = true}), expectedFor(true));
  EXPECT_EQ(index->call([&](DbContext& context) { return filterContentMatches(context, {}, {}); }), Ids{});
}

}  // namespace ombrel::search_queries_test
