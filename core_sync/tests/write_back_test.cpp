/*
 * Checks the run that writes a device's library back to its bucket: push what is waiting, read the
 * bucket, put back own op batches that are missing there, write a snapshot, then write the device
 * record. WriteBackRig joins a real index and an in-memory store with a scripted host, whose
 * counters show which steps were reached. Tests set up what the index remembers and what the
 * bucket holds, run once or twice, and compare the report, the progress and the stored objects. A
 * refusal ends a run by exception, while a skip leaves out the snapshot and lets the remaining
 * steps go on.
 */
#include "core_sync/src/write_back/write_back.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/tests/fake_engine_host.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;
using fakes::testStamp;

// Members are initialised in the order they are declared, so index, store and library have to stay
// above host and writeBack, which are built from them. The clock callback captures this, so a rig
// must not be copied or moved.
struct WriteBackRig {
  explicit WriteBackRig(storage::MemoryObjectStore::Options options = {}) : store(options) {}

  TestIndex index;
  fakes::ScriptedStore store;
  fakes::TestLibrary library;
  fakes::FakeEngineHost host{*index, store, "me"};
  int64_t now = 1'700'000'000'000;
  WriteBack writeBack{{*index, store, library.crypto, "me", [this] { return now; }, host}};
  std::vector<WriteBackProgress> progress;

  // Outbox rows of own ops, each already sent in batch `seq`.
  void addSent(int64_t seq, int ops = 1) {
    for (int i = 0; i < ops; ++i) {
      auto op = std::make_shared<FileTrashed>();
      op->fileId = "f" + std::to_string(seq) + "-" + std::to_string(i);
      op->hlc = Hlc(seq, i, "me");
      // uploaded_seq marks the op as sent in that batch. created_ms is 100 + seq, which lets a
      // test recognise the time of a restored batch: batch 6 carries 106.
      index.exec("INSERT INTO outbox (op_json, hlc, created_ms, uploaded_seq) VALUES (?, ?, ?, ?)",
                 {DbValue(opJsonText(*op)), DbValue(op->hlc.toString()), DbValue(100 + seq), DbValue(seq)});
    }
  }
  // The recursion starts with one row before the limit is tested, so count must be at least 1; a
  // count of 0 would still add file1.
  void addFiles(int64_t count) {
    index.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) INSERT INTO files (id, "
        "created_hlc) SELECT 'file' || i, 'h' FROM n",
        {DbValue(count)});
  }
  WriteBackReport run(const std::string& name = "Laptop") {
    return writeBack.writeBack(name, [this](const WriteBackProgress& p) { progress.push_back(p); });
  }
  // Folds neighbouring reports of the same step into one, leaving the order of steps without their
  // counts. A step that came back later would be listed again.
  std::vector<WriteBackStep> steps() const {
    std::vector<WriteBackStep> out;
    for (const auto& p : progress)
      if (out.empty() || out.back() != p.step) out.push_back(p.step);
    return out;
  }
  // The key is needed twice, to fetch the object and to open the sealed bytes.
  OpBatch batchAt(int64_t seq) {
    std::string key = opBatchKey("me", seq);
    return OpBatch::parse(library.crypto.openOpLog(store.inner.get(key), key));
  }
};

struct WriteBackTest : ::testing::Test, WriteBackRig {};

// Runs the call and answers the reason it was refused. Exceptions of other types pass through to
// the test.
WriteBackRefusal refusalOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const WriteBackRefused& refused) {
    return refused.refusal();
  }
  // The failure is recorded here because the value returned next is a filler; without it, a test
  // expecting nothingHere would pass when nothing was thrown.
  ADD_FAILURE() << "not refused";
  return WriteBackRefusal::nothingHere;
}

TEST_F(WriteBackTest, NothingHereIsRefusedBeforeAnyStoreCall) {
  EXPECT_EQ(refusalOf([&] { run(); }), WriteBackRefusal::nothingHere);
  addFiles(1);
  // A file is there now, but this key alone is enough to have the run refused again.
  index->putKv("snapshotLoadKey", "snapshots/x/manifest");
  EXPECT_EQ(refusalOf([&] { run(); }), WriteBackRefusal::nothingHere);
  EXPECT_TRUE(store.inner.callCounts().empty());
  EXPECT_EQ(host.pushes, 0);
  // The identity is asked for once in each attempt, even though both are refused.
  EXPECT_EQ(host.identityCalls, 2);
}

