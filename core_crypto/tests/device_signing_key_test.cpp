/*
 * Checks that a signing key can be rebuilt from its 32-byte seed and that its signatures verify
 * with libsodium directly. Seeds of other lengths must be refused by both ways of building a key
 * from one.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/tests/test_support.h"

namespace ombrel::crypto {
namespace {

TEST(DeviceSigningKey, SeedRoundTripAndSignatures) {
  DeviceSigningKey key = DeviceSigningKey::generate();
  EXPECT_EQ(key.publicKey().size(), 32u);
  EXPECT_EQ(key.secretKey().length(), 64u);
  Bytes seed = key.seedBytes();
  // Declared after the seed, so it is destroyed first, while the seed's buffer still exists.
  WipeOnExit wipeSeed(seed);
  ASSERT_EQ(seed.size(), 32u);
  DeviceSigningKey again = DeviceSigningKey::fromSeed(seed);
  EXPECT_EQ(again.publicKey(), key.publicKey());
  EXPECT_TRUE(DeviceSigningKey::fromSeedKey(GuardedKey::fromBytes(seed)).secretKey().equals(key.secretKey()));

  Bytes message = toBytes("batch 42");
  // Signed with the rebuilt key and verified with the original's public key, so the match covers
  // both halves of the pair.
  Bytes signature = again.sign(message);
  // Must stop the test on failure, since libsodium reads 64 bytes from the pointer without knowing
  // the buffer's length.
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_EQ(
      crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.publicKey().data()),
      0);
  EXPECT_EQ(key.sign(message), signature);  // deterministic
  Bytes other = toBytes("batch 43");
  EXPECT_NE(crypto_sign_verify_detached(signature.data(), other.data(), other.size(), key.publicKey().data()),
            0);
}

TEST(DeviceSigningKey, FreshKeysDifferAndSeedsMustBe32Bytes) {
  EXPECT_NE(DeviceSigningKey::generate().publicKey(), DeviceSigningKey::generate().publicKey());
  for (size_t length : {0u, 31u, 33u, 64u}) {
    EXPECT_CRYPTO_FAILURE(DeviceSigningKey::fromSeed(Bytes(length, 1)), "signing seed has the wrong length");
    EXPECT_CRYPTO_FAILURE(DeviceSigningKey::fromSeedKey(GuardedKey::fromBytes(Bytes(length, 1))),
                          "signing seed has the wrong length");
  }
}

}  // namespace
}  // namespace ombrel::crypto
