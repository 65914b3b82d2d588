/*
 * Checks that applying a whole batch at once leaves the same library as applying its ops singly,
 * and that the batch's bookkeeping moves along with it. The cases cover brand new files, files
 * that need merging, a collection created midway, odd object keys, an empty batch, a failure and
 * an unknown kind. Each test builds ops with explicit stamps, hands them to applyBatch under an
 * object key, and then reads rows, counters and the cursor back from a replica.
 */
#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::at;
using fixtures::stamped;

// Ops made here are stamped as dev-b, the same device the batch names, and both the collection and
// the files default to c1.
struct ApplyBatchTest : ::testing::Test {
  fixtures::TestLibrary library;
  fixtures::Replica replica{library};

  OpPtr album(int64_t ms, const std::string& id = "c1") {
    auto op = std::make_shared<CollectionCreated>(library.collectionCreated(id, "Trip"));
    op->hlc = at(ms, "dev-b");
    return op;
  }
  OpPtr added(int64_t ms, const std::string& fileId, const std::string& collectionId = "c1") {
    auto op = std::make_shared<FileAdded>(library.fileAdded(
        fileId, collectionId, R"({"captureMs":)" + std::to_string(ms) + R"(,"kind":"image"})"));
    op->hlc = at(ms, "dev-b");
    return op;
  }
  OpBatch batch(std::vector<OpPtr> ops) {
    OpBatch out;
    out.deviceId = "dev-b";
    out.seq = 1;
    out.ops = std::move(ops);
    return out;
  }
};

