/*
 * Checks that keys, sealed data and op-log batches survive a round trip through the sync crypto
 * layer, and that wrong contexts, disposed keys and unusable wrappings are reported as failures. A
 * shared fixture gives each test fresh random library keys and a crypto object built on them, so a
 * test may dispose its keys without affecting another. Tests seal or wrap a value first, then open
 * it with the same keys and context, and often repeat the open with one input changed. Live key
 * counts taken before and after an operation show whether temporary keys were released.
 */
#include "core_sync/src/oplog/sodium_sync_crypto.h"

#include <gtest/gtest.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;

// Turns an expected exception into its message, so a test can match exact text or just compare
// against "no failure". Only the two crypto exception types are caught; anything else escapes and
// fails the test.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const crypto::CryptoFailure& error) {
    return error.message();
  } catch (const crypto::LibraryKeysDisposed& error) {
    return error.message();
  }
  return "no failure";
}

struct SyncCryptoTest : ::testing::Test {
  // Must stay declared before sync, because members are initialised in declaration order and sync
  // is constructed from it.
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  SodiumSyncCrypto sync{keys};
};

TEST_F(SyncCryptoTest, IndexKeySealsUnderItsContextAndIsFreed) {
  Bytes plain{1, 2, 3};
  // The baseline already includes the fixture's own keys, so an equal count later means the calls
  // in between left no extra key alive.
  int64_t live = crypto::GuardedKey::liveCount();
  Bytes sealed = sync.sealMessage(plain, "library_settings/k");
  EXPECT_EQ(sync.openMessage(sealed, "library_settings/k"), plain);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  // The failing open must release its key too, hence the second count check while the exception
  // path is still the last thing run.
  EXPECT_NE(failureOf([&] { sync.openMessage(sealed, "library_settings/other"); }), "no failure");
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  // The index key is the master key's subkey 2 under "zarn_mlx".
  auto derived = crypto::deriveSubkey(keys.masterKey(), 2, "zarn_mlx");
  EXPECT_EQ(crypto::openBlob(sealed, derived, "library_settings/k"), plain);
  EXPECT_EQ(sync.withIndexKey([&](const crypto::GuardedKey& key) { return key.equals(derived); }), true);
  // The op log keeps its own key.
  EXPECT_EQ(sync.openOpLog(sync.sealOpLog(plain, "ops/d/000000000001"), "ops/d/000000000001"), plain);
}

TEST_F(SyncCryptoTest, LockedKeysFailButGivenKeysStillWork) {
  auto collectionKey = crypto::GuardedKey::random();
  auto fileKey = crypto::GuardedKey::random();
  // Wrapped before disposal; both keys come from the caller, so unwrapping later needs nothing
  // from the library keys.
  Json wrapped = sync.wrapJson(fileKey, collectionKey);
  keys.dispose();
  EXPECT_EQ(failureOf([&] { sync.sealMessage(Bytes{1}, "x"); }), "library keys disposed");
  EXPECT_EQ(failureOf([&] { sync.sealOpLog(Bytes{1}, "x"); }), "library keys disposed");
  EXPECT_TRUE(sync.unwrapWith(wrapped, collectionKey).equals(fileKey));
  EXPECT_NO_THROW(sync.wrapJson(fileKey, collectionKey));
}

