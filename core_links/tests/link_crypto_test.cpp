/*
 * Exercises LinkCrypto with random keys drawn afresh for each test: sealing and opening a
 * manifest, deriving slot names, wrapping and moving file keys, and locking a link key under a
 * password. Round trips are paired with the failures closest to them, such as another key, link id
 * or salt, which must throw instead of returning wrong bytes. GuardedKey::liveCount is read around
 * operations that make guarded keys, so a key left alive on a success or failure path shows as a
 * changed count.
 */
#include <gtest/gtest.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/formats/link_id.h"
#include "core_links/src/formats/link_lock.h"
#include "core_storage/src/common/store_errors.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::links {
namespace {

const std::string kLinkA = "00112233445566778899aabbccddeeff";
const std::string kLinkB = "ffeeddccbbaa99887766554433221100";

class LinkCryptoTest : public ::testing::Test {
 protected:
  testing::FastKdfRunner kdf_;
  LinkCrypto crypto_{kdf_};
  Bytes linkKey_ = crypto::randomBytes(32);
  Bytes otherKey_ = crypto::randomBytes(32);
  Bytes salt_ = crypto::randomBytes(16);
};

TEST_F(LinkCryptoTest, ManifestOpensOnlyUnderItsKeyForItsLink) {
  Bytes sealed = crypto_.sealManifest(R"({"v":1})", linkKey_, kLinkA);
  // The text is 7 bytes long and sealing adds a fixed 41, so 48 in all.
  EXPECT_EQ(sealed.size(), 41u + 7u);
  EXPECT_EQ(crypto_.openManifest(sealed, linkKey_, kLinkA), R"({"v":1})");
  EXPECT_THROW(crypto_.openManifest(sealed, linkKey_, kLinkB), crypto::CryptoFailure);
  EXPECT_THROW(crypto_.openManifest(sealed, otherKey_, kLinkA), crypto::CryptoFailure);
  Bytes damaged = sealed;
  // Byte 30 lies inside the 48 sealed bytes; a single flipped bit must make the open throw, not
  // return altered text.
  damaged[30] ^= 1;
  EXPECT_THROW(crypto_.openManifest(damaged, linkKey_, kLinkA), crypto::CryptoFailure);
  // Ten bytes are fewer than sealing alone adds, so input that is too short must end in the same
  // exception.
  EXPECT_THROW(crypto_.openManifest(Bytes(10, 1), linkKey_, kLinkA), crypto::CryptoFailure);
  // Sealing the same text twice gives different bytes, so sealed manifests can't be compared to
  // tell whether their content changed.
  EXPECT_NE(crypto_.sealManifest(R"({"v":1})", linkKey_, kLinkA), sealed);
}

TEST_F(LinkCryptoTest, SlotNamesAreStablePerSlotAndTheSameSinglyOrInABatch) {
  Bytes nameKey = crypto::randomBytes(32);
  std::string small = crypto_.slotName(nameKey, "file-1", LinkSlot::thumbS);
  EXPECT_TRUE(isLinkId(small));
  EXPECT_EQ(crypto_.slotName(nameKey, "file-1", LinkSlot::thumbS), small);
  EXPECT_NE(crypto_.slotName(nameKey, "file-1", LinkSlot::thumbL), small);
  EXPECT_NE(crypto_.slotName(nameKey, "file-1", LinkSlot::original), small);
  EXPECT_NE(crypto_.slotName(crypto::randomBytes(32), "file-1", LinkSlot::thumbS), small);

  // An empty batch gives an empty list, and longer ones must return every name in the order of
  // their pairs, since the vectors are compared element by element.
  for (size_t count : {0u, 64u, 65u}) {
    std::vector<std::pair<std::string, LinkSlot>> pairs;
    std::vector<std::string> singly;
    for (size_t n = 0; n < count; ++n) {
      // Here n = 4 gives file-1 with slot value 1; in the batch of 65 the last pair, n = 64, is
      // file-21 with slot value 1.
      pairs.emplace_back("file-" + std::to_string(n / 3), static_cast<LinkSlot>(n % 3));
      singly.push_back(crypto_.slotName(nameKey, pairs.back().first, pairs.back().second));
    }
    EXPECT_EQ(crypto_.slotNames(nameKey, pairs), singly) << count;
  }
  EXPECT_THROW(crypto_.slotName(Bytes(8, 1), "file-1", LinkSlot::thumbS), crypto::CryptoFailure);
}

TEST_F(LinkCryptoTest, FileKeysWrapUnderTheLinkKeyAndMoveToANewOne) {
  std::vector<Bytes> fileKeys = {crypto::randomBytes(32), crypto::randomBytes(32), crypto::randomBytes(32)};
  std::vector<crypto::Wrapped> wrapped;
  for (const auto& bytes : fileKeys)
    wrapped.push_back(crypto_.wrapFileKey(linkKey_, crypto::GuardedKey::fromBytes(bytes)));
  EXPECT_EQ(wrapped[0].n.size(), 24u);
  EXPECT_EQ(wrapped[0].c.size(), 48u);

  const int64_t live = crypto::GuardedKey::liveCount();
  auto moved = crypto_.rewrapFileKeys(wrapped, linkKey_, otherKey_);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  ASSERT_EQ(moved.size(), 3u);
  for (size_t n = 0; n < moved.size(); ++n) {
    // The unwrapped bytes are copied out inside the body, because the guarded key made from
    // otherKey_ doesn't outlive the call.
    auto key = LinkCrypto::withKey(otherKey_, [&](const crypto::GuardedKey& newKey) {
      return crypto::unwrapKey(moved[n], newKey).extractBytes();
    });
    EXPECT_EQ(key, fileKeys[n]);
  }
  EXPECT_TRUE(crypto_.rewrapFileKeys({}, linkKey_, otherKey_).empty());
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  // Keys wrapped under another key fail the whole move, and no key is left behind.
  EXPECT_THROW(crypto_.rewrapFileKeys(wrapped, otherKey_, linkKey_), crypto::CryptoFailure);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  EXPECT_THROW(crypto_.wrapFileKey(Bytes(16, 1), crypto::GuardedKey::fromBytes(fileKeys[0])),
               crypto::CryptoFailure);
}

TEST_F(LinkCryptoTest, LockOpensWithItsPasswordOnly) {
  const int64_t live = crypto::GuardedKey::liveCount();
  Bytes lock = crypto_.lockKey(linkKey_, "secret words", salt_);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  auto read = LinkLock::fromText(toString(lock));
  ASSERT_TRUE(read);
  // The lock's own text carries both numbers, the second being 64 * 1024 * 1024, even though the
  // test runs on FastKdfRunner.
  EXPECT_EQ(read->ops, 3);
  EXPECT_EQ(read->mem, 67108864);
  EXPECT_EQ(crypto_.unlockKey(lock, "secret words", salt_).extractBytes(), linkKey_);
  EXPECT_THROW(crypto_.unlockKey(lock, "secret word", salt_), crypto::CryptoFailure);
  // The salt comes from the caller, so the right password with another salt fails just as a wrong
  // password does.
  EXPECT_THROW(crypto_.unlockKey(lock, "secret words", crypto::randomBytes(16)), crypto::CryptoFailure);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
  EXPECT_THROW(crypto_.lockKey(linkKey_, "secret words", Bytes(15, 1)), crypto::CryptoFailure);
  // A lock that can't be parsed is a FormatError, which lets a caller tell a malformed lock from a
  // wrong password.
  EXPECT_THROW(crypto_.unlockKey(toBytes("{}"), "secret words", salt_), storage::FormatError);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
}

TEST_F(LinkCryptoTest, WithKeyDisposesTheKeyWhenTheBodyThrows) {
  const int64_t live = crypto::GuardedKey::liveCount();
  EXPECT_THROW(LinkCrypto::withKey(linkKey_,
                                   [&](const crypto::GuardedKey& key) -> int {
                                     // Exactly one more key is alive while the body runs; after
                                     // the throw the count must be back at its start.
                                     EXPECT_EQ(crypto::GuardedKey::liveCount(), live + 1);
                                     EXPECT_EQ(key.extractBytes(), linkKey_);
                                     throw crypto::CryptoFailure("body failed");
                                   }),
               crypto::CryptoFailure);
  EXPECT_EQ(crypto::GuardedKey::liveCount(), live);
}

}  // namespace
}  // namespace ombrel::links
