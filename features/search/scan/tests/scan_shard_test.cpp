#include "features/search/scan/scan_shard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::search {
namespace {

using sync::db::fixtures::TestIndex;

// Makes a new key pair for each instance, so a second KeySigner stands for a different device key.
struct KeySigner : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// Starts out knowing nobody: until a test adds a pin, a writer counts as unknown rather than
// revoked.
struct MapTrust : ShardTrust {
  std::map<std::string, Bytes> pins;
  std::set<std::string> revoked;
  bool isRevoked(const std::string& deviceId) override { return revoked.count(deviceId) > 0; }
  std::optional<Bytes> pinnedKey(const std::string& deviceId) override {
    auto found = pins.find(deviceId);
    if (found == pins.end()) return std::nullopt;
    return found->second;
  }
};

const std::string kPrefix = "ml/clip/1/shards/";
const std::string kCounter = "clipScan.shardSeq";

Bytes bodyOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct ScanShardTest : ::testing::Test {
  TestIndex index;
  sync::fakes::FakeSyncCrypto crypto;
  KeySigner signer;
  ScanShardKeys keys{kPrefix, "devA"};
  MapTrust trust;

  // Signs as devA and counts under kCounter, so a test steers the next number by setting that
  // counter first.
  std::string write(storage::ObjectStore& store, const std::string& body = R"({"v":1,"files":[]})") {
    return writeScanShard(*index, store, crypto, signer, keys, bodyOf(body), kCounter);
  }
};

// The bad keys are, in order: too few digits, no device id, sequence zero, a letter among the
// digits, another prefix, and no sequence at all.
TEST_F(ScanShardTest, KeysAreTwelveDigitsAndParseBackOnlyWhenWellFormed) {
  EXPECT_EQ(keys.keyOf(44), "ml/clip/1/shards/devA/000000000044");
  EXPECT_EQ(ScanShardKeys::parse(kPrefix, keys.keyOf(44)), std::make_pair(std::string("devA"), int64_t{44}));
  for (const char* bad :
       {"ml/clip/1/shards/devA/44", "ml/clip/1/shards//000000000001", "ml/clip/1/shards/devA/000000000000",
        "ml/clip/1/shards/devA/00000000001x", "ml/ocr/1/shards/devA/000000000001", "ml/clip/1/shards/devA"}) {
    EXPECT_FALSE(ScanShardKeys::parse(kPrefix, bad)) << bad;
  }
}

TEST_F(ScanShardTest, ProbesPastTakenKeysAndStoresTheCounter) {
  storage::MemoryObjectStore store;
  // The counter says 41, so 42 is tried first. 42 and 43 are taken, and the shard lands on 44,
  // which becomes the new counter.
  index->putKv(kCounter, "41");
  store.put(keys.keyOf(42), Bytes{1});
  store.put(keys.keyOf(43), Bytes{2});
  EXPECT_EQ(write(store), keys.keyOf(44));
  EXPECT_EQ(sync::db::getKv(*index, kCounter), "44");
  EXPECT_TRUE(sync::db::knowsShard(*index, keys.keyOf(44)));
  // The taken objects stay as they were.
  EXPECT_EQ(store.get(keys.keyOf(42)), Bytes{1});
  EXPECT_EQ(store.get(keys.keyOf(43)), Bytes{2});
  // A counter that is no number counts as 0.
  index->putKv(kCounter, "x");
  // Numbering starts again at 1, which is free because the test only filled 42 to 44.
  EXPECT_EQ(write(store), keys.keyOf(1));
}

TEST_F(ScanShardTest, TheStrictS3StandInRefusesTakenKeysAndTheShardLandsAbove) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore store(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                                 o.accessKey, o.secretKey, std::nullopt, true, true));
  // Same numbers as with the memory store, but here the refusal of a taken key has to come back
  // through the S3 client as a failed precondition.
  index->putKv(kCounter, "41");
  store.put(keys.keyOf(42), Bytes{1});
  store.put(keys.keyOf(43), Bytes{2});
  EXPECT_EQ(write(store), keys.keyOf(44));
  EXPECT_EQ(sync::db::getKv(*index, kCounter), "44");
  EXPECT_EQ(store.get(keys.keyOf(42)), Bytes{1});
  EXPECT_EQ(store.get(keys.keyOf(43)), Bytes{2});
}

TEST_F(ScanShardTest, WithoutConditionalWritesALostCounterWritesAboveTheListedShards) {
  // This store cannot do a create-only put, so the writer falls back to listing its own shards. No
  // counter is set, as if it had been lost.
  storage::MemoryObjectStore store(storage::MemoryObjectStore::Options{.supportsConditionalWrites = false});
  for (int seq = 1; seq <= 3; ++seq)
    store.put(keys.keyOf(seq), Bytes{uint8_t(seq)});
  // Another device's higher numbers do not count.
  store.put("ml/clip/1/shards/devB/000000000009", Bytes{9});
  // Shards 1 to 3 are listed, so 4 is next; a plain put at 1 would have replaced the first shard.
  EXPECT_EQ(write(store), keys.keyOf(4));
  EXPECT_EQ(sync::db::getKv(*index, kCounter), "4");
  for (int seq = 1; seq <= 3; ++seq)
    EXPECT_EQ(store.get(keys.keyOf(seq)), Bytes{uint8_t(seq)});
  // With the counter ahead of the listing, the counter holds.
  index->putKv(kCounter, "10");
  // The listing now ends at 4 and the counter at 10. The higher one wins, giving 11.
  EXPECT_EQ(write(store), keys.keyOf(11));
}