// If local changes did not reach the bucket, no later step may run: no put, no head, no device
// record, and pushing is the one step reported.
TEST_F(WriteBackTest, FailedPushStopsEverythingElse) {
  addFiles(1);
  host.pushOutcome.errors = {"push: StoreUnavailable (503)"};
  EXPECT_EQ(refusalOf([&] { run(); }), WriteBackRefusal::pushFailed);
  EXPECT_EQ(store.puts, 0);
  EXPECT_TRUE(host.heads.empty());
  EXPECT_TRUE(host.records.empty());
  EXPECT_EQ(steps(), std::vector<WriteBackStep>{WriteBackStep::pushing});
  EXPECT_EQ(std::string(WriteBackRefused(WriteBackRefusal::pushFailed).what()),
            "WriteBackRefused(pushFailed)");
}

TEST_F(WriteBackTest, PutsBackOwnBatchesTheBucketLost) {
  addFiles(3);
  // The outbox remembers batches 3 to 9, with two ops in batch 6 to show that ops of one batch are
  // put back together.
  for (int64_t seq = 3; seq <= 9; ++seq)
    addSent(seq, seq == 6 ? 2 : 1);
  // The bucket still holds 3, 4, 8 and 9, so 5, 6 and 7 are the ones to restore.
  for (int64_t seq : {3, 4, 8, 9})
    fakes::putSealedBatch(store.inner, library.crypto, "me", seq);
  // One more than the newest batch in the outbox, so batch 10 can be neither found nor rebuilt and
  // counts as lost.
  index->putKv("lastOwnSeq", "10");
  index->putKv("newestAppliedHlc", testStamp(50, "me"));
  host.pushOutcome.pushed = 2;
  host.snapshotFiles = 3;

  auto report = run();
  EXPECT_EQ(report.pushed, 2);
  EXPECT_EQ(report.restored, 3);
  EXPECT_EQ(report.lost, 3);  // 1, 2 and 10
  std::vector<WriteBackProgress> restoring;
  for (const auto& p : progress)
    if (p.step == WriteBackStep::restoringOwnBatches) restoring.push_back(p);
  EXPECT_EQ(restoring, (std::vector<WriteBackProgress>{{WriteBackStep::restoringOwnBatches, 1, 3},
                                                       {WriteBackStep::restoringOwnBatches, 2, 3},
                                                       {WriteBackStep::restoringOwnBatches, 3, 3}}));
  OpBatch six = batchAt(6);
  EXPECT_EQ(six.deviceId, "me");
  EXPECT_EQ(six.seq, 6);
  EXPECT_EQ(six.createdMs, 106);
  ASSERT_EQ(six.ops.size(), 2u);
  EXPECT_EQ(six.ops[1]->payload()["fileId"], "f6-1");
  // The batch placed in the bucket has an empty file id, while the outbox would have given "f3-0".
  // The empty one shows that nothing was written over it.
  EXPECT_EQ(batchAt(3).ops[0]->payload()["fileId"], "");  // left as the bucket had it

  // Has to be read before the second run, because progress keeps growing across runs.
  EXPECT_EQ(steps(),
            (std::vector<WriteBackStep>{WriteBackStep::pushing, WriteBackStep::readingBucket,
                                        WriteBackStep::restoringOwnBatches, WriteBackStep::writingSnapshot,
                                        WriteBackStep::writingDeviceRecord}));
  EXPECT_EQ(report.snapshotKey, "snapshots/" + testStamp(50, "me") + "~me/manifest");
  EXPECT_EQ(report.files, 3);
  EXPECT_EQ(report.chunks, 1);
  // The head is the last own sequence number, 10, even though that batch is lost.
  EXPECT_EQ(host.heads, std::vector<int64_t>{10});
  EXPECT_EQ(host.records, std::vector<std::string>{"Laptop"});
  EXPECT_EQ(db::getKv(*index, "deviceRecordWrittenMs"), std::to_string(now));
  EXPECT_EQ(report.toString(),
            "WriteBackReport(pushed 2, restored 3, lost 3, chunks 1, files 3, skipped null)");

  // A second run finds them all in the bucket.
  auto again = run();
  EXPECT_EQ(again.restored, 0);
  // Lost batches stay lost, since nothing in the index can rebuild them.
  EXPECT_EQ(again.lost, 3);
}

