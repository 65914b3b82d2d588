/*
 * Applies hand-built ops with chosen stamps to a real index and checks which writes win, what is
 * recorded about them and what is rolled back. Ops go in through the bare dispatch (apply),
 * through applyOne and applyAll, or through applyStoreOp, and the tests then read the rows and the
 * kv entries back. The bool from an apply says whether the op changed anything, so a lost or
 * repeated write shows there as well as in the stored row. The replicas in a test share one
 * TestLibrary for their keys, but each has an index of its own.
 */
#include "core_sync/src/replicator/replicator.h"

#include <gtest/gtest.h>

#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::at;
using fixtures::stamped;

struct ReplicatorTest : ::testing::Test {
  fixtures::TestLibrary library;
  // Declared after library because its constructor takes the library's crypto; members are built
  // in this order and destroyed in reverse.
  fixtures::Replica replica{library};

  // Sets a single field, and no test adds f1 first: a private update alone is enough to create the
  // file's row.
  OpPtr favorite(int64_t ms, bool value, const std::string& node = "dev-a") {
    auto op = stamped<FilePrivateUpdated>(at(ms, node));
    op->fileId = "f1";
    op->favorite = value;
    return op;
  }
  // The raw JSON travels with the op, so "extra" can be looked for in the stored row later.
  OpPtr unknown(int64_t ms, const std::string& kind) {
    Json raw = {{"t", kind}, {"h", at(ms).toString()}, {"fileId", "f1"}, {"extra", {1, 2}}};
    return std::make_shared<UnknownOp>(raw, at(ms));
  }
};

TEST_F(ReplicatorTest, NewerStampWinsPerFieldWhateverTheOrder) {
  // Two writes of one field from two devices, in both orders; a second field of the same row on the side.
  auto hidden = stamped<FilePrivateUpdated>(at(1500));
  hidden->fileId = "f1";
  hidden->hidden = true;
  for (bool newerFirst : {false, true}) {
    fixtures::Replica fresh{library};
    std::vector<OpPtr> ops{favorite(1000, true, "dev-a"), favorite(2000, false, "dev-b")};
    if (newerFirst) std::swap(ops[0], ops[1]);
    EXPECT_TRUE(fresh.apply(ops[0]));
    // Older first, both writes change the row. Newer first, the second op (1000 against 2000)
    // loses and reports no change.
    EXPECT_EQ(fresh.apply(ops[1]), !newerFirst);
    // Stamped 1500, before the 2000 that favorite now holds, and still applied: each field
    // compares with its own stamp. One stamp for the whole row would lose this write.
    EXPECT_TRUE(fresh.apply(hidden));
    auto row = fresh.file("f1");
    EXPECT_FALSE(row->favorite());
    EXPECT_EQ(row->favoriteHlc(), at(2000, "dev-b").toString());
    EXPECT_TRUE(row->hidden());
  }
}

TEST_F(ReplicatorTest, RepeatedAndEqualStampsChangeNothing) {
  auto op = favorite(1000, true);
  EXPECT_TRUE(replica.apply(op));
  auto before = replica.rows("files");
  EXPECT_FALSE(replica.apply(op));
  // Same stamp text, other value (the same op from a snapshot and a batch): still nothing.
  EXPECT_FALSE(replica.apply(favorite(1000, false)));
  EXPECT_EQ(replica.rows("files"), before);
}

TEST_F(ReplicatorTest, ApplyOneAndAllRecordTheNewestStampButCountNothing) {
  EXPECT_TRUE(replica.applyOne(favorite(2000, true)));
  EXPECT_EQ(replica.kv("newestAppliedHlc"), at(2000).toString());
  // An older own op still applies to its field but leaves the newest stamp.
  auto trash = stamped<FileTrashed>(at(1000));
  trash->fileId = "f2";
  EXPECT_TRUE(replica.applyOne(trash));
  EXPECT_EQ(replica.kv("newestAppliedHlc"), at(2000).toString());
  replica.index->call([&](db::DbContext& context) {
    replica.replicator.applyAll(context, {favorite(3000, false), favorite(2500, true)});
    // An empty list has no last op to take a stamp from and must leave the recorded one as it is.
    replica.replicator.applyAll(context, {});
  });
  // The last op of the list gives the stamp, as the writer's ops are in stamp order.
  EXPECT_EQ(replica.kv("newestAppliedHlc"), at(2500).toString());
  // The field compares stamps itself: false at 3000 beats true at 2500 although 2500 came later in
  // the list. So the field's value and the recorded stamp come from different ops here.
  EXPECT_FALSE(replica.file("f1")->favorite());
  // Neither applyOne nor applyAll touches this counter; it moves through recordApplied.
  EXPECT_EQ(replica.kv("opsSinceSnapshot"), std::nullopt);
}

