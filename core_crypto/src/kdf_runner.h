#pragma once

#include <string_view>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_params.h"

namespace ombrel::crypto {

// Runs the passphrase derivation. The caller has checked the algorithm and the parameter ranges; a runner
// reports a memory failure as KdfMemoryUnavailable.
class KdfRunner {
 public:
  virtual ~KdfRunner() = default;
  virtual GuardedKey derive(std::string_view passphrase, ByteView salt, const KdfParams& params) const = 0;
};

// Fails with "key derivation parameters out of range" outside what libsodium's Argon2id accepts.
void checkPwhashLimits(std::string_view passphrase, ByteView salt, const KdfParams& params);

// Argon2id through crypto_pwhash on a worker thread that the calling thread waits for; the passphrase,
// salt and parameters are copied to the worker and the key comes back in guarded memory.
class SodiumKdfRunner final : public KdfRunner {
 public:
  GuardedKey derive(std::string_view passphrase, ByteView salt, const KdfParams& params) const override;
};

}  // namespace ombrel::crypto
