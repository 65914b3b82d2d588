/*
 * Checks the sealing of small pieces of data under a key and a context string, first through the
 * free functions and then through SodiumSyncCrypto, which applies them with a library's keys. A
 * blob is a version byte, a 24-byte nonce and the ciphertext with its 16-byte tag. The context is
 * authenticated but not stored, so whoever opens a blob must supply the same string that sealed
 * it. SodiumSyncCrypto works on the LibraryKeys it was given, and once those are disposed its
 * calls fail.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_crypto/tests/test_support.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::crypto {
namespace {

TEST(SealedBlob, SealAndOpen) {
  GuardedKey key = GuardedKey::random();
  Bytes empty = sealBlob(Bytes{}, key, "files/1/meta");
  // 1 version byte + 24 nonce bytes + 16 tag bytes = 41, the size of a blob with no content.
  EXPECT_EQ(empty.size(), 41u);
  EXPECT_EQ(empty[0], 1);
  EXPECT_TRUE(openBlob(empty, key, "files/1/meta").empty());

  Bytes plain = toBytes("{\"name\":\"beach.jpg\"}");
  Bytes a = sealBlob(plain, key, "ops/dev/000000000001");
  Bytes b = sealBlob(plain, key, "ops/dev/000000000001");
  // Each seal draws a fresh nonce, so equal input under the same key and context still gives
  // different blobs.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 41 + plain.size());
  EXPECT_EQ(openBlob(a, key, "ops/dev/000000000001"), plain);
  EXPECT_EQ(openBlob(b, key, "ops/dev/000000000001"), plain);
}

// Opened behind bytes of the caller's: the first `offset` of them stay, the plain text follows them (past
// bytes beyond the offset too), and a blob that fails leaves only those first ones.
TEST(SealedBlob, OpensIntoABufferAfterItsHeader) {
  GuardedKey key = GuardedKey::random();
  const Bytes plain = toBytes("{\"rows\":[1,2,3]}");
  const Bytes blob = sealBlob(plain, key, "snapshots/s/chunk-000000");
  struct Case {
    std::string start;
    size_t offset;
  };
  for (const Case& c : {Case{"header\n", 7}, Case{"", 0}, Case{"header\nand the rest", 7}}) {
    SCOPED_TRACE(c.start);
    Bytes out = toBytes(c.start);
    // The third case has 19 bytes in the buffer and an offset of 7: "header\n" stays, the 12 bytes
    // after it are dropped, and the plain text takes their place.
    openBlobInto(blob, key, "snapshots/s/chunk-000000", out, c.offset);
    EXPECT_EQ(toString(out), c.start.substr(0, c.offset) + toString(plain));
  }
  Bytes out = toBytes("header\nand the rest");
  // The chunk name is the context, so a chunk presented under its neighbour's name does not open.
  EXPECT_CRYPTO_FAILURE(openBlobInto(blob, key, "snapshots/s/chunk-000001", out, 7),
                        "sealed blob failed authentication");
  EXPECT_EQ(toString(out), "header\n");
  // The failure above cut the buffer to 7 bytes, so an offset of 8 now lies beyond its end and is
  // refused even though key and context are right.
  EXPECT_THROW(openBlobInto(blob, key, "snapshots/s/chunk-000000", out, 8), std::out_of_range);
}

TEST(SealedBlob, LayoutIsXChaChaWithTheContextAsAssociatedData) {
  GuardedKey key = GuardedKey::random();
  Bytes plain = toBytes("hello");
  Bytes blob = sealBlob(plain, key, "ctx");
  Bytes raw = key.extractBytes();
  WipeOnExit wipeRaw(raw);
  Bytes out(plain.size());
  unsigned long long length = 0;
  // Calls libsodium directly to pin the stored layout: nonce at offset 1, ciphertext and tag from
  // 25, and the 3 bytes of "ctx" as associated data. A change here would make existing blobs
  // unreadable.
  ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &length, nullptr, blob.data() + 25,
                                                       blob.size() - 25, asBytes("ctx").data(), 3,
                                                       blob.data() + 1, raw.data()),
            0);
  EXPECT_EQ(out, plain);
}

TEST(SealedBlob, Failures) {
  GuardedKey key = GuardedKey::random();
  Bytes blob = sealBlob(toBytes("secret"), key, "collections/7/name");
  EXPECT_CRYPTO_FAILURE(openBlob(blob, key, "collections/8/name"), "sealed blob failed authentication");
  EXPECT_CRYPTO_FAILURE(openBlob(blob, GuardedKey::random(), "collections/7/name"),
                        "sealed blob failed authentication");
  // Starts at 1 because byte 0 is the version, which has its own error. The rest covers nonce,
  // ciphertext and tag, one flipped bit at a time.
  for (size_t i = 1; i < blob.size(); ++i) {
    Bytes altered = blob;
    altered[i] ^= 0x80;
    EXPECT_CRYPTO_FAILURE(openBlob(altered, key, "collections/7/name"), "sealed blob failed authentication");
  }
  // One byte short of the minimum of 41, and filled with 2. Since the message is about length and
  // not version, the length is checked first.
  Bytes shortBlob(40, 2);
  EXPECT_CRYPTO_FAILURE(openBlob(shortBlob, key, "x"), "sealed blob is too short");
  Bytes versionTwo = sealBlob(Bytes{}, key, "x");
  versionTwo[0] = 2;
  EXPECT_CRYPTO_FAILURE(openBlob(versionTwo, key, "x"), "unsupported blob version");
  // Keys of 31 and 33 bytes sit on either side of the required 32. They are refused as malformed
  // and not reported as an authentication failure.
  EXPECT_CRYPTO_FAILURE(openBlob(blob, GuardedKey::random(31), "collections/7/name"),
                        "blob open received a malformed key");
  EXPECT_CRYPTO_FAILURE(sealBlob(Bytes{1}, GuardedKey::random(33), "x"),
                        "blob seal received a malformed key");
}

TEST(SealedBlob, ContextIsItsUtf8Bytes) {
  GuardedKey key = GuardedKey::random();
  const std::string composed = "caf\xc3\xa9";     // é as one code point
  const std::string decomposed = "cafe\xcc\x81";  // e + combining acute
  // The two spellings look alike on screen but differ in bytes. No Unicode normalisation takes
  // place, so callers must build a context the same way when sealing and opening.
  Bytes blob = sealBlob(toBytes("x"), key, composed);
  EXPECT_EQ(openBlob(blob, key, composed), toBytes("x"));
  EXPECT_CRYPTO_FAILURE(openBlob(blob, key, decomposed), "sealed blob failed authentication");
}

class SodiumSyncCryptoTest : public ::testing::Test {
 protected:
  LibrarySetup setup_{std::make_shared<ombrel::testing::FastKdfRunner>()};
};

TEST_F(SodiumSyncCryptoTest, OpLogSealing) {
  NewLibrary lib = setup_.create("pw");
  SodiumSyncCrypto sync(lib.keys);
  Bytes blob = sync.sealOpLog(toBytes("batch"), "ops/d/000000000001");
  EXPECT_EQ(sync.openOpLog(blob, "ops/d/000000000001"), toBytes("batch"));
  // The sync layer adds no format of its own: its output is a plain sealed blob under the op-log
  // key.
  EXPECT_EQ(openBlob(blob, lib.keys.opLogKey(), "ops/d/000000000001"), toBytes("batch"));
  lib.keys.dispose();
  EXPECT_FAILS_WITH(LibraryKeysDisposed, sync.sealOpLog(toBytes("batch"), "x"), "library keys disposed");
  EXPECT_FAILS_WITH(LibraryKeysDisposed, sync.openOpLog(blob, "ops/d/000000000001"), "library keys disposed");
}

TEST_F(SodiumSyncCryptoTest, CollectionAndFileKeys) {
  NewLibrary lib = setup_.create("pw");
  NewLibrary other = setup_.create("pw");
  SodiumSyncCrypto sync(lib.keys);
  GuardedKey collectionKey = GuardedKey::random();
  // The wrapped key as compact JSON text, the form in which collectionKey() expects it.
  std::string column = compactJson(wrapKey(collectionKey, lib.keys.masterKey()).toJson());
  EXPECT_TRUE(sync.collectionKey(column).equals(collectionKey));
  EXPECT_TRUE(sync.unwrapWithMasterKey(Json::parse(column)).equals(collectionKey));

  GuardedKey fileKey = GuardedKey::random();
  Json fileWrap = wrapKey(fileKey, collectionKey).toJson();
  EXPECT_TRUE(sync.unwrapWith(fileWrap, collectionKey).equals(fileKey));

  // Empty text, broken JSON, and valid JSON that is not an object count alike as no key being
  // there. An object with a wrong field, tested further down, gets a more exact message.
  for (const char* unavailable : {"", "{", "[]", "\"text\"", "null"}) {
    EXPECT_CRYPTO_FAILURE(sync.collectionKey(unavailable), "collection key not available");
  }
  // Well-formed wrap, but made with another library's master key.
  std::string foreign = compactJson(wrapKey(collectionKey, other.keys.masterKey()).toJson());
  EXPECT_CRYPTO_FAILURE(sync.collectionKey(foreign), "key unwrap failed");
  EXPECT_CRYPTO_FAILURE(sync.collectionKey("{\"n\":1}"), "field \"n\" is missing or has the wrong type");
  lib.keys.dispose();
  // The same column opened at the start of the test, so only the disposal can be the cause.
  EXPECT_THROW(sync.collectionKey(column), LibraryKeysDisposed);
}

}  // namespace
}  // namespace ombrel::crypto