// One album and 40 files make 41 changes. The files are f100 to f139 with stamps 1000 to 1039,
// which is why the newest applied stamp is 1039.
TEST_F(ApplyBatchTest, FreshFilesWriteTheSameRowsAsOneByOne) {
  std::vector<OpPtr> ops{album(100)};
  for (int i = 0; i < 40; ++i)
    ops.push_back(added(1000 + i, "f" + std::to_string(100 + i)));
  EXPECT_EQ(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000001"), 41);
  fixtures::Replica oneByOne{library};
  for (const auto& op : ops)
    oneByOne.apply(op);
  EXPECT_EQ(replica.rows("files"), oneByOne.rows("files"));
  // The same rows everywhere but the counters, which only the batch keeps.
  auto withoutCounters = [&](fixtures::Replica& r) {
    auto dump = fixtures::canonicalDump(r, library);
    // Cuts each dump off where the newest stamp entry begins, since the replica fed op by op keeps
    // no such counters.
    return dump.substr(0, dump.rfind("newestAppliedHlc="));
  };
  EXPECT_EQ(withoutCounters(replica), withoutCounters(oneByOne));
  EXPECT_EQ(replica.count("file_collections"), 40);
  EXPECT_EQ(replica.file("f100")->captureMs(), 1000);  // opened in the batch
  EXPECT_EQ(replica.kv("opsSinceSnapshot"), "41");
  EXPECT_EQ(replica.kv("newestAppliedHlc"), at(1039, "dev-b").toString());
  EXPECT_EQ(db::syncCursorOf(*replica.index, "dev-b"), "ops/dev-b/000000000001");
}

// Each file breaks the fresh case in its own way: f1 is also trashed in the batch, f2 is already
// known, and f3 comes twice. All five ops must still count as changes, with the later stamp, 1300,
// winning for f3.
TEST_F(ApplyBatchTest, FilesWithOtherOpsOrKnownRowsTakeTheMergePath) {
  replica.apply(album(100));
  // f2 already has a membership row from an earlier batch; f3 is added twice.
  auto join = stamped<FileAddedToCollection>(at(500, "dev-b"));
  join->fileId = "f2";
  join->collectionId = "c1";
  // This membership has no key, so the key expected on f2 below can only have come from the add in
  // the batch.
  replica.apply(join);
  auto trash = stamped<FileTrashed>(at(1500, "dev-b"));
  trash->fileId = "f1";
  std::vector<OpPtr> ops{added(1000, "f1"), trash, added(1100, "f2"), added(1200, "f3"), added(1300, "f3")};
  EXPECT_EQ(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000002"), 5);
  EXPECT_EQ(replica.file("f1")->trashedMs(), 1500);
  EXPECT_EQ(replica.file("f2")->createdHlc(), at(1100, "dev-b").toString());
  EXPECT_TRUE(replica.membership("f2", "c1")->fileKeyWrappedJson().has_value());
  EXPECT_EQ(replica.file("f3")->metaHlc(), at(1300, "dev-b").toString());
}

TEST_F(ApplyBatchTest, ACollectionCreatedEarlierInTheBatchOpensLaterFreshFiles) {
  std::vector<OpPtr> ops{added(1000, "f1", "c2"), album(1100, "c2"), added(1200, "f2", "c2")};
  EXPECT_EQ(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000003"), 3);
  // f1 was buffered before the collection existed; f2 found it once the cache was cleared.
  EXPECT_EQ(replica.file("f1")->metaJson(), std::nullopt);
  EXPECT_EQ(replica.file("f2")->captureMs(), 1200);
  // Exactly one file was waiting, f1, and its collection key is now there to open it.
  EXPECT_EQ(replica.replicator.openPending(), 1);
  EXPECT_EQ(replica.file("f1")->captureMs(), 1000);
}

// Only a key with the ops prefix, a device and exactly twelve digits yields a seq. The others have
// 11 digits, 13 digits, a wrong prefix, a letter and an empty device. Even then the op applies and
// the key is stored as the cursor unchanged.
TEST_F(ApplyBatchTest, CursorAndRevocationsComeFromTheObjectKey) {
  struct Case {
    std::string key;
    std::optional<int64_t> batchSeq;
  };
  const Case cases[] = {
      {"ops/dev-b/000000000042", 42},
      {"ops/dev-b/00000000042", std::nullopt},
      {"ops/dev-b/0000000000042", std::nullopt},
      {"opz/dev-b/000000000042", std::nullopt},
      {"ops/dev-b/00000000004x", std::nullopt},
      {"ops//000000000042", std::nullopt},
  };
  for (const auto& c : cases) {
    fixtures::Replica fresh{library};
    auto revoked = stamped<DeviceRevoked>(at(1000, "dev-b"));
    revoked->deviceId = "dev-c";
    revoked->seenSeq = 3;
    // Neither this name nor the 99 below may survive: the stored revoker is dev-b, and the seq is
    // 42 or none, depending on the key.
    revoked->by = "dev-z";
    revoked->batchSeq = 99;
    OpBatch in = batch({revoked});
    in.deviceId = "dev-b";
    EXPECT_EQ(fresh.replicator.applyBatch(in, c.key), 1) << c.key;
    auto rows = fresh.index->allRevocations();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].revokerId(), "dev-b") << c.key;
    EXPECT_EQ(rows[0].batchSeq(), c.batchSeq) << c.key;
    EXPECT_EQ(db::syncCursorOf(*fresh.index, "dev-b"), c.key);
  }
}

TEST_F(ApplyBatchTest, EmptyBatchMovesOnlyTheCursor) {
  EXPECT_EQ(replica.replicator.applyBatch(batch({}), "ops/dev-b/000000000007"), 0);
  EXPECT_EQ(db::syncCursorOf(*replica.index, "dev-b"), "ops/dev-b/000000000007");
  // The counters stay absent rather than being written as 0 or an empty stamp.
  EXPECT_EQ(replica.kv("opsSinceSnapshot"), std::nullopt);
  EXPECT_EQ(replica.kv("newestAppliedHlc"), std::nullopt);
}

TEST_F(ApplyBatchTest, AFailingBatchLeavesNothingAtAll) {
  // Without this table the leaving op has to fail. It stands last in the batch, so the album and
  // the file before it must vanish too, and with the cursor unmoved the batch can be applied
  // again.
  replica.index.exec("DROP TABLE leaving_copies");
  auto leaving = stamped<FileLeaving>(at(2000, "dev-b"));
  leaving->fileId = "f9";
  leaving->storeId = "s1";
  std::vector<OpPtr> ops{album(100), added(1000, "f1"), leaving};
  EXPECT_ANY_THROW(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000001"));
  EXPECT_EQ(replica.count("files"), 0);
  EXPECT_EQ(replica.count("collections"), 0);
  EXPECT_EQ(db::syncCursorOf(*replica.index, "dev-b"), std::nullopt);
  EXPECT_EQ(replica.kv("newestAppliedHlc"), std::nullopt);
}

TEST_F(ApplyBatchTest, UnknownKindsCountAsChanges) {
  Json raw = {{"t", "fileRated"}, {"h", at(1000, "dev-b").toString()}, {"rating", 4}};
  std::vector<OpPtr> ops{std::make_shared<UnknownOp>(raw, at(1000, "dev-b"))};
  EXPECT_EQ(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000001"), 1);
  // The same op a second time changes nothing and adds no second row, so replaying a batch with
  // kinds this code doesn't know does no harm.
  EXPECT_EQ(replica.replicator.applyBatch(batch(ops), "ops/dev-b/000000000001"), 0);
  EXPECT_EQ(replica.count("unknown_ops"), 1);
}

}  // namespace
}  // namespace ombrel::sync
