#pragma once

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// This device's Ed25519 key pair, rebuilt from its 32-byte seed. Move-only; the secret key (seed followed
// by public key) stays in guarded memory.
class DeviceSigningKey {
 public:
  static DeviceSigningKey generate();
  // The caller wipes its copy of the seed afterwards.
  static DeviceSigningKey fromSeed(ByteView seed);
  // The seed stays with the caller.
  static DeviceSigningKey fromSeedKey(const GuardedKey& seed);

  const Bytes& publicKey() const { return publicKey_; }
  const GuardedKey& secretKey() const { return secretKey_; }
  // A plain copy of the seed for the keychain; the caller wipes it after storing.
  Bytes seedBytes() const;
  // The 64-byte detached signature.
  Bytes sign(ByteView message) const;

 private:
  DeviceSigningKey(GuardedKey secretKey, Bytes publicKey);

  GuardedKey secretKey_;
  Bytes publicKey_;
};

}  // namespace ombrel::crypto
