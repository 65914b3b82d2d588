// Which files' originals sit outside the link bucket, on a real encrypted index.

#include "core_links/src/records/link_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core_sync/tests/query_fixtures.h"

namespace ombrel::links {
namespace {

using sync::db::DbValue;

// Runs the condition from elsewhereExpression as the WHERE clause of a query over files. The alias
// f has to stay, because the condition is written for the query around it, and its arguments are
// bound from the same expression object. Collecting the ids in a set makes the comparison
// independent of row order.
std::set<std::string> elsewhereFiles(sync::db::fixtures::TestIndex& index,
                                     const std::optional<std::string>& link,
                                     const std::optional<std::string>& home) {
  auto expression = elsewhereExpression(link, home);
  std::set<std::string> out;
  index->call([&](sync::db::DbContext& context) {
    for (auto& row : context.select("SELECT f.id FROM files f WHERE " + expression.sql, expression.args))
      out.insert(sync::db::convertText(row.at(0)));
  });
  return out;
}

// Adds one file_stores row. With present false the row exists but says that the store lacks the
// file, which is not the same as having no row.
void stored(sync::db::fixtures::TestIndex& index, const std::string& file, const std::string& store,
            bool present) {
  index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
             {DbValue(file), DbValue(store), DbValue(int64_t{present})});
}

// Store ids reach the index from other devices: one with a quote and a LIKE wildcard matches only itself.
TEST(LinkFilesTest, LinkStoreIdWithQuoteAndWildcardMatchesExactly) {
  sync::db::fixtures::TestIndex index;
  const std::string linkStore = "st'%x";
  for (const char* id : {"a", "b", "c", "d"})
    sync::db::fixtures::addFile(index, id);
  // Only a has a present row under the exact id. As a LIKE pattern, st'%x would also match b's
  // st'%xy or c's st'%X through the wildcard or case folding, and d has the right id but present
  // 0.
  stored(index, "a", linkStore, true);
  stored(index, "b", "st'%xy", true);
  stored(index, "c", "st'%X", true);
  stored(index, "d", linkStore, false);
  EXPECT_EQ(elsewhereFiles(index, linkStore, "home"), (std::set<std::string>{"b", "c", "d"}));
}

TEST(LinkFilesTest, WithTheHomeStoreHostingLinksOnlyOriginalsMissingFromHomeAreElsewhere) {
  sync::db::fixtures::TestIndex index;
  index->putKv("libraryId", "lib'%");
  for (const char* id : {"a", "b", "c"})
    sync::db::fixtures::addFile(index, id);
  // Here a missing row and a row with present 0 differ: a is marked absent from home and is
  // elsewhere, while c has no row for lib'% itself and still counts as being at home.
  stored(index, "a", "lib'%", false);
  stored(index, "b", "lib'%", true);
  stored(index, "c", "lib'%x", false);
  EXPECT_EQ(elsewhereFiles(index, "lib'%", "lib'%"), std::set<std::string>{"a"});
  // No link store gives the same answer as a link store equal to the home store.
  EXPECT_EQ(elsewhereFiles(index, std::nullopt, "lib'%"), std::set<std::string>{"a"});
}

// Selects the columns from linkFileColumns for each file, with the home store fixed to "home". The
// ordering by id lets the tests take rows[0] as file a and rows[1] as file b.
std::vector<sync::db::ResultRow> linkFileRows(sync::db::fixtures::TestIndex& index, const std::string& link) {
  auto columns = linkFileColumns(link, "home");
  std::vector<sync::db::ResultRow> rows;
  index->call([&](sync::db::DbContext& context) {
    rows = context.select("SELECT " + columns.sql + " FROM files f ORDER BY f.id", columns.args);
  });
  return rows;
}

TEST(LinkFilesTest, TheColumnsReadTheFileItsMetadataAndWhereItsOriginalIs) {
  sync::db::fixtures::TestIndex index;
  sync::db::fixtures::addFile(index, "a",
                              "file_name = 'a.jpg', width = 4000, quarter_turns = 1, thumb_s_bytes = 77, "
                              "meta_json = '{\"caption\":\"Lake\",\"ext\":{\"linkUpload\":{\"link\":\"L\","
                              "\"ids\":[\"c1\"]}},\"tzOffsetMin\":60,\"cameraMake\":\"  Canon \","
                              "\"cameraModel\":\"R6\",\"lensModel\":\"  \",\"fNumber\":2.8,"
                              "\"exposureSeconds\":0.01,\"iso\":200,\"focalMm\":35,\"lat\":1.5}'");
  // File b gets neither metadata nor a store row, so it covers the empty side: elsewhere is 1 and
  // it has no details.
  sync::db::fixtures::addFile(index, "b");
  stored(index, "a", "st'%x", true);

  auto rows = linkFileRows(index, "st'%x");
  ASSERT_EQ(rows.size(), 2u);
  sync::db::RowReader a(rows[0], std::nullopt);
  EXPECT_EQ(a.text("id"), "a");
  EXPECT_EQ(a.optText("file_name"), "a.jpg");
  EXPECT_EQ(a.optInteger("width"), 4000);
  EXPECT_EQ(a.integer("quarter_turns"), 1);
  EXPECT_EQ(a.integer("thumb_s_bytes"), 77);
  EXPECT_EQ(a.optText("caption"), "Lake");
  EXPECT_EQ(a.optText("up_link"), "L");
  // The id list arrives as JSON text, not yet parsed or checked for shape.
  EXPECT_EQ(a.optText("up_ids"), R"(["c1"])");
  EXPECT_EQ(a.optReal("md_lat"), 1.5);
  EXPECT_EQ(a.integer("elsewhere"), 0);
  EXPECT_EQ(sync::db::RowReader(rows[1], std::nullopt).integer("elsewhere"), 1);

  // "  Canon " is trimmed to "Canon", and the lens of two spaces becomes empty after trimming and
  // is left out. The latitude is read as the column md_lat and has no place in these details.
  LinkDetails details;
  details.tz = 60;
  details.make = "Canon";
  details.model = "R6";
  details.f = 2.8;
  details.exp = 0.01;
  details.iso = 200;
  details.mm = 35.0;
  EXPECT_EQ(detailsOfRow(rows[0]), details);
  EXPECT_EQ(detailsOfRow(rows[1]), std::nullopt);
}

TEST(LinkFilesTest, DetailsOutsideTheirRulesAreLeftOut) {
  sync::db::fixtures::TestIndex index;
  // A number as make, a text as fNumber, a negative iso and an offset of 99999 minutes each fail
  // alone; focalMm 50.5 still comes through.
  sync::db::fixtures::addFile(index, "a",
                              "meta_json = '{\"cameraMake\":7,\"fNumber\":\"2.8\",\"iso\":-5,"
                              "\"tzOffsetMin\":99999,\"focalMm\":50.5}'");
  // With both facts refused, the result is no details at all, not an empty object.
  sync::db::fixtures::addFile(index, "b", "meta_json = '{\"iso\":\"200\",\"cameraModel\":\"\"}'");
  auto rows = linkFileRows(index, "home");
  LinkDetails kept;
  kept.mm = 50.5;
  EXPECT_EQ(detailsOfRow(rows[0]), kept);
  EXPECT_EQ(detailsOfRow(rows[1]), std::nullopt);
}

}  // namespace
}  // namespace ombrel::links