// The error has to reach the caller, and key 6, the one that was tried, must not be recorded as
// known.
TEST_F(ScanShardTest, AFailedPutChangesNoCounter) {
  storage::MemoryObjectStore inner;
  struct Down : testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    storage::ObjectInfo put(const std::string&, ByteView, const storage::PutOptions&) override {
      throw storage::StoreUnavailable("down");
    }
  } store(inner);
  index->putKv(kCounter, "5");
  EXPECT_THROW(write(store), storage::StoreUnavailable);
  EXPECT_EQ(sync::db::getKv(*index, kCounter), "5");
  EXPECT_FALSE(sync::db::knowsShard(*index, keys.keyOf(6)));
}

// Starts from one good shard and changes a single thing per case: the pin, the revocation, the
// signature or the key.
TEST_F(ScanShardTest, OnlyASignedShardOfATrustedWriterIsApplied) {
  storage::MemoryObjectStore store;
  std::string body = R"({"v":1,"files":[{"fileId":"f"}]})";
  std::string good = write(store, body);
  trust.pins["devA"] = signer.publicKey();

  auto verified = readScanShard(store, crypto, trust, kPrefix, good);
  EXPECT_EQ(verified.reading, ShardReading::verified);
  EXPECT_EQ(verified.body, bodyOf(body));
  EXPECT_FALSE(verified.recordOnly());

  // Another key pinned for the writer.
  MapTrust wrongKey = trust;
  // A fresh signer's public key: the shard still opens, since sealing does not depend on the pin,
  // but its signature fails.
  wrongKey.pins["devA"] = KeySigner().publicKey();
  EXPECT_EQ(readScanShard(store, crypto, wrongKey, kPrefix, good).reading, ShardReading::badSignature);

  MapTrust revoked = trust;
  revoked.revoked.insert("devA");
  EXPECT_EQ(readScanShard(store, crypto, revoked, kPrefix, good).reading, ShardReading::revoked);

  // With no pin the shard must not be recorded, or it would not be tried again once the key is
  // known.
  MapTrust unknown;
  auto waiting = readScanShard(store, crypto, unknown, kPrefix, good);
  EXPECT_EQ(waiting.reading, ShardReading::waitForKey);
  EXPECT_FALSE(waiting.recordOnly());

  // Sealed by a holder of the library key but not signed.
  std::string plain = keys.keyOf(50);
  // Sealed correctly for its key, so opening succeeds and only the missing signature is left to
  // stop it.
  store.put(plain, crypto.sealMessage(bodyOf(body), plain));
  auto unsignedShard = readScanShard(store, crypto, trust, kPrefix, plain);
  EXPECT_EQ(unsignedShard.reading, ShardReading::unsigned_);
  EXPECT_TRUE(unsignedShard.recordOnly());
  EXPECT_TRUE(unsignedShard.body.empty());

  // A signed body moved to another key no longer holds.
  std::string moved = keys.keyOf(51);
  // Despite the name nothing is signed again: the opened bytes still carry the signature made for
  // the old key. They are sealed anew for the new key, so the object opens and fails at the
  // signature.
  Bytes resigned = crypto.openMessage(store.get(good), good);
  store.put(moved, crypto.sealMessage(resigned, moved));
  EXPECT_EQ(readScanShard(store, crypto, trust, kPrefix, moved).reading, ShardReading::badSignature);
}

// The writer is pinned first, as otherwise the well-formed keys would end at waitForKey before the
// store is asked.
TEST_F(ScanShardTest, BrokenMissingAndHugeObjectsAreTold) {
  storage::MemoryObjectStore store;
  trust.pins["devA"] = signer.publicKey();
  std::string broken = keys.keyOf(1);
  store.put(broken, Bytes{1, 2, 3});
  EXPECT_EQ(readScanShard(store, crypto, trust, kPrefix, broken).reading, ShardReading::unopenable);
  EXPECT_EQ(readScanShard(store, crypto, trust, kPrefix, keys.keyOf(2)).reading, ShardReading::missing);
  EXPECT_EQ(readScanShard(store, crypto, trust, kPrefix, "ml/clip/1/shards/odd").reading,
            ShardReading::badKey);
  std::string huge = keys.keyOf(3);
  // One byte over the limit, the smallest size that is refused.
  store.put(huge, Bytes(size_t(kMaxShardBytes) + 1, 0));
  auto tooLarge = readScanShard(store, crypto, trust, kPrefix, huge);
  EXPECT_EQ(tooLarge.reading, ShardReading::tooLarge);
  EXPECT_TRUE(tooLarge.recordOnly());
}

}  // namespace
}  // namespace ombrel::search
