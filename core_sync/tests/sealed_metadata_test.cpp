/*
 * Checks how sealed file metadata and album names become readable columns, and what happens to
 * those that cannot be opened. The first tests call the pure helpers that map JSON to columns and
 * limit its nesting. The SealedTest fixture then writes sealed rows straight into a replica's
 * index and runs the replicator over them. An item that fails to open must stay pending without
 * raising an error, and later passes must not count it.
 */
#include "core_sync/src/replicator/sealed_metadata.h"

#include <gtest/gtest.h>

#include <limits>

#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using fixtures::at;

// Returns the first value stored under the name. A missing column is recorded as a failure before
// null is returned; otherwise a test that expects null would pass when the column was never
// produced.
DbValue column(const db::ColumnMap& columns, const std::string& name) {
  for (const auto& [key, value] : columns)
    if (key == name) return value;
  ADD_FAILURE() << "no column " << name;
  return DbValue{};
}

// Builds JSON with exactly the given nesting. The outer object is one level, so depth 3 gives two
// arrays: "deep":[[]]. The depth must be at least 2, since 1 leaves "deep" without a value.
std::string nested(int depth) {
  return R"({"kind":"image","deep":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Latitude and longitude are kept or dropped together. The pair 0, 0 is refused while 0, 12.5 is
// kept; the limits -90 and 180 are still accepted, and one bad half, as in 91, 10, makes both
// columns null.
TEST(MetaColumns, PlacesNeedBothPlausibleValues) {
  struct Case {
    Json lat;
    Json lon;
    bool kept;
  };
  const Case cases[] = {
      {0, 0, false},     {0, 12.5, true},      {91, 10, false},
      {10, -181, false}, {10, nullptr, false}, {"10", 5, false},
      {-90, 180, true},  {45, 7, true},        {std::numeric_limits<double>::quiet_NaN(), 5, false},
  };
  for (const auto& c : cases) {
    Json meta = {{"lat", c.lat}, {"lon", c.lon}};
    auto columns = metaColumns(meta, "{}");
    EXPECT_EQ(db::isNull(column(columns, "lat")), !c.kept) << meta.dump();
    EXPECT_EQ(db::isNull(column(columns, "lon")), !c.kept) << meta.dump();
  }
}

// The same value goes through three fields. Fractions round for captureMs and width, so 2.7 gives
// 3, yet quarterTurns gets 0 from 2.7 as it does from 4 and -1. Infinity and the text "3" give
// null, or 0 turns.
TEST(MetaColumns, NumbersFollowTheMetadataRecordsRule) {
  struct Case {
    Json value;
    DbValue captureMs;
    int64_t quarterTurns;
  };
  const Case cases[] = {
      {1700000000000, DbValue(int64_t{1700000000000}), 0},
      {1700000000000.6, DbValue(int64_t{1700000000001}), 0},
      {2.7, DbValue(int64_t{3}), 0},
      {2, DbValue(int64_t{2}), 2},
      {4, DbValue(int64_t{4}), 0},
      {-1, DbValue(int64_t{-1}), 0},
      {std::numeric_limits<double>::infinity(), DbValue{}, 0},
      {"3", DbValue{}, 0},
  };
  for (const auto& c : cases) {
    Json meta = {{"captureMs", c.value}, {"width", c.value}, {"quarterTurns", c.value}};
    auto columns = metaColumns(meta, "{}");
    EXPECT_EQ(column(columns, "capture_ms"), c.captureMs) << c.value.dump();
    EXPECT_EQ(column(columns, "width"), c.captureMs) << c.value.dump();
    EXPECT_EQ(column(columns, "quarter_turns"), DbValue(c.quarterTurns)) << c.value.dump();
  }
}

TEST(MetaColumns, TextsPairsAndEdits) {
  Json meta = Json::parse(
      R"({"fileName":"a.jpg","mime":"image/jpeg","kind":"image","contentHash":"h","captureSource":"exif",
          "tzOffsetMin":60,"durationMs":null,"ext":{"livePairId":"p1","pairRole":"still"},"edit":{"v":1,"crop":[1,2]}})");
  auto columns = metaColumns(meta, "text as decrypted");
  // The second argument is stored as it came, not rendered again from the parsed JSON, so the
  // column keeps the decrypted text exactly.
  EXPECT_EQ(column(columns, "meta_json"), DbValue(std::string("text as decrypted")));
  EXPECT_EQ(column(columns, "file_name"), DbValue(std::string("a.jpg")));
  EXPECT_EQ(column(columns, "tz_offset_min"), DbValue(int64_t{60}));
  EXPECT_EQ(column(columns, "duration_ms"), DbValue{});
  EXPECT_EQ(column(columns, "pair_id"), DbValue(std::string("p1")));
  EXPECT_EQ(column(columns, "pair_role"), DbValue(std::string("still")));
  // The edit object is written compactly with its keys in their original order; sorting would put
  // crop before v.
  EXPECT_EQ(column(columns, "edit_json"), DbValue(std::string(R"({"v":1,"crop":[1,2]})")));
  EXPECT_EQ(column(columns, "quarter_turns"), DbValue(int64_t{0}));

  // A pair role means nothing without a livePairId and is dropped, and an edit that is not an
  // object is not stored.
  auto noPair = metaColumns(Json::parse(R"({"ext":{"pairRole":"still"},"edit":"x"})"), "{}");
  EXPECT_EQ(column(noPair, "pair_role"), DbValue{});
  EXPECT_EQ(column(noPair, "edit_json"), DbValue{});
  // An array containing the text livePairId must not be taken for an object with that key.
  auto extNotObject = metaColumns(Json::parse(R"({"ext":["livePairId"]})"), "{}");
  EXPECT_EQ(column(extNotObject, "pair_id"), DbValue{});
}

