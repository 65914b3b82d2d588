/*
 * Exchanges face results between two devices and saves them, with no scanner involved. Each Device
 * has an index and a signing key of its own, and both use one bucket and one set of library keys.
 * Usually devA records scans and writes them out as signed shards, and devB imports these if it
 * has devA's key pinned. The placer answers cluster 7 for each face and logs its calls, which
 * shows whether a face was placed at all. The last two tests skip the bucket and save found faces
 * straight into devB's index.
 */
#include "features/people/scan/face_shard_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::people {
namespace {

using sync::db::DbValue;
using sync::db::FaceRow;
using sync::db::fixtures::TestIndex;

// Each device has its own key pair, so devB's public key can serve as a well-formed but wrong pin
// for devA.
struct ExchangeSigner : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

struct PinnedTrust : search::ShardTrust {
  std::map<std::string, Bytes> pins;
  bool isRevoked(const std::string&) override { return false; }
  // The three cases lead to different ends in the import: the right key applies the shard, no key
  // leaves it waiting, and a wrong key has it recorded without effect.
  std::optional<Bytes> pinnedKey(const std::string& id) override {
    auto found = pins.find(id);
    if (found == pins.end()) return std::nullopt;
    return found->second;
  }
};

// Gives the bytes a face row stores: four per value in the machine's own order, so 8 values make
// 32 bytes. dims must be at least 1, because the first value is written without a check.
Bytes exchangeVec(size_t dims, float first) {
  std::vector<float> values(dims, 0.0f);
  values[0] = first;
  Bytes out(dims * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A device: its own index, on the shared bucket and library key.
struct Device {
  // Only references to the bucket and the keys are kept, so both must outlive the device. context
  // and place point into the object as well, so it must not be moved.
  Device(std::string deviceId, storage::ObjectStore& bucket, const sync::SyncCrypto& keys)
      : id(std::move(deviceId)), store(bucket), crypto(keys) {}
  std::string id;
  storage::ObjectStore& store;
  const sync::SyncCrypto& crypto;
  TestIndex index;
  ExchangeSigner signer;
  int64_t now = 1000;
  // The clock reads now through the lambda, so a test moves time by changing that field.
  FaceShardContext context{*index, store, crypto, id, std::nullopt, false, [this] { return now; }};
  std::vector<size_t> placed;  // faces per placement
  FacePlacer place = [this](std::vector<std::vector<float>> vectors, std::vector<double>) {
    placed.push_back(vectors.size());
    // One answer per vector, in the same order, as the caller matches clusters to faces by
    // position.
    return std::vector<std::optional<int64_t>>(vectors.size(), int64_t{7});
  };

  // Records a scan as if it had been made here: faces named file/0, file/1 and so on, without a
  // cluster and not yet shipped. With faces at 0 the file counts as scanned and simply has none.
  void scanned(const std::string& file, int faces, size_t dims) {
    std::vector<FaceRow> rows;
    for (int i = 0; i < faces; ++i)
      rows.push_back(FaceRow({file + "/" + std::to_string(i), file, 1, 0.1, 0.2, 0.3, 0.4, 0.9,
                              exchangeVec(dims, 0.5f), std::nullopt}));
    ASSERT_TRUE(sync::db::recordFaceScan(*index, faces, rows, file, false));
  }
  // The statement must return a row with a column n, since front() is taken without a check.
  int64_t count(const std::string& sql) {
    return index->call(
        [&](sync::db::DbContext& c) { return sync::db::convertInteger(c.select(sql).front()["n"], "n"); });
  }
};

// The store and the keys are declared before the devices, which hold references to them.
struct FaceShardExchangeTest : ::testing::Test {
  storage::MemoryObjectStore store;
  sync::fakes::FakeSyncCrypto crypto;
  Device a{"devA", store, crypto};
  Device b{"devB", store, crypto};
  PinnedTrust trust;
  // Only devA is pinned, so shards go one way in these tests, from devA to devB.
  void SetUp() override { trust.pins["devA"] = a.signer.publicKey(); }
  std::vector<std::string> shardKeys() {
    std::vector<std::string> keys;
    for (const auto& object : store.list(kFaceShardPrefix).objects)
      keys.push_back(object.key);
    return keys;
  }
};

TEST_F(FaceShardExchangeTest, ResultsGoOutInShardsOfAThousandAndTheOtherDeviceScansNone) {
  for (int i = 0; i < 2500; ++i)
    a.scanned("f" + std::to_string(i), i % 2, 8);
  // 2500 files fill shards of 1000, 1000 and 500. Files without a face travel too, because the
  // other device must learn that they were scanned.
  EXPECT_EQ(writeFaceShards(a.context, a.signer, [] { return false; }), 3);
  EXPECT_EQ(a.count("SELECT count(*) AS n FROM face_scans WHERE shipped = 0"), 0);
  EXPECT_EQ(sync::db::getKv(*a.index, kFaceShardSeqKey), "3");
  ASSERT_EQ(shardKeys(), (std::vector<std::string>{faceShardKey("devA", 1), faceShardKey("devA", 2),
                                                   faceShardKey("devA", 3)}));
  EXPECT_TRUE(store.head(kFaceManifestKey));

  for (const auto& key : shardKeys())
    EXPECT_EQ(importFaceShard(b.context, trust, key, b.place), FaceShardIntake::imported);
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans WHERE shipped = 1"), 2500);
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM faces WHERE cluster_id = 7"), 1250);
  // The placer is called once per file that has a face. Odd numbers have one, which gives 1250
  // calls and none for the even ones.
  EXPECT_EQ(b.placed.size(), 1250u);
  EXPECT_TRUE(sync::db::knowsShard(*b.index, faceShardKey("devA", 2)));
  // Taken in again, nothing is placed twice.
  EXPECT_EQ(importFaceShard(b.context, trust, faceShardKey("devA", 1), b.place), FaceShardIntake::imported);
  EXPECT_EQ(b.placed.size(), 1250u);
}

TEST_F(FaceShardExchangeTest, WithoutAnyFaceNothingIsWritten) {
  a.scanned("empty", 0, 8);
  EXPECT_EQ(writeFaceShards(a.context, a.signer, [] { return false; }), 0);
  EXPECT_TRUE(shardKeys().empty());
  // With no stored vector there is no length to write into a shard, so the scan stays unshipped
  // rather than being marked as sent.
  EXPECT_EQ(a.count("SELECT count(*) AS n FROM face_scans WHERE shipped = 0"), 1);
}

TEST_F(FaceShardExchangeTest, AShardOfAnotherLengthImportsNothingAndLeavesTheClustersAlone) {
  a.scanned("x", 2, 64);
  writeFaceShards(a.context, a.signer, [] { return false; });
  // devB's own face sets its length to 128, which the 64 values in the shard do not match.
  b.scanned("mine", 1, 128);
  EXPECT_EQ(importFaceShard(b.context, trust, faceShardKey("devA", 1), b.place), FaceShardIntake::imported);
  EXPECT_TRUE(b.placed.empty());
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 1);
  // Known although nothing was applied, so a later listing does not fetch the shard again.
  EXPECT_TRUE(sync::db::knowsShard(*b.index, faceShardKey("devA", 1)));
}

TEST_F(FaceShardExchangeTest, UntrustedBrokenAndNewerShardsApplyNothing) {
  a.scanned("x", 1, 8);
  writeFaceShards(a.context, a.signer, [] { return false; });
  PinnedTrust unknown;
  // No key is pinned yet, so the shard is not recorded and can still be taken in once there is
  // one.
  EXPECT_EQ(importFaceShard(b.context, unknown, faceShardKey("devA", 1), b.place), FaceShardIntake::waiting);
  EXPECT_FALSE(sync::db::knowsShard(*b.index, faceShardKey("devA", 1)));
  PinnedTrust wrong;
  wrong.pins["devA"] = b.signer.publicKey();
  // A signature that does not match the pinned key is final: the shard is marked as known and
  // applies nothing.
  EXPECT_EQ(importFaceShard(b.context, wrong, faceShardKey("devA", 1), b.place), FaceShardIntake::recorded);
  EXPECT_TRUE(sync::db::knowsShard(*b.index, faceShardKey("devA", 1)));

  std::string broken = faceShardKey("devA", 5);
  store.put(broken, Bytes{1, 2, 3});
  EXPECT_EQ(importFaceShard(b.context, trust, broken, b.place), FaceShardIntake::recorded);

  // A newer format, signed and sealed as a real writer would.
  std::string body = R"({"v":2,"dims":8,"dtype":"q15","files":[]})";
  // The key holds the last number used, so the next shard gets 10 and cannot fall on 1 or 5, which
  // are taken above.
  a.index->putKv(kFaceShardSeqKey, "9");
  std::string newer = search::writeScanShard(*a.index, store, crypto, a.signer, {kFaceShardPrefix, "devA"},
                                             Bytes(body.begin(), body.end()), kFaceShardSeqKey);
  EXPECT_EQ(importFaceShard(b.context, trust, newer, b.place), FaceShardIntake::newer);
  // Kept unknown on purpose: recording it would hide the shard from a later program that can read
  // the format.
  EXPECT_FALSE(sync::db::knowsShard(*b.index, newer));
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 0);
}

TEST_F(FaceShardExchangeTest, ListingTakesInNewShardsAtMostEveryFiveMinutes) {
  a.scanned("x", 1, 8);
  writeFaceShards(a.context, a.signer, [] { return false; });
  std::string body = R"({"v":2,"dims":8,"dtype":"q15","files":[]})";
  std::string newer = search::writeScanShard(*a.index, store, crypto, a.signer, {kFaceShardPrefix, "devA"},
                                             Bytes(body.begin(), body.end()), kFaceShardSeqKey);
  std::optional<int64_t> last;
  std::set<std::string> newerShards;
  auto never = [] { return false; };
  // last is empty, so the first call lists at once and then stores the time, 1000.
  importFaceShards(b.context, trust, b.place, last, newerShards, never);
  EXPECT_EQ(last, 1000);
  // The newer shard is remembered in this set instead of the index.
  EXPECT_EQ(newerShards, (std::set<std::string>{newer}));
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 1);