TEST_F(SyncCryptoTest, FileKeyTriesEveryMembershipPrimaryFirst) {
  TestIndex index;
  auto fileKey = crypto::GuardedKey::random();
  auto albumA = crypto::GuardedKey::random();
  auto albumB = crypto::GuardedKey::random();
  auto collectionRow = [&](const std::string& id, const crypto::GuardedKey& key) {
    // Each collection key is stored wrapped under the master key, which is the first link in
    // reaching a file key.
    index.exec("INSERT INTO collections (id, key_wrapped_json, created_hlc) VALUES (?, ?, 'h')",
               {DbValue(id), DbValue(compactJson(sync.wrapJson(key, keys.masterKey())))});
  };
  auto membership = [&](const std::string& file, const std::string& collection, const std::string& wrapped,
                        int removed) {
    index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, removed) VALUES (?, ?, "
        "?, ?)",
        {DbValue(file), DbValue(collection), DbValue(wrapped), DbValue(int64_t{removed})});
  };
  collectionRow("a", albumA);
  collectionRow("b", albumB);
  index.exec(
      "INSERT INTO files (id, created_hlc, primary_collection_id) VALUES ('f', 'h', 'a'), ('g', 'h', 'b'), "
      "('lost', 'h', NULL)");
  // The primary album's wrapped key is corrupt; the second album still opens the file.
  membership("f", "a", R"({"n":"AAAA","c":"AAAA"})", 0);
  membership("f", "b", compactJson(sync.wrapJson(fileKey, albumB)), 0);
  EXPECT_TRUE(sync.fileKey(*index, "f").equals(fileKey));
  // A removed membership still opens it.
  membership("g", "b", compactJson(sync.wrapJson(fileKey, albumB)), 1);
  EXPECT_TRUE(sync.fileKey(*index, "g").equals(fileKey));
  // The wrapping itself is well formed, but no collections row has the id "missing", so albumB
  // cannot be recovered to open it. A file with no files row at all gives a different message.
  membership("lost", "missing", compactJson(sync.wrapJson(fileKey, albumB)), 0);
  EXPECT_EQ(failureOf([&] { sync.fileKey(*index, "lost"); }), "no usable file key");
  EXPECT_EQ(failureOf([&] { sync.fileKey(*index, "nowhere"); }), "unknown file");
}

TEST_F(SyncCryptoTest, OpensUnderCollectionAndFileKeys) {
  auto album = crypto::GuardedKey::random();
  auto fileKey = crypto::GuardedKey::random();
  // Builds the chain that the opens below walk back: master key to album key, album key to file
  // key, file key to metadata.
  Json albumWrapped = sync.wrapJson(album, keys.masterKey());
  Json fileWrapped = sync.wrapJson(fileKey, album);
  Bytes name = crypto::sealBlob(Bytes{'n'}, album, "collections/c/name");
  Bytes meta = crypto::sealBlob(Bytes{'m'}, fileKey, "files/f/meta");
  EXPECT_EQ(sync.openUnderCollectionKey(name, "collections/c/name", albumWrapped), Bytes{'n'});
  EXPECT_EQ(sync.openUnderFileKey(meta, "files/f/meta", fileWrapped, albumWrapped), Bytes{'m'});
  // Keys and ciphertext are the valid ones from above; only the context differs, f against g.
  EXPECT_NE(failureOf([&] { sync.openUnderFileKey(meta, "files/g/meta", fileWrapped, albumWrapped); }),
            "no failure");
}

// In-memory secret store with a single slot: the id argument is ignored, and reads return nullopt
// until a seed is written.
struct OneSeed : DeviceSecrets {
  std::optional<Bytes> seed;
  std::optional<Bytes> readSigningSeed(const std::string&) override { return seed; }
  void writeSigningSeed(const std::string&, ByteView bytes) override {
    seed = Bytes(bytes.begin(), bytes.end());
  }
};

TEST_F(SyncCryptoTest, PushSignsAndSealsARunOfBatches) {
  OneSeed secrets;
  SodiumSyncSigning signing("d1", secrets, true);
  auto signer = signing.signer();
  std::vector<BatchBody> run;
  for (int seq = 1; seq <= 2; ++seq) {
    std::string text = compactJson(OpBatch::forPush("d1", seq, 5, {}).toJson());
    // Keeps the exact serialised bytes, since the body recovered after opening is compared byte
    // for byte.
    run.push_back({opBatchKey("d1", seq), Bytes(text.begin(), text.end())});
  }
  int64_t live = crypto::GuardedKey::liveCount();
  auto sealed = signAndSealBatches(run, *signer, sync);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  ASSERT_EQ(sealed.size(), 2u);
  for (size_t i = 0; i < run.size(); ++i) {
    // Results are matched to the input by position, so sealed[i] must open under run[i].key.
    Bytes opened = sync.openOpLog(sealed[i], run[i].key);
    auto detached = detachSignature(opened);
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->body, run[i].body);
    // The signed message is built from the batch key as well as the body, so both must match for
    // verification to pass.
    EXPECT_TRUE(
        verifyDetached(signedMessage(run[i].key, detached->body), detached->signature, signer->publicKey()));
  }
  // The batch for sequence 1 must not open under the key string for sequence 2, so sealed batches
  // cannot be swapped within a run.
  EXPECT_NE(failureOf([&] { sync.openOpLog(sealed[0], run[1].key); }), "no failure");
}

}  // namespace
}  // namespace ombrel::sync