TEST(JsonMaps, DepthAndShape) {
  // The limit is 100 levels, the outer object included: 100 passes and 101 is refused, by
  // decodeJsonMap as well.
  EXPECT_FALSE(nestsTooDeep(nested(100)));
  EXPECT_TRUE(nestsTooDeep(nested(101)));
  // Brackets inside strings, escaped quotes included, do not count.
  EXPECT_FALSE(nestsTooDeep(R"({"a":"[[[[\"[[[["})" + std::string(200, ' ')));
  EXPECT_FALSE(nestsTooDeep(R"({"a":")" + std::string(150, '[') + R"("})"));
  EXPECT_TRUE(decodeJsonMap(nested(100)).has_value());
  EXPECT_FALSE(decodeJsonMap(nested(101)).has_value());
  EXPECT_FALSE(decodeJsonMap("[1]").has_value());
  EXPECT_FALSE(decodeJsonMap("{\"a\":").has_value());
}

struct SealedTest : ::testing::Test {
  fixtures::TestLibrary library;
  // Built from library, so it must be declared after it: members are initialised in declaration
  // order.
  fixtures::Replica replica{library};

  void album(const std::string& id) {
    auto op = std::make_shared<CollectionCreated>(library.collectionCreated(id, "Album " + id));
    op->hlc = at(100);
    replica.apply(op);
  }
  // A pending file row with its sealed meta and a membership in each collection.
  void pendingFile(const std::string& id, const std::string& metaJson,
                   const std::vector<std::string>& collections) {
    // The insert leaves meta_json null, which makes the file pending. The first collection becomes
    // the primary one, so the list must not be empty, and each album has to be created beforehand
    // for its key to be found.
    replica.index.exec(
        "INSERT INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id) VALUES "
        "(?, 'h', ?, 'h', ?)",
        {DbValue(id), DbValue(library.sealMeta(id, metaJson)), DbValue(collections.front())});
    for (const auto& collection : collections)
      replica.index.exec(
          "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc) VALUES (?, ?, "
          "?, 'h')",
          {DbValue(id), DbValue(collection), DbValue(library.fileKeyWrapped(id, collection).dump())});
  }
  bool openMeta(const std::string& id) {
    return replica.index->call(
        [&](db::DbContext& context) { return replica.replicator.openMeta(context, id); });
  }
};

TEST_F(SealedTest, OpensThroughAnotherAlbumWhenThePrimaryKeyFails) {
  album("c1");
  album("c2");
  pendingFile("f1", R"({"kind":"image"})", {"c1", "c2"});
  // Ruins the key of c1, the primary album. The file can then be opened only through its
  // membership in c2.
  replica.index.exec(
      "UPDATE collections SET key_wrapped_json = '{\"n\":\"AA==\",\"c\":\"AA==\"}' WHERE id = 'c1'");
  EXPECT_TRUE(openMeta("f1"));
  EXPECT_EQ(replica.file("f1")->kind(), "image");
}

TEST_F(SealedTest, WhatCannotBeOpenedStaysPendingSilently) {
  album("c1");
  pendingFile("deep", nested(101), {"c1"});
  pendingFile("ok", nested(100), {"c1"});
  pendingFile("bad-utf8", "{\"a\":\"\xff\"}", {"c1"});
  pendingFile("not-object", "[1,2]", {"c1"});
  pendingFile("bad-base64", "{}", {"c1"});
  replica.index.exec("UPDATE files SET meta_sealed = '***' WHERE id = 'bad-base64'");
  pendingFile("wrong-context", "{}", {"c1"});
  // The sealed text is intact but was made for the id "ok". Copied to another file it must not
  // open, because the seal is tied to the file id.
  replica.index.exec(
      "UPDATE files SET meta_sealed = (SELECT meta_sealed FROM files WHERE id = 'ok') WHERE id = "
      "'wrong-context'");
  for (const char* id : {"deep", "bad-utf8", "not-object", "bad-base64", "wrong-context"})
    EXPECT_FALSE(openMeta(id)) << id;
  EXPECT_TRUE(openMeta("ok"));
  // The five broken files add nothing to the count, and "ok" was opened just before, so the result
  // is 0. All six rows remain in the table.
  EXPECT_EQ(replica.replicator.openPending(), 0);
  EXPECT_EQ(replica.count("files"), 6);
}

TEST_F(SealedTest, OpenPendingWalksPagesAndReportsRunningCounts) {
  album("c1");
  replica.index->call([&](db::DbContext& context) {
    // One transaction around the 900 inserts saves SQLite a commit for each of them.
    context.transaction([&] {
      for (int i = 0; i < 450; ++i) {
        char id[16];
        // Zero padding makes text order match numeric order, which the page counts checked below
        // depend on.
        std::snprintf(id, sizeof id, "f%03d", i);
        // Every 45th file has a key wrapped under another album's key: it cannot be opened.
        std::string collection = i % 45 == 0 ? "elsewhere" : "c1";
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id) VALUES (?, "
            "'h', ?, "
            "'h', 'c1')",
            {DbValue(std::string(id)),
             DbValue(library.sealMeta(id, R"({"sizeBytes":)" + std::to_string(i) + "}"))});
        context.execute(
            "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc) VALUES (?, "
            "'c1', ?, "
            "'h')",
            {DbValue(std::string(id)), DbValue(library.fileKeyWrapped(id, collection).dump())});
      }
    });
  });
  // A pending album name and a stored op of a kind this version knows count too.
  replica.index.exec("UPDATE collections SET name = NULL WHERE id = 'c1'");
  Json known = {{"t", "fileTrashed"}, {"h", at(3000).toString()}, {"fileId", "f001"}};
  replica.index.exec("INSERT INTO unknown_ops (hlc, type, op_json) VALUES ('x', 'fileTrashed', ?)",
                     {DbValue(known.dump())});
  std::vector<int64_t> reported;
  EXPECT_EQ(replica.replicator.openPending([&](int64_t opened) { reported.push_back(opened); }), 440 + 1 + 1);
  // The counts fit pages of 200 files in id order. The first holds five unopenable files (0, 45,
  // 90, 135, 180), giving 195; the second holds four, giving 391; the last 50 hold one, giving
  // 440. The album name and the stored op add to the returned total of 442 but not to these
  // reports.
  EXPECT_EQ(reported, (std::vector<int64_t>{195, 391, 440}));
  EXPECT_EQ(replica.file("f449")->sizeBytes(), 449);
  EXPECT_EQ(replica.collection("c1")->name(), "Album c1");
  // Ten files are still pending, but a second pass opens none of them and so returns 0.
  EXPECT_EQ(replica.replicator.openPending(), 0);
}

TEST_F(SealedTest, AlbumNamesThatDoNotDecodeStayPending) {
  album("c1");
  auto rename = std::make_shared<CollectionRenamed>();
  rename->hlc = at(200);
  rename->collectionId = "c1";
  // The name is sealed correctly but is not valid UTF-8: 0xC3 starts a two-byte character and 0x28
  // cannot continue it. The rename still applies, as at(200) is later than the album's at(100),
  // and the readable name becomes null instead of keeping the old one.
  rename->name = library.sealName("c1", "\xc3\x28");
  EXPECT_TRUE(replica.apply(rename));
  EXPECT_EQ(replica.collection("c1")->name(), std::nullopt);
  EXPECT_EQ(replica.replicator.openPending(), 0);
}

}  // namespace
}  // namespace ombrel::sync
