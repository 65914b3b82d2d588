/*
 * Fills an index with one file for each placement rule, marks some rows trashed or deleted, and
 * checks the paths and totals of the plan loaded from it.
 */
#include <gtest/gtest.h>

#include "core_sync/src/db/library_db.h"
#include "features/restore/engine/restore_plan_reader.h"
#include "features/restore/engine/tests/restore_rig.h"

namespace ombrel::restore {
namespace {

namespace db = sync::db;

TEST(LoadRestorePlan, ReadsLiveFilesFoldersAndMembershipsFromTheIndex) {
  fixtures::RestoreRig rig;
  rig.addAlbum("a1", "Trips");
  rig.addAlbum("a2", "Trips");
  rig.addAlbum("dead", "Dead");
  rig.addFile({.id = "f1", .plain = fixtures::seeded(10, 1), .name = "x.jpg", .albums = {"a1", "a2"}});
  rig.addFile({.id = "f2", .plain = fixtures::seeded(20, 2), .name = "y.jpg", .albums = {"dead"}});
  rig.addFile({.id = "f3", .plain = fixtures::seeded(30, 3), .name = "z.jpg", .noMeta = true});
  rig.addFile({.id = "f4", .plain = fixtures::seeded(40, 4), .name = "t.jpg"});
  rig.addFile({.id = "f5", .plain = fixtures::seeded(50, 5), .name = "w.jpg", .albums = {"a1"}});
  // The rig inserts only live rows, so deletion and trashing are set here by hand.
  rig.db->call([](db::DbContext& c) {
    c.execute("UPDATE collections SET deleted_hlc = 'z' WHERE id = 'dead'");
    c.execute("UPDATE files SET trashed_ms = 5 WHERE id = 'f4'");
    c.execute("UPDATE files SET deleted_hlc = 'z' WHERE id = 'f5'");
  });
  auto plan = loadRestorePlan(*rig.db, sync::RestoreOptions{.includeTrash = true});
  std::vector<std::pair<std::string, std::string>> placed;
  for (const auto& item : plan.items)
    placed.emplace_back(item.fileId, item.relativePath);
  // Two albums share a name, so the second folder becomes "Trips (2)". f2 lost its only album and
  // lands in Unsorted. f3 has no metadata and takes its id as its name, although z.jpg was given.
  // f5 is deleted and absent.
  EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::string>>{{"f1", "Trips/x.jpg"},
                                                                      {"f1", "Trips (2)/x.jpg"},
                                                                      {"f2", "Unsorted/y.jpg"},
                                                                      {"f3", "Unsorted/f3"},
                                                                      {"f4", "Trash/t.jpg"}}));
  // Five items come from four files: the second f1 is the one copy, worth its 10 bytes. f2 and f3
  // count as unsorted, while f4, which has no album either, counts as trash.
  EXPECT_EQ(plan.fileCount, 4);
  EXPECT_EQ(plan.copies, 1);
  EXPECT_EQ(plan.copyBytes, 10);
  EXPECT_EQ(plan.unsortedCount, 2);
  EXPECT_EQ(plan.unnamedCount, 1);
}

}  // namespace
}  // namespace ombrel::restore
