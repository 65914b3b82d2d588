/*
 * Checks which operation batches the Janitor deletes from the object store, and when it must leave
 * them all. JanitorRig fills a memory store with batches and snapshots and sets the local cursors;
 * a test then runs the janitor and looks at what remains. A batch goes only when the older of two
 * usable snapshots covers it, the local index has applied what that snapshot covers, the batch is
 * old enough, and it is not its device's newest. The other tests cover the sweep of unfinished
 * multipart uploads, the reading of snapshot cursors, and a new device that joins after batches
 * were deleted.
 */
#include "core_sync/src/janitor/janitor.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/tests/snapshot_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;
using fakes::kStartMs;

constexpr int64_t kDay = 86'400'000;

// Two devices' logs in a memory store, snapshots written from an index whose cursors the test sets, and the
// janitor of a third device's index.
struct JanitorRig {
  // Declared first because the memory store keeps time by its address; in the same way keys must
  // come before crypto.
  testing::FakeClock clock{kStartMs};
  storage::MemoryObjectStore memory{storage::MemoryObjectStore::Options{.clock = &clock}};
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  crypto::SodiumSyncCrypto crypto{keys};
  TestIndex local;
  std::set<std::string> removed;
  JanitorOptions options;
  // One signer signs every snapshot of a rig, so a reader can be given a single public key that
  // fits them all.
  std::shared_ptr<fakes::TestSigner> signer = std::make_shared<fakes::TestSigner>();
  SnapshotWriter::Hooks signing() {
    SnapshotWriter::Hooks hooks;
    hooks.prepareSigner = [by = signer] { return by; };
    return hooks;
  }

  // Both ends are included. The bodies are 60 filler bytes, since these tests turn on the keys and
  // on the time of the put.
  void putBatches(const std::string& device, int64_t from, int64_t to) {
    for (int64_t seq = from; seq <= to; ++seq)
      memory.put(opBatchKey(device, seq), Bytes(60, 3));
  }
  // A snapshot by `writer` at wall time `wall` whose cursors are the given device -> seq.
  std::string snapshot(int64_t wall, const std::map<std::string, int64_t>& cursors,
                       const std::string& writer = "w") {
    // A throwaway index, so the cursors inside a snapshot stay independent of those of the local
    // index.
    TestIndex index;
    index.exec("INSERT INTO files (id, created_hlc) VALUES ('f', 'c')");
    for (const auto& [device, seq] : cursors)
      index.exec("INSERT INTO sync_cursors (device_id, last_key) VALUES (?, ?)",
                 {DbValue(device), DbValue(opBatchKey(device, seq))});
    // The wall time reaches the writer only through this stored stamp.
    index->putKv("newestAppliedHlc", Hlc(wall, 0, "w").toString());
    SnapshotWriter writer_(SnapshotContext{*index, memory, crypto, writer, [this] { return clock.nowMs(); }},
                           signing());
    SnapshotWriteOptions writeOptions;
    // Pruning is off so that writing a second snapshot cannot remove the first, which the janitor
    // needs as the older one.
    writeOptions.prune = false;
    return writer_.write(writeOptions)->key;
  }
  void cursor(const std::string& device, int64_t seq) {
    // Replacing lets a case move a cursor that is already set, as when device a goes from 8 back
    // to 4.
    local.exec("INSERT OR REPLACE INTO sync_cursors (device_id, last_key) VALUES (?, ?)",
               {DbValue(device), DbValue(opBatchKey(device, seq))});
  }
  // Options and verifier are taken when the janitor is built, so set them before this call. The
  // janitor keeps functions that refer to the rig, so it must not outlive it.
  Janitor janitor() {
    Janitor janitor(
        *local, memory, crypto, [this] { return clock.nowMs(); }, [this] { return removed; }, options);
    if (verifier) janitor.setVerifier(verifier);
    return janitor;
  }
  Janitor::SnapshotVerifier verifier;
  std::vector<int64_t> seqsLeft(const std::string& device) {
    std::vector<int64_t> seqs;
    for (const auto& object : memory.list("ops/" + device + "/").objects)
      if (auto parsed = parseOpKey(object.key)) seqs.push_back(parsed->second);
    return seqs;
  }
};

// The table test below builds its own JanitorRig for each case; the other tests use the one
// inherited here.
struct JanitorTest : ::testing::Test, JanitorRig {};

