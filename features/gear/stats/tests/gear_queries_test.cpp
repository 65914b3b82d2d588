/*
 * Runs the gear queries against a real encrypted index in a temporary folder. GearRig inserts
 * files with chosen metadata, and the cases then read the groups or go through the cache. One case
 * checks which files count and how badly typed fields read; the other counts how often the
 * grouping query runs.
 */
#include <gtest/gtest.h>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "features/gear/stats/gear_queries.h"
#include "testing/src/temp_dir.h"

namespace ombrel::gear::queries_test {

// The folder is declared before the database, so it is created first and removed last, after the
// database has closed.
struct GearRig {
  testing::TempDir dir;
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 7)))};

  // `extra` is pasted into the UPDATE as a column assignment, such as "archived = 1", which lets a
  // case push one file out of the counted set.
  void file(const std::string& id, const std::string& meta, int64_t ms, const std::string& extra = "") {
    db.call([&](sync::db::DbContext& context) {
      context.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', ?, "
          "'image', ?)",
          {id, meta, ms});
      if (!extra.empty()) context.execute("UPDATE files SET " + extra + " WHERE id = ?", {id});
    });
  }
};

TEST(GearQueries, GroupsTheCountedFilesAndReadsOddFieldsAsNothing) {
  GearRig rig;
  rig.file(
      "a",
      R"({"cameraMake":"Canon","cameraModel":"EOS R6","lensModel":"RF 50mm","focalMm":50.04,"fNumber":1.8})",
      100);
  rig.file(
      "b",
      R"({"cameraMake":"Canon","cameraModel":"EOS R6","lensModel":"RF 50mm","focalMm":50,"fNumber":1.8})",
      300);
  // Each field has a wrong type except the model, which is enough to give the file a group of its
  // own.
  rig.file("c", R"({"cameraMake":7,"cameraModel":"X","lensModel":12,"focalMm":"35","fNumber":null})", 200);
  // Each of these four files breaks a single condition of the query, so a dropped condition would
  // show up as an extra group.
  rig.file("archived", R"({"cameraMake":"Canon"})", 1, "archived = 1");
  rig.file("half", R"({"cameraMake":"Canon"})", 1, "pair_role = 'video'");
  rig.file("trashed", R"({"cameraMake":"Canon"})", 1, "trashed_ms = 5");
  rig.file("doc", R"({"cameraMake":"Canon"})", 1, "kind = 'document'");

  auto rows = rig.db.call([](sync::db::DbContext& context) { return gearRows(context); });
  // The order of the groups is not part of what the query promises, so they are sorted by id text;
  // "b,a" comes before "c".
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return *a.ids < *b.ids; });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].model, "EOS R6");
  EXPECT_EQ(rows[0].lens, "RF 50mm");
  EXPECT_EQ(rows[0].mm, 50.0);
  EXPECT_EQ(rows[0].fn, 1.8);
  EXPECT_EQ(rows[0].n, 2);
  EXPECT_EQ(rows[0].lo, 100);
  EXPECT_EQ(rows[0].hi, 300);
  EXPECT_EQ(*rows[0].ids, "b,a");  // the grid index order, newest first
  EXPECT_EQ(*rows[1].ids, "c");
  EXPECT_EQ(rows[1].make, "");
  EXPECT_FALSE(rows[1].lens);
  EXPECT_FALSE(rows[1].mm);
  EXPECT_FALSE(rows[1].fn);
}

TEST(GearQueries, TheCacheAnswersWhileTheSignatureHolds) {
  GearRig rig;
  rig.file("a", R"({"cameraMake":"Canon","cameraModel":"EOS R6"})", 100);
  int grouped = 0;
  // Wraps the real reader to count its runs, which tells a cached answer from a fresh one when
  // both give the same stats.
  const GearRowsReader counting = [&](sync::db::DbContext& context) {
    ++grouped;
    return gearRows(context);
  };
  GearCache cache;
  EXPECT_EQ(loadGear(cache, rig.db, counting).files, 1);
  EXPECT_EQ(loadGear(cache, rig.db, counting).files, 1);
  EXPECT_EQ(grouped, 1);
  rig.file("b", R"({"cameraMake":"Canon","cameraModel":"EOS R6"})", 200);
  EXPECT_EQ(loadGear(cache, rig.db, counting).cameras.at(0).count, 2);
  EXPECT_EQ(grouped, 2);
  // A file leaving the counted set changes the signature too.
  rig.db.call(
      [](sync::db::DbContext& context) { context.execute("UPDATE files SET hidden = 1 WHERE id = 'b'"); });
  EXPECT_EQ(loadGear(cache, rig.db, counting).files, 1);
  // With b hidden, the counted files are the same as at the start, but the cache remembers only
  // the latest signature, so a third grouping is needed.
  EXPECT_EQ(grouped, 3);
}

}  // namespace ombrel::gear::queries_test
