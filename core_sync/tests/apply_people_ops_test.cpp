/*
 * Checks the merge rules for persons and face assignments, and for the tables that hold one
 * stamped row per key, such as settings, placements and store copies. Ops or snapshot changes go
 * into a replica, and the resulting rows are compared as text or column by column. The shared rule
 * is that a strictly newer stamp wins and an equal or older one changes nothing. A cleared value
 * stays behind as a row with its stamp, so that an older op arriving later still has something to
 * lose against.
 */
#include <gtest/gtest.h>

#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::at;
using fixtures::stamped;

struct PeopleOpsTest : ::testing::Test {
  fixtures::TestLibrary library;
  fixtures::Replica replica{library};

  // Returns the whole table, so a comparison also notices a row that should not have been added.
  std::vector<std::string> person() { return replica.rows("persons"); }
};

TEST_F(PeopleOpsTest, PersonGroupsHaveTheirOwnStamps) {
  auto hidden = stamped<PersonHidden>(at(2000));
  hidden->personId = "p1";
  hidden->hidden = true;
  // Hidden before the person is known: a row with an empty name.
  EXPECT_TRUE(replica.apply(hidden));
  // Older than the op that hid the person, yet it is taken: the name has its own stamp, which
  // nothing had written so far.
  auto created = stamped<PersonCreated>(at(1000));
  created->personId = "p1";
  created->name = "sealed-ann";
  EXPECT_TRUE(replica.apply(created));
  // Creating and renaming write the same name group, so 900 loses to the 1000 left by the
  // creation.
  auto renamedOld = stamped<PersonRenamed>(at(900));
  renamedOld->personId = "p1";
  renamedOld->name = "older";
  EXPECT_FALSE(replica.apply(renamedOld));
  auto merged = stamped<PersonMerged>(at(3000));
  merged->fromPersonId = "p1";
  // No row for p2 exists at this point; the merge only records the id it points to.
  merged->intoPersonId = "p2";
  EXPECT_TRUE(replica.apply(merged));
  auto cover = stamped<PersonCoverSet>(at(3500));
  cover->personId = "p1";
  cover->faceId = "face-1";
  EXPECT_TRUE(replica.apply(cover));
  auto row = replica.index->call(
      [](db::DbContext& context) { return context.select("SELECT * FROM persons WHERE id = 'p1'").front(); });
  EXPECT_EQ(std::get<std::string>(row["name_sealed"]), "sealed-ann");
  EXPECT_EQ(std::get<int64_t>(row["hidden"]), 1);
  EXPECT_EQ(std::get<std::string>(row["merged_into"]), "p2");
  EXPECT_EQ(std::get<std::string>(row["cover_face_id"]), "face-1");
  // The same op once more carries an equal stamp, which is not newer.
  EXPECT_FALSE(replica.apply(cover));
}

TEST_F(PeopleOpsTest, SnapshotRowsTakeOnlyTheirNewerGroups) {
  // Every group has a stamp, including the merge, which has no target: "not merged" is a value
  // with a time of its own.
  PersonChange all;
  all.nameSealed = "n";
  all.nameHlc = at(2000).toString();
  all.hidden = true;
  all.hiddenHlc = at(2000).toString();
  all.mergedHlc = at(2000).toString();
  all.coverFaceId = "face-1";
  all.coverHlc = at(2000).toString();
  auto apply = [&](const PersonChange& change) {
    return replica.index->call(
        [&](db::DbContext& context) { return replica.replicator.applyPerson(context, "p1", change); });
  };
  EXPECT_TRUE(apply(all));
  PersonChange older = all;
  for (auto* stamp : {&older.nameHlc, &older.hiddenHlc, &older.mergedHlc, &older.coverHlc})
    *stamp = at(1000).toString();
  EXPECT_FALSE(apply(older));
  // Built from the older copy, so the name, hidden and merge groups carry 1000 and lose to 2000.
  // Only the cover, at 3000, can win, and its missing face must clear the stored one instead of
  // being taken for "no change".
  PersonChange onlyCover = older;
  onlyCover.coverHlc = at(3000).toString();
  onlyCover.coverFaceId = std::nullopt;
  auto before = person();
  EXPECT_TRUE(apply(onlyCover));
  auto after = person();
  EXPECT_NE(after, before);
  EXPECT_NE(after[0].find("cover_face_id=NULL"), std::string::npos);
  EXPECT_NE(after[0].find("name_sealed='n'"), std::string::npos);
  // The change itself would be acceptable for a new person, so the refusal comes from the empty
  // id.
  EXPECT_FALSE(replica.index->call(
      [&](db::DbContext& context) { return replica.replicator.applyPerson(context, "", all); }));
}

