/*
 * Checks that index files written at older schema versions are brought to version 30 with their
 * data carried over. Each test builds a file at some version, often adds rows through a raw
 * connection, opens it through LibraryDb so that the upgrade runs, and inspects the result. Raw
 * connections do not upgrade, so they can show the state before and after. A file has to be built
 * and filled before LibraryDb first uses it, since that use changes its schema.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/text_queries.h"
#include "core_sync/tests/index_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

using fixtures::buildIndexAtVersion;
using fixtures::openRaw;
using fixtures::schemaShape;
using fixtures::testKey;

// The reference shape comes from a file built directly at version 30, so an upgraded file is
// compared with one that never held an older version.
std::set<std::string> currentShape(const testing::TempDir& dir) {
  auto path = dir / "current.sqlite";
  buildIndexAtVersion(path, 30, testKey());
  return schemaShape(*openRaw(path, testKey()));
}

// Read over a raw connection, so that looking at the version does not itself raise it.
int64_t userVersion(const std::filesystem::path& path) {
  return convertInteger(openRaw(path, testKey())->query("PRAGMA user_version").at(0).at(0), "v");
}

void openOnce(const std::filesystem::path& path, Clock& clock = SystemClock::instance()) {
  LibraryDb db(path.string(), indexOpenHook(testKey()), clock);
  // Constructing LibraryDb is not enough: the file is opened and upgraded on the first call, so an
  // empty one is made. The database is closed again when the function returns.
  db.call([](DbContext&) {});
}

TEST(Upgrade, EveryOlderVersionReachesTheCurrentSchema) {
  testing::TempDir dir;
  auto expected = currentShape(dir);
  for (int version = 1; version <= 29; ++version) {
    auto path = dir / ("v" + std::to_string(version) + ".sqlite");
    buildIndexAtVersion(path, version, testKey());
    auto before = schemaShape(*openRaw(path, testKey()));
    // Guards the test itself: if an old shape already equalled the current one, the comparison
    // below would prove nothing for that version.
    EXPECT_NE(before, expected) << version;
    openOnce(path);
    EXPECT_EQ(userVersion(path), 30) << version;
    auto after = schemaShape(*openRaw(path, testKey()));
    // Both directions are collected so that a failure names the first item missing and the first
    // one left over, instead of just reporting two unequal sets.
    std::vector<std::string> missing, extra;
    for (const auto& item : expected)
      if (!after.count(item)) missing.push_back(item);
    for (const auto& item : after)
      if (!expected.count(item)) extra.push_back(item);
    EXPECT_TRUE(missing.empty() && extra.empty())
        << "version " << version << ": missing " << (missing.empty() ? "" : missing[0]) << ", extra "
        << (extra.empty() ? "" : extra[0]);
  }
}

TEST(Upgrade, BackfillsCopyFactsOutOfTheMetadata) {
  testing::TempDir dir;
  auto path = dir / "v3.sqlite";
  buildIndexAtVersion(path, 3, testKey());
  {
    auto raw = openRaw(path, testKey());
    // Row a holds every fact in good form. Row b holds values that must not be copied as they
    // stand, and row c is not JSON at all, which must not stop the upgrade.
    raw->execScript(
        "INSERT INTO files (id, meta_json) VALUES ('a', '{\"lat\": 10.5, \"lon\": 20, \"quarterTurns\": 3, "
        "\"captureSource\": \"exif\", \"ext\": {\"livePairId\": \"p\", \"pairRole\": \"clip\"}, \"edit\": "
        "{\"v\": "
        "1}}');"
        "INSERT INTO files (id, meta_json) VALUES ('b', '{\"lat\": 0, \"lon\": 0, \"quarterTurns\": 4, "
        "\"edit\": "
        "\"no\"}');"
        "INSERT INTO files (id, meta_json) VALUES ('c', 'not json');");
  }
  openOnce(path);
  // A second opening, so the rows are read from a file whose upgrade is already complete.
  LibraryDb db(path.string(), indexOpenHook(testKey()));
  auto rows = db.call([&](DbContext& context) { return context.selectRows(db.files()); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].pairId(), "p");
  EXPECT_EQ(rows[0].pairRole(), "clip");
  EXPECT_EQ(rows[0].lat(), 10.5);
  EXPECT_EQ(rows[0].lon(), 20.0);
  EXPECT_EQ(rows[0].quarterTurns(), 3);
  EXPECT_EQ(rows[0].captureSource(), "exif");
  // The edit is written out anew from the parsed metadata, which is why the space after the colon
  // is gone.
  EXPECT_EQ(rows[0].editJson(), "{\"v\":1}");
  // The pair 0, 0 counts as no position, so the column stays NULL rather than placing the file on
  // the equator.
  EXPECT_FALSE(rows[1].lat().has_value());
  // Four quarter turns are stored as 0, and an edit that is a string instead of an object is
  // dropped.
  EXPECT_EQ(rows[1].quarterTurns(), 0);
  EXPECT_FALSE(rows[1].editJson().has_value());
  // Unreadable metadata leaves the defaults: 0 turns and no capture source.
  EXPECT_EQ(rows[2].quarterTurns(), 0);
  EXPECT_FALSE(rows[2].captureSource().has_value());
}

TEST(Upgrade, VersionSixMakesPersonsWhole) {
  testing::TempDir dir;
  // Both starting versions must end with exactly two cover columns, whichever of them the old
  // table already had.
  for (int version : {6, 7}) {
    auto path = dir / ("v" + std::to_string(version) + ".sqlite");
    buildIndexAtVersion(path, version, testKey());
    openOnce(path);
    auto raw = openRaw(path, testKey());
    EXPECT_EQ(raw->query("SELECT name FROM pragma_table_info('persons') WHERE name LIKE 'cover%'").size(),
              2u);
  }
}

TEST(Upgrade, VersionFifteenGroupsQueueRowsIntoOperations) {
  testing::TempDir dir;
  // A fixed time far from the created_ms values below, so a time taken from the clock would stand
  // out.
  testing::FakeClock clock(5000);
  auto empty = dir / "empty.sqlite";
  buildIndexAtVersion(empty, 14, testKey());
  openOnce(empty, clock);
  {
    auto raw = openRaw(empty, testKey());
    // An empty queue yields no operation and no pause mark, but the indexes on the queue are still
    // created.
    EXPECT_EQ(raw->query("SELECT * FROM upload_operations").size(), 0u);
    EXPECT_EQ(raw->query("SELECT * FROM kv WHERE key = 'uploadsPaused'").size(), 0u);
    EXPECT_EQ(raw->query("SELECT name FROM sqlite_master WHERE name LIKE 'upload_queue_%' AND type = 'index'")
                  .size(),
              6u);
  }

  auto path = dir / "v14.sqlite";
  buildIndexAtVersion(path, 14, testKey());
  {
    auto raw = openRaw(path, testKey());
    // Rows a and b lie in two collections under the same parent, top, which has no name of its
    // own. Row c points at a collection that does not exist.
    raw->execScript(
        "INSERT INTO collections (id, name, parent_id) VALUES ('top', NULL, NULL), ('sub1', 'One', 'top'), "
        "('sub2', 'Two', 'top');"
        "INSERT INTO kv (key, value) VALUES ('sourceCollection:folder/Holidays', 'top');"
        "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms) VALUES "
        "('folder_file', 'a', 'sub1', 300, 300), ('folder_file', 'b', 'sub2', 200, 200), "
        "('staged_file', 'c', 'nowhere', 100, 100);");
  }
  openOnce(path, clock);
  auto raw = openRaw(path, testKey());
  auto operations = raw->query(
      "SELECT id, kind, name, created_ms, group_key, remove_uploaded FROM upload_operations "
      "ORDER BY id");
  // a and b share a source kind and a topmost collection, so they become one operation; c gets its
  // own.
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0].at(1), DbValue(std::string("files")));
  // With top unnamed, the name is the last part of the kv key that points to it: folder/Holidays
  // gives Holidays.
  EXPECT_EQ(operations[0].at(2), DbValue(std::string("Holidays")));
  // The earliest row of the group sets the time: the smaller of 300 and 200, not the clock's 5000.
  EXPECT_EQ(operations[0].at(3), DbValue(int64_t{200}));
  EXPECT_TRUE(isNull(operations[0].at(4)));
  EXPECT_EQ(operations[0].at(5), DbValue(int64_t{0}));
  EXPECT_EQ(operations[1].at(1), DbValue(std::string("drop")));
  EXPECT_EQ(operations[1].at(2), DbValue(std::string("Dropped files")));
  EXPECT_EQ(raw->query("SELECT count(*) FROM upload_queue WHERE operation_id IS NULL").at(0).at(0),
            DbValue(int64_t{0}));
  // Rows that were waiting before the upgrade leave uploads paused, unlike the empty queue above.
  EXPECT_EQ(raw->query("SELECT value FROM kv WHERE key = 'uploadsPaused'").at(0).at(0),
            DbValue(std::string("1")));
  EXPECT_EQ(raw->query("SELECT name FROM sqlite_temp_master WHERE name = 'upload_op_map'").size(), 0u);
}

TEST(Upgrade, TopOfFollowsParentsAndStopsAtCyclesAndGaps) {
  std::map<std::string, std::optional<std::string>> parents = {{"a", "b"}, {"b", "c"}, {"c", std::nullopt},
                                                               {"x", "y"}, {"y", "x"}, {"orphan", "gone"}};
  // The walk goes a, b, c and ends where the parent is null. From x it reaches y, whose parent was
  // already visited, so it stops at y instead of looping. The parent of orphan has no entry, so
  // orphan is its own top.
  EXPECT_EQ(topOf("a", parents), "c");
  EXPECT_EQ(topOf("c", parents), "c");
  EXPECT_EQ(topOf("x", parents), "y");
  EXPECT_EQ(topOf("orphan", parents), "orphan");
  EXPECT_EQ(operationKindOf("android_asset"), "camera_roll");
  EXPECT_EQ(operationKindOf("other"), "drop");
}

TEST(Upgrade, VersionTwentyTwoMarksQueueRowsForReviewOnJoinedDevices) {
  testing::TempDir dir;
  // The queue rows get ids 1 to 5 in the order listed, and the kv keys refer to them by id: row 4
  // has an uploadExplicit key and row 5 an uploadState key.
  const char* seed =
      "INSERT INTO files (id, created_hlc) VALUES ('f', '00000000000001-0000-other');"
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, status) "
      "VALUES "
      "('macos_file', 'a', 'c', 1, 1, 'pending'), ('macos_file', 'b', 'c', 1, 1, 'done'), "
      "('staged_file', 'c', 'c', 1, 1, 'pending'), ('apple_photo', 'd', 'c', 1, 1, 'pending'), "
      "('android_asset', 'e', 'c', 1, 1, 'pending');"
      "INSERT INTO kv (key, value) VALUES ('uploadExplicit:4', '1'), ('uploadState:5', '{\"x\": 1}');";
  auto withoutDevice = dir / "nodevice.sqlite";
  buildIndexAtVersion(withoutDevice, 21, testKey());
  openRaw(withoutDevice, testKey())->execScript(seed);
  openOnce(withoutDevice);
  // Without a deviceId in kv no row is marked, although the seed is the same as below.
  EXPECT_EQ(
      openRaw(withoutDevice, testKey())->query("SELECT key FROM kv WHERE key LIKE 'uploadReview:%'").size(),
      0u);

  auto joined = dir / "joined.sqlite";
  buildIndexAtVersion(joined, 21, testKey());
  {
    auto raw = openRaw(joined, testKey());
    raw->execScript(seed);
    raw->execScript("INSERT INTO kv (key, value) VALUES ('deviceId', 'me')");
  }
  openOnce(joined);
  auto marks =
      openRaw(joined, testKey())->query("SELECT key FROM kv WHERE key LIKE 'uploadReview:%' ORDER BY key");
  ASSERT_EQ(marks.size(), 1u);
  // Row 1 alone qualifies: 2 is done, 3 is a staged file, and 4 and 5 are ruled out by their kv
  // keys.
  EXPECT_EQ(marks[0].at(0), DbValue(std::string("uploadReview:1")));
}

TEST(Upgrade, VersionTwentyFiveAddsOnlyTheMissingDeviceColumns) {
  testing::TempDir dir;
  auto path = dir / "v25.sqlite";
  buildIndexAtVersion(path, 25, testKey());
  openRaw(path, testKey())->execScript("INSERT INTO devices (id, sign_key) VALUES ('d', 'key')");
  openOnce(path);
  auto raw = openRaw(path, testKey());
  // The existing key must survive, and the added counter starts at 0 for devices already known.
  EXPECT_EQ(raw->query("SELECT sign_key, refused_batches FROM devices").at(0).values(),
            (std::vector<DbValue>{std::string("key"), int64_t{0}}));
}

TEST(Upgrade, VersionThirtyFindsTwoCharacterTextsWithoutReadingEveryText) {
  testing::TempDir dir;
  auto path = dir / "v29.sqlite";
  buildIndexAtVersion(path, 29, testKey());
  openRaw(path, testKey())
      ->execScript(
          "INSERT INTO ml_text (file_id, version, body) VALUES ('whole', 1, 'Zq'), ('word', 1, 'a zq b'), "
          "('longer', 1, 'zqx'), ('other', 1, 'ab'), ('empty', 1, ''), ('none', 1, NULL)");
  // This opening runs the upgrade itself, on the first call below.
  LibraryDb db(path.string(), indexOpenHook(testKey()));
  const auto query = *textSearchFileIds("zq");
  const std::vector<DbValue> args(query.args.begin(), query.args.end());
  db.call([&](DbContext& context) {
    std::set<std::string> found;
    for (const auto& row : context.select(query.sql, args))
      found.insert(convertText(row["file_id"]));
    // "Zq" is found as a whole body whatever its case and "a zq b" as a word beside gaps. In "zqx"
    // a letter follows, so it is left out.
    EXPECT_EQ(found, (std::set<std::string>{"whole", "word"}));
    // Each plan step ends in a newline, so the search for "SCAN t" plus newline below hits a full
    // scan of t but not a scan that goes through an index.
    std::string plan;
    for (const auto& row : context.select("EXPLAIN QUERY PLAN " + query.sql, args))
      plan += convertText(row["detail"]) + "\n";
    EXPECT_NE(plan.find("USING INDEX ml_text_two_character_bodies"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN t\n"), std::string::npos) << plan;
  });
}

TEST(Upgrade, AFailedStepKeepsTheLastCompleteVersionAndIsTakenUpAgain) {
  testing::TempDir dir;
  auto path = dir / "v8.sqlite";
  buildIndexAtVersion(path, 8, testKey());
  // A column that the version-10 step adds exists already: that step fails and nothing of it stays.
  openRaw(path, testKey())
      ->execScript("ALTER TABLE files ADD COLUMN quarter_turns INTEGER NOT NULL DEFAULT 0");
  {
    // The block closes the database before the file is read raw.
    LibraryDb db(path.string(), indexOpenHook(testKey()));
    EXPECT_THROW(db.call([](DbContext&) {}), SqliteException);
  }
  // The step to 9 was committed by itself before the step to 10 failed, so the file stays at 9 and
  // not at 8.
  EXPECT_EQ(userVersion(path), 9);
  auto raw = openRaw(path, testKey());
  EXPECT_EQ(raw->query("SELECT name FROM pragma_table_info('files') WHERE name = 'capture_source'").size(),
            0u);
  // Takes away the obstacle, so the next opening can repeat the failed step from its beginning.
  raw->execScript("ALTER TABLE files DROP COLUMN quarter_turns");
  // Closes the raw connection before LibraryDb opens the same file to change its schema.
  raw.reset();
  openOnce(path);
  EXPECT_EQ(userVersion(path), 30);
}

}  // namespace
}  // namespace ombrel::sync::db