  a.scanned("y", 1, 8);
  writeFaceShards(a.context, a.signer, never);
  // The clock reads 300,999, which is 299,999 ms after the last listing and one short of the
  // limit, so the shard for y is left alone.
  b.now += 299'999;
  importFaceShards(b.context, trust, b.place, last, newerShards, never);
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 1);
  // Now 301,000 - 1000 = 300,000 ms have passed. The limit itself is enough to list again.
  b.now += 1;
  importFaceShards(b.context, trust, b.place, last, newerShards, [] { return false; });
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 2);
  // A stop ends the listing before anything is taken in, and the time is not kept.
  a.scanned("z", 1, 8);
  writeFaceShards(a.context, a.signer, never);
  b.now += 300'000;
  importFaceShards(b.context, trust, b.place, last, newerShards, [] { return true; });
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM face_scans"), 2);
  // The clock stands at 601,000, but last stays at the listing that completed, so the next call
  // may list immediately.
  EXPECT_EQ(last, 301'000);
}

TEST_F(FaceShardExchangeTest, AResultOfAnotherLengthIsNeitherPlacedNorSaved) {
  b.scanned("mine", 1, 128);
  std::vector<FoundFace> small{{{0.1, 0.1, 0.2, 0.2}, 0.9, std::vector<float>(64, 0.1f)}};
  // The length is checked before the placer is called, so a refused face cannot touch the
  // clusters, and the file remains unscanned.
  EXPECT_EQ(saveFoundFaces(b.context, "new", small, b.place), FaceSaving::refused);
  EXPECT_TRUE(b.placed.empty());
  EXPECT_TRUE(sync::db::scannedFaceFileIds(*b.index, {"new"}).empty());

  // A face of the right length keeps the assigned id it overlaps.
  b.index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('new/100,100,200,200', 'p')");
  // The box is shifted by 0.01 against the assigned one. The overlap is 0.19 × 0.2 = 0.038 and the
  // union 0.08 - 0.038 = 0.042, about 0.9 and well above one half, so the old id is kept instead
  // of new/110,100,200,200.
  std::vector<FoundFace> right{{{0.11, 0.1, 0.2, 0.2}, 0.9, std::vector<float>(128, 0.1f)}};
  EXPECT_EQ(saveFoundFaces(b.context, "new", right, b.place), FaceSaving::saved);
  EXPECT_EQ(b.placed, (std::vector<size_t>{1}));
  auto rows = sync::db::faceRowsOfFile(*b.index, "new");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id(), "new/100,100,200,200");
  EXPECT_EQ(rows[0].clusterId(), 7);
  EXPECT_EQ(saveFoundFaces(b.context, "new", right, b.place), FaceSaving::alreadyScanned);
}