// Batches up to the floor are already covered by older snapshots, so they need not exist in the
// bucket.
TEST_F(WriteBackTest, OwnBatchesBelowTheSecondSnapshotFloorAreLeftAlone) {
  addFiles(1);
  for (int64_t seq = 1; seq <= 6; ++seq)
    addSent(seq);
  index->putKv("lastOwnSeq", "6");
  index->setSyncCursor("me", opBatchKey("me", 6));
  fakes::putPlainSnapshot(store.inner, 3, "x", {{"me", 6}});
  fakes::putPlainSnapshot(store.inner, 2, "x", {{"me", 4}});
  // Two snapshots share generation 2, with 4 and 3 for this device. The lower one counts, so that
  // both can be continued from the batches that follow.
  fakes::putPlainSnapshot(store.inner, 2, "y", {{"me", 3}});
  fakes::putPlainSnapshot(store.inner, 1, "x", {{"me", 1}});
  auto report = run();
  EXPECT_EQ(report.restored, 3);  // 4, 5 and 6; the floor of the second newest generation is 3
  EXPECT_EQ(report.lost, 0);
  // Batch 3 lies on the floor itself and is not put back, though the outbox could supply it.
  EXPECT_FALSE(store.inner.head(opBatchKey("me", 3)));
}

// The snapshot covers batch 5 of another device, which this index has not applied, so a snapshot
// written from here would lack those changes. Own batches, the head and the device record are
// still written.
TEST_F(WriteBackTest, BehindTheNewestSnapshotWritesNoSnapshot) {
  addFiles(1);
  addSent(1);
  index->putKv("lastOwnSeq", "1");
  fakes::putPlainSnapshot(store.inner, 9, "other", {{"other", 5}});
  auto report = run();
  EXPECT_EQ(report.skipped, WriteBackSkip::behindSnapshot);
  EXPECT_EQ(report.restored, 1);
  EXPECT_FALSE(report.snapshotKey);
  EXPECT_TRUE(host.snapshotRequests.empty());
  EXPECT_EQ(host.heads, std::vector<int64_t>{1});
  EXPECT_EQ(host.records.size(), 1u);
  EXPECT_EQ(report.toString(),
            "WriteBackReport(pushed 0, restored 1, lost 0, chunks 0, files 0, skipped behindSnapshot)");
}

