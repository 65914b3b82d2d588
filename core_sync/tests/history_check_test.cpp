/*
 * Runs a history check over a scripted bucket and one device's index, and checks what it reports:
 * missing and unreadable batches, the state of the newest snapshot, and whether this device could
 * write back what is lacking. Tests put batches and snapshots into the store and cursors into the
 * index, then call run. The cursors in a snapshot set a floor for each device, and only batches
 * above it are read. The last tests fill in reports by hand to check how findings are derived and
 * merged.
 */
#include "core_sync/src/history_check/history_check.h"

#include <gtest/gtest.h>

#include <random>

#include "core_sync/tests/fake_engine_host.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;

using fakes::testStamp;

// One device's index, the bucket and a history check over them.
struct HistoryRig {
  // The order of the members matters: C++ builds them from top to bottom, and the host and the
  // check are given the index, the store and the library declared above them.
  TestIndex index;
  fakes::ScriptedStore store;
  fakes::TestLibrary library;
  fakes::FakeEngineHost host{*index, store, "me"};
  HistoryCheck check{{*index, store, library.crypto, "me", host}};
  // A fixed seed draws the same sample on every run; a test that wants another one seeds the
  // engine again.
  std::mt19937_64 engine{7};
  // Gives a number from 0 to bound - 1, so bound must be above zero. The lambda holds this rig's
  // address, so it must not be used from a copied or moved rig.
  RandomBelow random = [this](int64_t bound) {
    return static_cast<int64_t>(engine() % static_cast<uint64_t>(bound));
  };

  void putBatch(const std::string& device, int64_t seq, size_t padding = 0) {
    fakes::putSealedBatch(store.inner, library.crypto, device, seq, padding);
  }
  void putBatches(const std::string& device, std::initializer_list<int64_t> seqs) {
    for (int64_t seq : seqs)
      putBatch(device, seq);
  }
  std::string putSnapshot(int64_t wall, const std::string& device,
                          const std::map<std::string, int64_t>& cursors, bool withChunk = true) {
    return fakes::putPlainSnapshot(store.inner, wall, device, cursors, withChunk);
  }
  void setCursor(const std::string& device, int64_t seq) {
    // The cursor is stored as the key of a batch, not as its bare number.
    index->setSyncCursor(device, opBatchKey(device, seq));
  }
  void addOutbox(int64_t seq) {
    index.exec("INSERT INTO outbox (op_json, hlc, created_ms, uploaded_seq) VALUES ('{}', 'h', 1, ?)",
               {DbValue(seq)});
  }
  HistoryReport run() { return check.checkHistory(random); }
  // An absent device throws and so fails the test on the spot. The reference points into the
  // report, which must therefore outlive it.
  static const DeviceHistory& device(const HistoryReport& report, const std::string& id) {
    for (const auto& d : report.devices)
      if (d.deviceId == id) return d;
    throw std::out_of_range(id);
  }
};

struct HistoryCheckTest : ::testing::Test, HistoryRig {};

TEST_F(HistoryCheckTest, EmptyBucketAndFreshIndexFindNothing) {
  auto report = run();
  EXPECT_EQ(report.snapshot, SnapshotState::none);
  ASSERT_EQ(report.devices.size(), 1u);
  // This device is listed even when the bucket is empty. After the id and the mark for this device
  // come the batches missing, those listed behind a gap, the unreadable and the readable ones, and
  // whether this device holds what is lacking. With nothing lacking, the last is true.
  EXPECT_EQ(report.devices[0], (DeviceHistory{"me", true, 0, 0, 0, 0, true}));
  EXPECT_TRUE(report.findings().empty());
  EXPECT_FALSE(report.writeBackHelps());
  EXPECT_EQ(host.identityCalls, 1);
  EXPECT_EQ(host.lockedBodies, 1);
}