TEST_F(FaceShardExchangeTest, PlacedFilesAreSavedInOneCommitEachAsItWouldBeAlone) {
  b.scanned("old", 1, 128);
  b.index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('kept/100,100,200,200', 'p')");
  auto face = [](double x, size_t dims) {
    return FoundFace{{x, 0.1, 0.2, 0.2}, 0.9, std::vector<float>(dims, 0.1f)};
  };
  // Each entry carries its clusters beside its faces, matched by position. The five files cover a
  // kept id, an earlier scan, a wrong length, no face at all, and one face left without a cluster.
  const std::vector<PlacedFaces> files{
      {"kept", {face(0.11, 128)}, {3}},
      {"old", {face(0.5, 128)}, {4}},
      {"short", {face(0.1, 64)}, {5}},
      {"none", {}, {}},
      {"two", {face(0.1, 128), face(0.6, 128)}, {6, std::nullopt}},
  };
  auto commits = [&] { return b.index->call([](sync::db::DbContext& c) { return c.commitsSoFar(); }); };
  const uint64_t before = commits();
  // The answers follow the order of the input, and a refused or already scanned file does not stop
  // those after it.
  EXPECT_EQ(savePlacedFaces(b.context, files),
            (std::vector<FaceSaving>{FaceSaving::saved, FaceSaving::alreadyScanned, FaceSaving::refused,
                                     FaceSaving::saved, FaceSaving::saved}));
  // The counter is read before and after, so this catches a commit per file, which the rows alone
  // would not show.
  EXPECT_EQ(commits() - before, 1u);

  // Each file's rows are what saving it alone gives: an assigned id kept, the clusters in order, a file
  // scanned before left as it was, one of another length and its faces not written.
  auto kept = sync::db::faceRowsOfFile(*b.index, "kept");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id(), "kept/100,100,200,200");
  EXPECT_EQ(kept[0].clusterId(), 3);
  auto old = sync::db::faceRowsOfFile(*b.index, "old");
  ASSERT_EQ(old.size(), 1u);
  // The id from the first scan shows that the row was left alone; a new save would have named it
  // after its box.
  EXPECT_EQ(old[0].id(), "old/0");
  EXPECT_TRUE(sync::db::faceRowsOfFile(*b.index, "short").empty());
  EXPECT_EQ(sync::db::scannedFaceFileIds(*b.index, {"kept", "old", "short", "none", "two"}),
            (std::set<std::string>{"kept", "old", "none", "two"}));
  EXPECT_EQ(b.count("SELECT face_count AS n FROM face_scans WHERE file_id = 'none'"), 0);
  std::map<std::string, std::optional<int64_t>> two;
  for (const auto& row : sync::db::faceRowsOfFile(*b.index, "two"))
    two[row.id()] = row.clusterId();
  // The ids come from the boxes in thousandths, 0.6 giving 600. The face without a cluster is
  // still stored and can be placed later.
  EXPECT_EQ(two, (std::map<std::string, std::optional<int64_t>>{{"two/100,100,200,200", 6},
                                                                {"two/600,100,200,200", std::nullopt}}));
  EXPECT_TRUE(savePlacedFaces(b.context, {}).empty());
}

}  // namespace
}  // namespace ombrel::people