// The key uses the applied stamp when that is newer than every snapshot in the bucket. Otherwise
// it is one step above the newest snapshot: counter 7 becomes 8, and a full counter moves on to
// the next millisecond with counter 0. When both are full there is no higher stamp and no key.
TEST_F(WriteBackTest, SnapshotKeyStaysAheadOfEverySnapshot) {
  struct Case {
    std::string name;
    std::optional<std::string> applied;
    std::vector<std::string> snapshotIds;
    std::optional<std::string> key;
  };
  const std::string newest = Hlc(1'700'000'000'500, 7, "x").toString();
  // Snapshot ids that cannot be read, such as "junk", are passed over, and an unreadable applied
  // stamp counts as none.
  for (const auto& c : std::vector<Case>{
           {"nothing known", std::nullopt, {}, std::nullopt},
           {"applied stamp only", testStamp(1, "a"), {}, testStamp(1, "a")},
           {"applied stamp newer", testStamp(900, "a"), {newest + "~x"}, testStamp(900, "a")},
           {"applied stamp older",
            testStamp(1, "a"),
            {newest + "~x", "junk"},
            Hlc(1'700'000'000'500, 8, "me").toString()},
           {"unreadable applied stamp",
            "garbage",
            {newest + "~x"},
            Hlc(1'700'000'000'500, 8, "me").toString()},
           {"counter full",
            std::nullopt,
            {Hlc(5, kHlcMaxCounter, "x").toString() + "~x"},
            Hlc(6, 0, "me").toString()},
           {"clock full",
            std::nullopt,
            {Hlc(kHlcMaxWallMs, kHlcMaxCounter, "x").toString() + "~x"},
            std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    WriteBackRig r;
    if (c.applied) r.index->putKv("newestAppliedHlc", *c.applied);
    for (const auto& id : c.snapshotIds)
      r.store.putText("snapshots/" + id + "/manifest", "{}");
    auto key = r.writeBack.writeBackKeyHlc();
    EXPECT_EQ(key ? std::optional<std::string>(key->toString()) : std::nullopt, c.key);
  }

  WriteBackRig r;
  r.addFiles(1);
  auto report = r.run();
  // With files but no stamp at all there is no key to write under, so the run leaves the snapshot
  // out instead of failing.
  EXPECT_EQ(report.skipped, WriteBackSkip::noHlcAbove);
  EXPECT_TRUE(r.host.snapshotRequests.empty());
}

TEST_F(WriteBackTest, SnapshotProgressAndTheShrinkGuard) {
  addFiles(11'000);
  index.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO "
      "library_settings (key, value, hlc) SELECT 'k' || i, 'v', 'h' FROM n");
  // Estimated before writing from the 11,000 files and 1,000 settings; it becomes the first total
  // in the progress below.
  EXPECT_EQ(writeBack.estimateChunks(), 3);
  index->putKv("newestAppliedHlc", testStamp(1, "me"));
  host.snapshotChunks = 5;
  host.snapshotFiles = 11'000;
  run();
  std::vector<std::pair<int64_t, int64_t>> writing;
  for (const auto& p : progress)
    if (p.step == WriteBackStep::writingSnapshot) writing.emplace_back(p.done, p.total);
  // The host writes 5 chunks where 3 were expected. From the fourth on, the total is raised with
  // the count, so done never passes total.
  EXPECT_EQ(writing,
            (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 5}}));

  // Guards against a library that shrinks while it is being written. Ten files fewer are accepted
  // and eleven are refused, at 100 files as well as at 50, so at these sizes the limit is a number
  // and not a share.
  struct Case {
    int64_t before;
    int64_t written;
    bool refused;
  };
  for (const auto& c :
       std::vector<Case>{{100, 89, true}, {100, 90, false}, {50, 39, true}, {50, 40, false}}) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.written));
    WriteBackRig r;
    r.addFiles(c.before);
    r.index->putKv("newestAppliedHlc", testStamp(1, "me"));
    r.host.snapshotFiles = c.written;
    if (c.refused) {
      EXPECT_EQ(refusalOf([&] { r.run(); }), WriteBackRefusal::libraryChanged);
      // A refused snapshot must leave no manifest under its key, and the head is not moved either.
      EXPECT_FALSE(r.store.inner.head("snapshots/" + testStamp(1, "me") + "~me/manifest"));
      EXPECT_TRUE(r.host.heads.empty());
    } else {
      EXPECT_EQ(r.run().files, c.written);
    }
  }
}

// The listener throws on each report, and the run must still get as far as the device record.
TEST_F(WriteBackTest, ProgressListenerFailuresAreIgnored) {
  addFiles(1);
  auto report =
      writeBack.writeBack("Laptop", [](const WriteBackProgress&) { throw std::runtime_error("ui"); });
  EXPECT_TRUE(report.snapshotKey || report.skipped);
  EXPECT_EQ(host.records.size(), 1u);
}

