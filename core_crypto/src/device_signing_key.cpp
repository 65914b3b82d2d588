/*
 * Creates an Ed25519 key pair from a seed and signs with it. Random and caller-supplied seeds both
 * end in fromSeedKey, which derives the two halves together, so they match. Signing and seed
 * export read the secret half through withBytes, which opens its memory only for the callback.
 */
#include "core_crypto/src/device_signing_key.h"

#include <sodium.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

DeviceSigningKey::DeviceSigningKey(GuardedKey secretKey, Bytes publicKey)
    : secretKey_(std::move(secretKey)), publicKey_(std::move(publicKey)) {}

DeviceSigningKey DeviceSigningKey::generate() {
  GuardedKey seed = GuardedKey::random(crypto_sign_SEEDBYTES);
  return fromSeedKey(seed);
}

DeviceSigningKey DeviceSigningKey::fromSeed(ByteView seed) {
  if (seed.size() != crypto_sign_SEEDBYTES) throw CryptoFailure("signing seed has the wrong length");
  GuardedKey copy = GuardedKey::fromBytes(seed);
  return fromSeedKey(copy);
}

DeviceSigningKey DeviceSigningKey::fromSeedKey(const GuardedKey& seed) {
  ensureSodium();
  if (seed.length() != crypto_sign_SEEDBYTES) throw CryptoFailure("signing seed has the wrong length");
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  GuardedKey secretKey = GuardedKey::filledBy(crypto_sign_SECRETKEYBYTES, [&](uint8_t* secret) {
    // The secret half is written straight into guarded memory, so no plain copy needs wiping; the
    // nested callback keeps the seed readable meanwhile.
    seed.withBytes([&](ByteView s) { crypto_sign_seed_keypair(publicKey.data(), secret, s.data()); });
  });
  return DeviceSigningKey(std::move(secretKey), std::move(publicKey));
}

Bytes DeviceSigningKey::seedBytes() const {
  // libsodium's secret key begins with the seed, so its first crypto_sign_SEEDBYTES bytes are
  // enough to rebuild the pair.
  return secretKey_.withBytes(
      [](ByteView secret) { return Bytes(secret.begin(), secret.begin() + crypto_sign_SEEDBYTES); });
}

Bytes DeviceSigningKey::sign(ByteView message) const {
  Bytes signature(crypto_sign_BYTES);
  int rc = secretKey_.withBytes([&](ByteView secret) {
    return crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
  });
  if (rc != 0) throw CryptoFailure("signing failed");
  return signature;
}

}  // namespace ombrel::crypto