TEST_F(HistoryCheckTest, SnapshotStates) {
  struct Case {
    std::string name;
    std::function<void(HistoryRig&)> setUp;
    SnapshotState state;
    int64_t floorOfA;  // seen through the first batch of a that is listed
    int64_t chunksRead;
  };
  std::vector<Case> cases{
      {"newest readable",
       [](auto& r) {
         r.putSnapshot(2, "x", {{"a", 3}});
       },
       SnapshotState::fine, 3, 1},
      {"newest group without a head",
       [](auto& r) {
         r.putSnapshot(1, "x", {{"a", 2}});
         // The snapshot is stored, but the host is told that its head is absent. The floor then
         // comes from the older snapshot, 2 and not 4.
         r.host.absentHeads.insert(r.putSnapshot(2, "y", {{"a", 4}}));
       },
       SnapshotState::incomplete, 2, 1},
      {"newest head does not parse",
       [](auto& r) {
         r.putSnapshot(1, "x", {{"a", 2}});
         // Unlike an absent head, one that does not parse is not replaced by the older snapshot:
         // the floor is 0 and all five batches are read.
         r.store.putText("snapshots/" + testStamp(2, "y") + "~y/manifest", "garbage");
       },
       SnapshotState::unreadable, 0, 0},
      {"sampled chunk missing",
       [](auto& r) {
         r.putSnapshot(1, "x", {{"a", 2}});
         // The false leaves the chunk out, so none is read and the floor falls back to 2. The next
         // case does fetch its chunk, counts it as read and only then rejects it.
         r.putSnapshot(2, "y", {{"a", 4}}, false);
       },
       SnapshotState::chunkUnreadable, 2, 0},
      {"sampled chunk of another version",
       [](auto& r) {
         r.putSnapshot(2, "y", {{"a", 4}});
         r.store.putText("snapshots/" + testStamp(2, "y") + "~y/0", R"({"v":1})");
       },
       SnapshotState::chunkUnreadable, 0, 1},
      {"the head with more devices wins in a group",
       [](auto& r) {
         r.putSnapshot(2, "x", {{"a", 1}});
         // The same wall time puts both heads into one group. This one names two devices, so its
         // floor of 3 for "a" is used and not the 1 of the other.
         r.putSnapshot(2, "y", {{"a", 3}, {"b", 1}});
       },
       SnapshotState::fine, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRig r;
    r.putBatches("a", {1, 2, 3, 4, 5});
    r.setCursor("a", 5);
    c.setUp(r);
    auto report = r.run();
    EXPECT_EQ(report.snapshot, c.state);
    EXPECT_EQ(report.chunksRead, c.chunksRead);
    // Five batches less the floor are left to read; a floor of 3 leaves batches 4 and 5.
    EXPECT_EQ(HistoryRig::device(report, "a").readable, 5 - c.floorOfA);
    EXPECT_EQ(report.snapshotBroken(), c.state != SnapshotState::fine);
  }
}

TEST_F(HistoryCheckTest, GapsStrandedAndUnreadableBatchesOfAnotherDevice) {
  struct Case {
    std::string name;
    std::vector<int64_t> present;
    int64_t local;
    std::vector<int64_t> garbage;
    DeviceHistory expected;
    std::vector<HealthFinding> findings;
  };
  // In the first case 6 and 7 are missing and 8 stands alone behind the gap. The cursor at 6 means
  // that this device never got 7, so it cannot fill the gap and the finding says the history is
  // held elsewhere. In the last case the cursor at 4 shows that 2, 3 and 4 existed although the
  // bucket lists only 1.
  std::vector<Case> cases{
      {"gap above the cursor",
       {1, 2, 3, 4, 5, 8},
       6,
       {},
       {"a", false, 2, 1, 0, 6, false},
       {{HealthFault::historyHeldElsewhere, 2, 0, "a"}}},
      {"gap below the cursor",
       {1, 2, 5, 6},
       6,
       {},
       {"a", false, 2, 2, 0, 4, true},
       {{HealthFault::historyMissing, 2, 0, "a"}}},
      {"unreadable batch this device applied",
       {1, 2, 3},
       3,
       {2},
       {"a", false, 0, 0, 1, 2, true},
       {{HealthFault::historyUnreadable, 1, 3, "a"}}},
      {"unreadable batch this device has not applied",
       {1, 2, 3},
       1,
       {2},
       {"a", false, 0, 0, 1, 2, false},
       {{HealthFault::historyUnreadable, 1, 3, "a"}}},
      {"cursor past everything listed",
       {1},
       4,
       {},
       {"a", false, 3, 0, 0, 1, true},
       {{HealthFault::historyMissing, 3, 0, "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRig r;
    for (int64_t seq : c.present) {
      // Garbage goes under the proper key of its batch, so the batch is listed and leaves no gap;
      // it fails only when it is read.
      if (std::count(c.garbage.begin(), c.garbage.end(), seq))
        r.store.putText(opBatchKey("a", seq), "garbage");
      else
        r.putBatch("a", seq);
    }
    r.setCursor("a", c.local);
    auto report = r.run();
    EXPECT_EQ(HistoryRig::device(report, "a"), c.expected);
    EXPECT_EQ(report.findings(), c.findings);
    EXPECT_EQ(report.writeBackHelps(), c.expected.heldHere);
  }
}

TEST_F(HistoryCheckTest, OwnBatchesMissingFromTheBucket) {
  putBatches("me", {1, 2, 3, 4, 5, 6, 7});
  // The index knows of ten own batches while the bucket lists seven, so 8, 9 and 10 are missing.
  // The cursor at 7 would not reveal them.
  index->putKv("lastOwnSeq", "10");
  setCursor("me", 7);
  auto report = run();
  EXPECT_EQ(device(report, "me"), (DeviceHistory{"me", true, 3, 0, 0, 7, true}));
  EXPECT_EQ(report.findings(), (std::vector<HealthFinding>{{HealthFault::ownHistoryMissing, 3, 0, {}}}));

  // Behind a snapshot, this device still holds them when they are in its outbox.
  putSnapshot(1, "x", {{"o", 5}});
  report = run();
  // The snapshot covers "o" up to 5 and this device has no cursor for it, so it is behind.
  EXPECT_TRUE(report.behind);
  EXPECT_FALSE(device(report, "me").heldHere);
  for (int64_t seq : {8, 9, 10})
    addOutbox(seq);
  report = run();
  EXPECT_TRUE(device(report, "me").heldHere);
  EXPECT_TRUE(report.writeBackHelps());
  EXPECT_FALSE(device(report, "o").heldHere);
}

TEST_F(HistoryCheckTest, DevicesComeFromEveryPlaceTheyShow) {
  store.putText("devices/rec", "x");
  store.putText("devices/heads/headonly", "x");
  putBatch("logonly", 1);
  setCursor("cursor", 0);
  putSnapshot(1, "snap", {{"floor", 2}});
  auto report = run();
  std::vector<std::string> ids;
  for (const auto& d : report.devices)
    ids.push_back(d.deviceId);
  // "headonly" has just a record under heads and "snap" only wrote the snapshot, so neither is
  // listed. A cursor of 0 is enough to be listed, and so is a mention in a snapshot's cursors. The
  // ids come out sorted.
  EXPECT_EQ(ids, (std::vector<std::string>{"cursor", "floor", "logonly", "me", "rec"}));
}

TEST_F(HistoryCheckTest, SnapshotsOfRemovedWritersAreLeftOut) {
  db::recordRevocation(*index, {testStamp(0, "me"), "me", 0, "evil", std::nullopt, std::nullopt, 1});
  putSnapshot(2, "evil", {{"a", 9}});
  auto report = run();
  // The only snapshot comes from the revoked device, so the check acts as if there were none, and
  // its cursor of 9 does not put this device behind.
  EXPECT_EQ(report.snapshot, SnapshotState::none);
  EXPECT_FALSE(report.behind);
  // With signing off at the host, the same revocation no longer excludes the snapshot, and its
  // cursor of 9 for "a" counts.
  host.signing = false;
  report = run();
  EXPECT_EQ(report.snapshot, SnapshotState::fine);
  EXPECT_TRUE(report.behind);
}

TEST_F(HistoryCheckTest, SampleStaysWithinItsBudget) {
  // 20 batches of a little over 1 MiB each.
  for (int64_t seq = 1; seq <= 20; ++seq)
    putBatch("a", seq, 1 << 20);
  std::vector<std::pair<int64_t, int64_t>> progress;
  auto report =
      check.checkHistory(random, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  const auto& a = device(report, "a");
  EXPECT_EQ(a.readable, 15);
  EXPECT_EQ(a.unreadable, 0);
  EXPECT_LE(report.bytesRead, HistoryCheck::kBatchBudget);
  // The padding alone is 1 MiB for each batch, so fifteen batches must come to more than 15 MiB.
  EXPECT_GT(report.bytesRead, 15 << 20);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), std::make_pair(int64_t{0}, int64_t{15}));
  EXPECT_EQ(progress.back(), std::make_pair(int64_t{15}, int64_t{15}));
  // Fifteen batches give only five reports, from none done to all done, so progress is told in
  // groups and not batch by batch.
  EXPECT_EQ(progress.size(), 5u);

  // Another seed samples another subset.
  std::set<int64_t> first;
  for (const auto& [key, count] : store.gets)
    if (auto where = parseOpKey(key)) first.insert(where->second);
  // The fetch counts add up over runs. Without the clear, the second set would also contain the
  // first sample.
  store.gets.clear();
  engine.seed(99);
  run();
  std::set<int64_t> second;
  for (const auto& [key, count] : store.gets)
    if (auto where = parseOpKey(key)) second.insert(where->second);
  EXPECT_EQ(second.size(), 15u);
  EXPECT_NE(first, second);
}

TEST_F(HistoryCheckTest, StoreFailuresEndTheCheck) {
  // A prefix that ends in a slash makes the listing fail, and the last one makes a fetch fail.
  // Either must end the check with an exception, because a failed listing taken as an empty one
  // would report history as missing.
  for (std::string prefix : {"snapshots/", "devices/", "ops/a/", "ops/a/000000000001"}) {
    SCOPED_TRACE(prefix);
    HistoryRig r;
    r.putBatch("a", 1);
    r.putSnapshot(1, "x", {});
    if (prefix.back() == '/')
      r.store.failList = {prefix};
    else
      r.store.failGet = {prefix};
    EXPECT_THROW(r.run(), storage::StoreUnavailable);
  }
}

TEST(HistoryFindings, RefreshingKeepsTheOtherFindings) {
  HealthResult earlier;
  earlier.checkedMs = 5;
  earlier.background = true;
  earlier.sampled.thumbs = 4;
  earlier.sampled.batches = 9;
  // Snapshot and history findings belong to the history check and are replaced by those of the new
  // report; the thumbnail finding is not its concern and must survive.
  earlier.findings = {{HealthFault::snapshotUnreadable, 1, 0, {}},
                      {HealthFault::thumbnailMissing, 2, 8, {}},
                      {HealthFault::historyMissing, 3, 0, "a"}};
  HistoryReport report;
  report.chunksRead = 1;
  report.devices = {{"a", false, 0, 0, 1, 4, true}};
  auto refreshed = refreshHistoryFindings(earlier, report);
  EXPECT_EQ(refreshed.checkedMs, 5);
  EXPECT_TRUE(refreshed.background);
  // One unreadable batch and four readable ones make 1 of 5. The new findings come before those
  // kept.
  EXPECT_EQ(refreshed.findings, (std::vector<HealthFinding>{{HealthFault::historyUnreadable, 1, 5, "a"},
                                                            {HealthFault::thumbnailMissing, 2, 8, {}}}));
  EXPECT_EQ(refreshed.sampled.thumbs, 4);
  // The earlier 9 is replaced and not added to, and the new number counts the four readable
  // batches only.
  EXPECT_EQ(refreshed.sampled.batches, 4);
  EXPECT_EQ(refreshed.sampled.chunks, 1);
  EXPECT_TRUE(refreshed.writeBackHelps);
}

TEST(HistoryFindings, BrokenSnapshotHelpsOnlyWhenNotBehind) {
  HistoryReport report;
  report.snapshot = SnapshotState::incomplete;
  EXPECT_TRUE(report.writeBackHelps());
  EXPECT_EQ(report.findings(), (std::vector<HealthFinding>{{HealthFault::snapshotIncomplete, 1, 0, {}}}));
  // A device that is behind lacks part of the history, so writing back from it does not help
  // against a broken snapshot.
  report.behind = true;
  EXPECT_FALSE(report.writeBackHelps());
}

}  // namespace
}  // namespace ombrel::sync