TEST_F(PeopleOpsTest, FaceUnassignmentStaysAsAStampedRow) {
  auto assigned = stamped<FaceAssigned>(at(1000));
  assigned->faceId = "face-1";
  assigned->personId = "p1";
  auto unassigned = stamped<FaceUnassigned>(at(2000));
  unassigned->faceId = "face-1";
  // The unassignment arrives first and must leave a row with no person. Without that row the
  // assignment at 1000 would find nothing newer and attach the face again.
  EXPECT_TRUE(replica.apply(unassigned));
  EXPECT_FALSE(replica.apply(assigned));
  EXPECT_EQ(replica.rows("face_assignments"),
            std::vector<std::string>{"face_id='face-1' person_id=NULL hlc='" + at(2000).toString() + "'"});
  // No face id is set, so there is no key to store the row under.
  auto empty = stamped<FaceUnassigned>(at(3000));
  EXPECT_FALSE(replica.apply(empty));
}

TEST_F(PeopleOpsTest, KeyedTablesFollowNewerWinsAndRefuseEmptyKeys) {
  // Each case: an op, then an older op for the same key (refused), then the expected row.
  struct Case {
    // The alternate value differs from the first one in each case, so an older op that was wrongly
    // written would show up in the row text.
    std::function<OpPtr(int64_t, bool)> make;  // stamp, alternate value
    std::string table;
    std::string row;
  };
  const std::string h = at(2000).toString();
  const Case cases[] = {
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<LibrarySettingUpdated>(at(ms));
         op->key = "trashRetentionDays";
         op->value = alt ? "7" : "60";
         return op;
       },
       "library_settings", "key='trashRetentionDays' value='60' hlc='" + h + "'"},
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<FilePlacementSet>(at(ms));
         op->fileId = "f1";
         // Two stores are saved as one text joined by a comma, "s1,s2".
         if (!alt) op->stores = std::vector<std::string>{"s1", "s2"};
         return op;
       },
       "placement_rules", "scope='file' target_id='f1' stores='s1,s2' hlc='" + h + "'"},
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<CollectionPlacementSet>(at(ms));
         op->collectionId = "c1";
         // The first op names no stores and is expected to leave an empty text in the row, not a
         // missing row.
         if (alt) op->stores = std::vector<std::string>{"s1"};
         return op;
       },
       "placement_rules", "scope='collection' target_id='c1' stores='' hlc='" + h + "'"},
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<FileStored>(at(ms));
         op->fileId = "f1";
         op->storeId = "s1";
         // The first op says the copy is not present, and that too is kept as a row with
         // present=0.
         op->present = alt;
         return op;
       },
       "file_stores", "file_id='f1' store_id='s1' present=0 hlc='" + h + "'"},
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<DeletedContentSet>(at(ms));
         op->fingerprint = "fp";
         op->deleted = !alt;
         return op;
       },
       "deleted_contents", "fingerprint='fp' deleted=1 hlc='" + h + "'"},
      {[](int64_t ms, bool alt) -> OpPtr {
         auto op = stamped<FileLeaving>(at(ms));
         op->fileId = "f1";
         op->storeId = "s1";
         if (alt) op->sinceMs = 5;
         return op;
       },
       "leaving_copies", "file_id='f1' store_id='s1' since_ms=NULL hlc='" + h + "'"},
  };
  for (const auto& c : cases) {
    // Two of the cases write to placement_rules, so a shared replica would mix their rows.
    fixtures::Replica fresh{library};
    EXPECT_TRUE(fresh.apply(c.make(2000, false))) << c.table;
    // The run for each case is 2000 taken, 2000 again refused, 1000 with the other value refused
    // and the row intact, then 3000 with the other value taken and the row changed.
    EXPECT_FALSE(fresh.apply(c.make(2000, false))) << c.table;
    EXPECT_FALSE(fresh.apply(c.make(1000, true))) << c.table;
    EXPECT_EQ(fresh.rows(c.table), std::vector<std::string>{c.row});
    EXPECT_TRUE(fresh.apply(c.make(3000, true))) << c.table;
    EXPECT_NE(fresh.rows(c.table), std::vector<std::string>{c.row});
  }
  // Empty keys are refused.
  fixtures::Replica fresh{library};
  // This op lacks the file id and the next one lacks the store id, so both halves of a two-part
  // key are covered.
  auto stored = stamped<FileStored>(at(1000));
  stored->storeId = "s1";
  auto leaving = stamped<FileLeaving>(at(1000));
  leaving->fileId = "f1";
  auto setting = stamped<LibrarySettingUpdated>(at(1000));
  auto content = stamped<DeletedContentSet>(at(1000));
  auto placement = stamped<FilePlacementSet>(at(1000));
  for (const OpPtr& op : std::vector<OpPtr>{stored, leaving, setting, content, placement})
    EXPECT_FALSE(fresh.apply(op)) << op->kind();
}

TEST_F(PeopleOpsTest, ASettingWithoutARowIsTakenWhateverItsStamp) {
  // An empty stamp is not newer than another empty one, so a plain comparison would turn this
  // value away. The missing row alone is reason enough to take it.
  EXPECT_TRUE(replica.index->call(
      [&](db::DbContext& context) { return replica.replicator.applyLibrarySetting(context, "k", "v", ""); }));
  EXPECT_EQ(replica.rows("library_settings"), std::vector<std::string>{"key='k' value='v' hlc=''"});
}

}  // namespace
}  // namespace ombrel::sync