TEST_F(ReplicatorTest, RecordAppliedCountsOnlyPositiveAndKeepsTheNewest) {
  auto record = [&](int64_t count, std::optional<Hlc> hlc) {
    replica.index->call(
        [&](db::DbContext& context) { replica.replicator.recordApplied(context, count, hlc); });
  };
  // A counter that does not parse is taken as zero, so the next record gives 0 + 3 = 3 instead of
  // failing.
  replica.index->putKv("opsSinceSnapshot", "not a number");
  record(3, at(5000));
  EXPECT_EQ(replica.kv("opsSinceSnapshot"), "3");
  // A count of zero adds nothing, and the older stamp 4000 does not replace 5000. The next call
  // adds 2 without any stamp, which gives 3 + 0 + 2 = 5.
  record(0, at(4000));
  record(2, std::nullopt);
  EXPECT_EQ(replica.kv("opsSinceSnapshot"), "5");
  EXPECT_EQ(replica.kv("newestAppliedHlc"), at(5000).toString());
}

TEST_F(ReplicatorTest, FailingApplyRollsBackTheWholeList) {
  // Without the settings table the second op fails after the first one wrote.
  replica.index.exec("DROP TABLE library_settings");
  auto setting = stamped<LibrarySettingUpdated>(at(2000));
  setting->key = "k";
  setting->value = "v";
  EXPECT_ANY_THROW(replica.index->call([&](db::DbContext& context) {
    replica.replicator.applyAll(context, {favorite(1000, true), setting});
  }));
  // The favorite was written before the setting failed, so a missing row shows that the first
  // write was undone too.
  EXPECT_EQ(replica.file("f1"), std::nullopt);
  EXPECT_EQ(replica.kv("newestAppliedHlc"), std::nullopt);
}

TEST_F(ReplicatorTest, UnknownKindsAreKeptOnceAndRetriedWhenKnown) {
  EXPECT_TRUE(replica.apply(unknown(1000, "fileRated")));
  EXPECT_FALSE(replica.apply(unknown(1000, "fileRated")));
  auto stored = replica.rows("unknown_ops");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find("type='fileRated'"), std::string::npos);
  EXPECT_NE(stored[0].find(R"("extra":[1,2])"), std::string::npos);
  // Still unknown to this version, and a row that no longer decodes: both stay.
  replica.index.exec("INSERT INTO unknown_ops (hlc, type, op_json) VALUES ('x', 'y', '{not json')");
  EXPECT_EQ(replica.replicator.retryUnknownOps(), 0);
  EXPECT_EQ(replica.count("unknown_ops"), 2);

  // A row stored by an older version for a kind this one knows is applied and removed.
  Json known = {{"t", "fileTrashed"}, {"h", at(3000).toString()}, {"fileId", "f9"}};
  replica.index.exec("INSERT INTO unknown_ops (hlc, type, op_json) VALUES (?, 'fileTrashed', ?)",
                     {db::DbValue(at(3000).toString()), db::DbValue(known.dump())});
  // The result counts the ops applied, here one of three rows; the other two remain.
  EXPECT_EQ(replica.replicator.retryUnknownOps(), 1);
  EXPECT_EQ(replica.file("f9")->trashedMs(), 3000);
  EXPECT_EQ(replica.count("unknown_ops"), 2);
  // A retried op leaves the newest stamp unset, even though it was applied with stamp 3000.
  EXPECT_EQ(replica.kv("newestAppliedHlc"), std::nullopt);
}

TEST_F(ReplicatorTest, StoreOpEntryAnswersOnlyForTheFiveStoreKinds) {
  auto stored = stamped<FileStored>(at(1000));
  stored->fileId = "f1";
  stored->storeId = "s1";
  stored->present = true;
  auto meta = stamped<FileTrashed>(at(1000));
  meta->fileId = "f1";
  replica.index->call([&](db::DbContext& context) {
    // Three answers: true for a change, false for a store op that changed nothing, and no value
    // for an op of another kind, which is then left entirely unapplied.
    EXPECT_EQ(replica.replicator.applyStoreOp(context, *stored), true);
    EXPECT_EQ(replica.replicator.applyStoreOp(context, *stored), false);
    EXPECT_EQ(replica.replicator.applyStoreOp(context, *meta), std::nullopt);
    EXPECT_EQ(replica.replicator.applyStoreOp(context, *unknown(1000, "x")), std::nullopt);
  });
  EXPECT_EQ(replica.file("f1"), std::nullopt);
  EXPECT_EQ(replica.count("unknown_ops"), 0);
}

TEST_F(ReplicatorTest, RevocationOpsNameTheirRevokerOrTheStampsDevice) {
  auto revoked = stamped<DeviceRevoked>(at(1000, "dev-b"));
  revoked->deviceId = "dev-c";
  revoked->seenSeq = 4;
  EXPECT_TRUE(replica.apply(revoked));
  EXPECT_FALSE(replica.apply(revoked));
  auto claimed = stamped<DeviceRevoked>(at(2000, "dev-b"));
  claimed->deviceId = "dev-c";
  claimed->by = "dev-a";
  claimed->batchSeq = 7;
  // Same target and same stamp device as before, yet a change: "by" names another revoker, and
  // each revoker of a device has a row of its own.
  EXPECT_TRUE(replica.apply(claimed));
  auto rows = replica.index->allRevocations();
  ASSERT_EQ(rows.size(), 2u);
  // Compared as a set so that the order of the rows does not matter.
  std::set<std::string> revokers{rows[0].revokerId(), rows[1].revokerId()};
  EXPECT_EQ(revokers, (std::set<std::string>{"dev-a", "dev-b"}));
}

}  // namespace
}  // namespace ombrel::sync