TEST_F(JanitorTest, RunsOnlyWhenEverythingTheOlderSnapshotCoversIsApplied) {
  struct Case {
    const char* name;
    std::function<void(JanitorRig&)> setUp;
    JanitorOutcome outcome;
  };
  // A setup in which a run would collect: the older snapshot covers a up to 5 and b up to 2, and
  // the local cursors stand at 8 and 3. Most cases start from it and spoil one condition.
  auto twoGroups = [](JanitorRig& r) {
    r.snapshot(kStartMs + 1, {{"a", 5}, {"b", 2}});
    r.snapshot(kStartMs + 2, {{"a", 8}, {"b", 2}});
    r.cursor("a", 8);
    r.cursor("b", 3);
  };
  const std::vector<Case> cases = {
      {"switched off",
       [&](JanitorRig& r) {
         twoGroups(r);
         r.local->putKv("janitorEnabled", "false");
       },
       JanitorOutcome::disabled},
      {"ran an hour ago",
       [&](JanitorRig& r) {
         twoGroups(r);
         // An hour is less than the day that has to pass between runs.
         r.local->putKv("lastJanitorMs", std::to_string(r.clock.nowMs() - 3'600'000));
       },
       JanitorOutcome::throttled},
      {"one generation",
       [](JanitorRig& r) {
         r.snapshot(kStartMs + 1, {{"a", 5}});
       },
       JanitorOutcome::tooFewSnapshots},
      {"the newest by a revoked writer",
       [](JanitorRig& r) {
         r.snapshot(kStartMs + 1, {{"a", 5}});
         // Two snapshots are stored, but the writer of this one is in the removed set, so only one
         // counts.
         r.snapshot(kStartMs + 2, {{"a", 8}}, "gone");
         r.removed = {"gone"};
       },
       JanitorOutcome::tooFewSnapshots},
      {"the newest found broken here",
       [](JanitorRig& r) {
         r.snapshot(kStartMs + 1, {{"a", 5}});
         auto key = r.snapshot(kStartMs + 2, {{"a", 8}});
         // The mark names one snapshot by its key, so the older one stays usable and is left alone
         // as a single generation.
         r.local->putKv("brokenSnapshot:" + key, "0");
       },
       JanitorOutcome::tooFewSnapshots},
      {"the newest refused by the readers' check",
       [&](JanitorRig& r) {
         twoGroups(r);
         // The first group holds the newest snapshot and the last group the older one. An empty
         // result refuses a snapshot; the other one gets its opened bytes back unchanged.
         r.verifier = [newest = listSnapshots(r.memory).front().front().key](
                          const SnapshotRef& ref, ByteView opened) -> std::optional<Bytes> {
           if (ref.key == newest) return std::nullopt;
           return Bytes(opened.begin(), opened.end());
         };
       },
       JanitorOutcome::tooFewSnapshots},
      {"behind on a device",
       [&](JanitorRig& r) {
         twoGroups(r);
         // The older snapshot covers batch 5 of device a, which an index standing at 4 has not
         // applied.
         r.cursor("a", 4);
       },
       JanitorOutcome::behindSnapshot},
      {"no cursor for a device",
       [](JanitorRig& r) {
         r.snapshot(kStartMs + 1, {{"a", 5}, {"c", 1}});
         r.snapshot(kStartMs + 2, {{"a", 8}, {"c", 1}});
         // Device c has no cursor row here, and that counts as behind, not as nothing to check.
         r.cursor("a", 8);
       },
       JanitorOutcome::behindSnapshot},
      {"older manifest unreadable",
       [&](JanitorRig& r) {
         twoGroups(r);
         auto key = listSnapshots(r.memory).back().front().key;
         // Sealed correctly under its own key, so it opens, but it holds an array where a manifest
         // object is expected.
         r.memory.put(key, r.crypto.sealOpLog(Bytes{'[', ']'}, key));
       },
       JanitorOutcome::snapshotUnreadable},
      {"older snapshot lost a chunk",
       [&](JanitorRig& r) {
         twoGroups(r);
         // The manifest still reads well, so this outcome depends on the janitor looking for the
         // chunks too.
         r.memory.deleteObject(snapshotChunkKey(listSnapshots(r.memory).back().front().key, 0));
       },
       JanitorOutcome::snapshotUnreadable},
      {"caught up", twoGroups, JanitorOutcome::collected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JanitorRig r;
    // With no minimum age, the outcome depends only on the condition the case sets up.
    r.options.minAgeMs = 0;
    r.putBatches("a", 1, 10);
    c.setUp(r);
    auto report = r.janitor().run();
    EXPECT_EQ(report.outcome, c.outcome) << report.toString();
    if (c.outcome != JanitorOutcome::collected) {
      // Every outcome other than collected has to leave all ten batches in place.
      EXPECT_EQ(r.seqsLeft("a").size(), 10u);
    }
  }
}

TEST_F(JanitorTest, DeletesCoveredBatchesOnceTheyAreOldEnough) {
  // When the janitor runs, batches 1 to 3 are 100 days old and the others 20. The older snapshot
  // covers a up to 6, yet 4 to 6 stay because they are too young.
  putBatches("a", 1, 3);
  clock.advance(std::chrono::milliseconds(80 * kDay));
  putBatches("a", 4, 10);
  putBatches("b", 1, 4);
  memory.put("ops/a/junk", Bytes(5, 1));
  clock.advance(std::chrono::milliseconds(20 * kDay));
  snapshot(kStartMs + 1, {{"a", 6}});
  // Device b appears only in the newer snapshot, so none of its batches are covered by the older
  // one.
  snapshot(kStartMs + 2, {{"a", 8}, {"b", 4}});
  cursor("a", 9);
  cursor("b", 4);

  auto report = janitor().run();
  EXPECT_EQ(report.toString(), "JanitorReport(collected, deleted 3)");
  EXPECT_EQ(seqsLeft("a"), (std::vector<int64_t>{4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(seqsLeft("b").size(), 4u);
  // An object under the device's prefix without a batch number is never a candidate.
  EXPECT_TRUE(memory.head("ops/a/junk"));
  // A completed run stores its time, and that value holds back the second run below.
  EXPECT_EQ(local->call([](db::DbContext& context) { return kvIn(context, "lastJanitorMs"); }),
            std::to_string(clock.nowMs()));
  // Once a day at most.
  EXPECT_EQ(janitor().run().outcome, JanitorOutcome::throttled);
}

// A device whose answer to a put was lost puts the same key again, maybe much later and with more ops in
// the batch. Were its newest batch gone, that put would land under a number every other device has passed.
TEST_F(JanitorTest, KeepsEachDevicesNewestBatchSoALostAnswersRetryFindsItTaken) {
  options.minAgeMs = 0;
  putBatches("a", 1, 5);
  snapshot(kStartMs + 1, {{"a", 5}});
  snapshot(kStartMs + 2, {{"a", 5}});
  cursor("a", 5);
  // All five batches are covered and applied, but batch 5 is the newest of its device, so four go.
  EXPECT_EQ(janitor().run().deleted, 4);
  EXPECT_EQ(seqsLeft("a"), (std::vector<int64_t>{5}));
  storage::PutOptions onlyIfNew;
  // Makes the put fail when the key is taken. The retry carries other bytes, so it must be refused
  // and not overwrite the batch.
  onlyIfNew.ifNoneMatch = true;
  EXPECT_THROW(memory.put(opBatchKey("a", 5), Bytes(60, 4), onlyIfNew), storage::PreconditionFailed);
}

TEST_F(JanitorTest, DeletesInGroupsOfAThousand) {
  options.minAgeMs = 0;
  putBatches("a", 1, 2600);
  snapshot(kStartMs + 1, {{"a", 2500}});
  snapshot(kStartMs + 2, {{"a", 2600}});
  cursor("a", 2600);
  // The count runs over the whole life of the store, so only the difference belongs to this run:
  // 2500 keys take calls of 1000, 1000 and 500.
  int before = memory.callCount("deleteMany");
  EXPECT_EQ(janitor().run().deleted, 2500);
  EXPECT_EQ(memory.callCount("deleteMany") - before, 3);
  EXPECT_EQ(seqsLeft("a").size(), 100u);
}

TEST_F(JanitorTest, AFutureStampedSnapshotIsNotTheNewestGeneration) {
  options.minAgeMs = 0;
  putBatches("a", 1, 10);
  snapshot(kStartMs + 1, {{"a", 3}});
  snapshot(kStartMs + 2, {{"a", 5}});
  // Stamped 40 days ahead of the clock. If it counted as the newest, the snapshot at 5 would
  // become the older one and five batches would go instead of three.
  snapshot(clock.nowMs() + 40 * kDay, {{"a", 9}});
  cursor("a", 10);
  EXPECT_EQ(janitor().run().deleted, 3);
}

TEST_F(JanitorTest, TheMultipartSweepAbortsOnlyUploadsNobodyWillFinish) {
  // Sets the clock back for the moment of creation, so that the upload looks agoMs old, then
  // restores it.
  auto started = [&](const std::string& key, int64_t agoMs) {
    clock.setNowMs(kStartMs - agoMs);
    auto id = memory.createMultipartUpload(key);
    clock.setNowMs(kStartMs);
    return id;
  };
  auto queue = [&](const std::string& fileId, const std::optional<std::string>& uploadId) {
    local.exec(
        "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, file_id, "
        "multipart_upload_id) VALUES ('mac', ?, 'c', 1, 1, ?, ?)",
        {DbValue(fileId), DbValue(fileId), uploadId ? DbValue(*uploadId) : DbValue()});
  };
  const int64_t hour = 3'600'000;
  // F1 is queued without an upload id and is two hours old, so it is aborted, as is the unqueued
  // thumb after eight days. F2 is not queued and is too young at two hours; F3 is queued but only
  // half an hour old. The link upload stays despite its age because a queue row holds its id, and
  // other/z lies outside the swept prefixes.
  started("files/F1/original", 2 * hour);
  started("files/F2/original", 2 * hour);
  started("files/F3/original", hour / 2);
  started("files/x/thumb", 8 * kDay);
  auto keptLink = started("links/y/original", 8 * kDay);
  started("other/z", 8 * kDay);
  queue("F1", std::nullopt);
  queue("F3", std::nullopt);
  queue("L", keptLink);

  EXPECT_EQ(sweepMultipart(*local, memory, kStartMs), 2);
  std::set<std::string> left;
  for (const auto& upload : memory.listMultipartUploads(""))
    left.insert(upload.key);
  EXPECT_EQ(left,
            (std::set<std::string>{"files/F2/original", "files/F3/original", "links/y/original", "other/z"}));
  EXPECT_EQ(db::getKv(*local, "lastMultipartSweepMs"), std::to_string(kStartMs));
  clock.advance(std::chrono::milliseconds(kDay));
  // One millisecond short of a day since the last sweep, so nothing is swept. F3 is old enough by
  // now and would otherwise be aborted.
  EXPECT_EQ(sweepMultipart(*local, memory, kStartMs + kDay - 1), 0);
}

TEST(ReadSnapshotCursors, KeepsOnlyEachDevicesOwnOpKeys) {
  // Only a is kept: the key under b belongs to device a, the number under c is not padded to
  // twelve digits, and the value of d is not a string.
  std::string text =
      R"({"v":2,"chunks":3,"cursors":{"a":"ops/a/000000000004","b":"ops/a/000000000001","c":"ops/c/12","d":7}})";
  auto read = readSnapshotCursors(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(read.cursors, (CursorMap{{"a", 4}}));
  EXPECT_EQ(read.chunks, 3);
  std::string array = "[1]";
  // Valid JSON that is not an object is a format error, not an empty set of cursors.
  EXPECT_THROW(readSnapshotCursors(ByteView(reinterpret_cast<const uint8_t*>(array.data()), array.size())),
               storage::FormatError);
}

}  // namespace
}  // namespace ombrel::sync

namespace ombrel::sync {
namespace {

TEST_F(JanitorTest, ANewDeviceCatchesUpFromASnapshotAloneAfterTheJanitorRan) {
  TestIndex source;
  fakes::seedLibrary(source, 20, fakes::stampAt(kStartMs + 500));
  putBatches("src", 1, 9);
  putBatches("other", 1, 4);
  SnapshotContext writing{*source, memory, crypto, "src", [this] { return clock.nowMs(); }};
  SnapshotWriteOptions older;
  // Both snapshots come from the same index, so an explicit earlier stamp keeps them apart as two
  // generations.
  older.keyHlc = Hlc(kStartMs + 100, 0, "src");
  older.prune = false;
  SnapshotWriter(writing, signing()).write(older);
  SnapshotWriter(writing, signing()).write();
  // Ages all the batches past the janitor's default minimum, which this test leaves unchanged.
  clock.advance(std::chrono::milliseconds(91 * kDay));

  Janitor janitor(*source, memory, crypto, [this] { return clock.nowMs(); });
  // Eight of the nine src batches and three of the four others: each device keeps its newest.
  EXPECT_EQ(janitor.run().toString(), "JanitorReport(collected, deleted 11)");
  EXPECT_EQ(seqsLeft("src"), (std::vector<int64_t>{9}));
  EXPECT_EQ(seqsLeft("other"), (std::vector<int64_t>{4}));

  TestIndex joining;
  fakes::TestApplier applier;
  HlcClock hlc("new", [this] { return clock.nowMs(); });
  SnapshotTrust trust;
  // Gives the shared signer's public key for any writer, so the reader can check the snapshot
  // signatures.
  trust.pinOf = [key = signer->publicKey()](const std::string&) {
    return std::optional<SnapshotPin>(SnapshotPin{key, 1, std::nullopt});
  };
  SnapshotReader reader(SnapshotContext{*joining, memory, crypto, "new", [this] { return clock.nowMs(); }},
                        trust, applier, hlc);
  // The test rests on starting from an empty index: whatever it holds later must have come from
  // the snapshot.
  ASSERT_TRUE(isFreshIndex(*joining));
  reader.bootstrapFromSnapshot();
  // Most batches are gone and the rest are filler, so equal dumps show that the snapshot alone
  // carried the library.
  EXPECT_EQ(fakes::canonicalDump(joining), fakes::canonicalDump(source));
}

}  // namespace
}  // namespace ombrel::sync