// A second put under the same key must answer false and keep the first bytes, whether or not the
// store supports conditional writes.
TEST(WriteBackPutIfAbsent, NeverReplacesWhateverTheStoreOffers) {
  // Shared by the server and its clients, so both sides work with the same time.
  testing::FakeClock clock{1'700'000'000'000};
  testing::S3StandIn server({.clock = &clock});
  auto s3 = [&](bool conditional) {
    const auto& o = server.options();
    return std::make_unique<storage::S3ObjectStore>(
        storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                          std::nullopt, conditional, conditional),
        storage::S3ObjectStore::Options{.clock = &clock, .seed = 7});
  };
  storage::MemoryObjectStore conditional;
  storage::MemoryObjectStore plain({.supportsConditionalWrites = false});
  auto strict = s3(true);
  auto unconditional = s3(false);
  for (storage::ObjectStore* store :
       std::vector<storage::ObjectStore*>{&conditional, &plain, strict.get(), unconditional.get()}) {
    TestIndex index;
    fakes::TestLibrary library;
    fakes::FakeEngineHost host{*index, *store, "me"};
    WriteBack writeBack{{*index, *store, library.crypto, "me", [] { return int64_t{0}; }, host}};
    // Made from the store's address, because the two S3 clients share one bucket and the second
    // would otherwise find the first one's object. The remainder keeps the number to 12 digits at
    // most.
    std::string key = "ops/me/" + std::to_string(reinterpret_cast<uintptr_t>(store) % 1'000'000'000'000);
    EXPECT_TRUE(writeBack.putIfAbsent(key, Bytes{1}));
    EXPECT_FALSE(writeBack.putIfAbsent(key, Bytes{2}));
    EXPECT_EQ(store->get(key), Bytes{1});
  }
}

// The argument lists generations from newest to oldest, each with the outcomes of its snapshots.
// The floor is the lowest own cursor in the second generation that has a readable head, and 0 if
// there is none.
TEST_F(WriteBackTest, OwnFloorComesFromTheSecondGenerationWithHeads) {
  auto outcome = [](CursorMap cursors) {
    return HeadOutcome{SnapshotRef{}, HistoryHead{SnapshotRef{}, Json::object(), std::move(cursors)}, false};
  };
  HeadOutcome none{SnapshotRef{}, std::nullopt, true};
  EXPECT_EQ(writeBack.ownFloor({}), 0);
  EXPECT_EQ(writeBack.ownFloor({{outcome({{"me", 9}})}}), 0);
  EXPECT_EQ(writeBack.ownFloor({{outcome({{"me", 9}})}, {none}}), 0);
  // The middle generation has no head and is passed over, so the third counts as the second: the
  // lower of 5 and 4.
  EXPECT_EQ(
      writeBack.ownFloor({{outcome({{"me", 9}})}, {none}, {outcome({{"me", 5}}), outcome({{"me", 4}})}}), 4);
  // A head that does not mention this device gives 0, so no own batch is treated as covered.
  EXPECT_EQ(writeBack.ownFloor({{outcome({{"me", 9}})}, {outcome({{"other", 5}})}}), 0);
}

// Ties the check and the repair together: the check reports a gap, the run closes it, and the same
// check then finds nothing.
TEST_F(WriteBackTest, WriteBackMendsWhatTheHistoryCheckFound) {
  addFiles(2);
  for (int64_t seq = 1; seq <= 7; ++seq)
    addSent(seq);
  for (int64_t seq = 1; seq <= 4; ++seq)
    fakes::putSealedBatch(store.inner, library.crypto, "me", seq);
  index->putKv("lastOwnSeq", "7");
  index->putKv("newestAppliedHlc", testStamp(5, "me"));
  HistoryCheck check{{*index, store, library.crypto, "me", host}};
  auto before = check.checkHistory();
  // Seven batches were sent and four are in the bucket, so 5, 6 and 7 are missing.
  EXPECT_EQ(before.findings(), (std::vector<HealthFinding>{{HealthFault::ownHistoryMissing, 3, 0, {}}}));
  ASSERT_TRUE(before.writeBackHelps());

  auto report = run();
  EXPECT_EQ(report.restored, 3);
  auto after = check.checkHistory();
  EXPECT_TRUE(after.findings().empty());
  EXPECT_EQ(after.snapshot, SnapshotState::fine);
  // The four that were there and the three put back can all be read.
  EXPECT_EQ(after.batchesRead(), 7);
  EXPECT_FALSE(after.writeBackHelps());
}

}  // namespace
}  // namespace ombrel::sync
