#pragma once

#include <sodium.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_runner.h"

namespace ombrel::testing {

// A passphrase derivation for tests that answers at once: a keyed hash of the passphrase, salt and
// parameters (so a different passphrase, salt or parameter set gives a different key). Derivations asking
// for more memory than `maxMemLimit` fail the way a device short of memory does. Records each request.
class FastKdfRunner final : public crypto::KdfRunner {
 public:
  explicit FastKdfRunner(int64_t maxMemLimit = INT64_MAX) : maxMemLimit_(maxMemLimit) {}

  crypto::GuardedKey derive(std::string_view passphrase, ByteView salt,
                            const crypto::KdfParams& params) const override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(params);
    }
    if (params.memLimit > maxMemLimit_) throw crypto::KdfMemoryUnavailable();
    return crypto::GuardedKey::filledBy(32, [&](uint8_t* out) {
      crypto_generichash_state state;
      crypto_generichash_init(&state, salt.data(), salt.size(), 32);
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(passphrase.data()),
                                passphrase.size());
      std::string tail =
          "|" + params.alg + "|" + std::to_string(params.opsLimit) + "|" + std::to_string(params.memLimit);
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
      crypto_generichash_final(&state, out, 32);
      sodium_memzero(&state, sizeof state);
    });
  }

  std::vector<crypto::KdfParams> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  int64_t maxMemLimit_;
  mutable std::mutex mutex_;
  mutable std::vector<crypto::KdfParams> requests_;
};

// Wraps a real derivation and fails for memory above a limit, to reach the low-memory paths with real
// Argon2id under small parameters.
class MemoryCappedKdfRunner final : public crypto::KdfRunner {
 public:
  MemoryCappedKdfRunner(std::shared_ptr<const crypto::KdfRunner> inner, int64_t maxMemLimit)
      : inner_(std::move(inner)), maxMemLimit_(maxMemLimit) {}

  crypto::GuardedKey derive(std::string_view passphrase, ByteView salt,
                            const crypto::KdfParams& params) const override {
    if (params.memLimit > maxMemLimit_) throw crypto::KdfMemoryUnavailable();
    return inner_->derive(passphrase, salt, params);
  }

 private:
  std::shared_ptr<const crypto::KdfRunner> inner_;
  int64_t maxMemLimit_;
};

// The fast derivation, held back while `hold()` is in force: a test decides when a derivation that is under
// way ends, instead of racing it.
class HeldKdfRunner final : public crypto::KdfRunner {
 public:
  crypto::GuardedKey derive(std::string_view passphrase, ByteView salt,
                            const crypto::KdfParams& params) const override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --waiting_;
    }
    return fast_.derive(passphrase, salt, params);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Whether a derivation waits at the gate now.
  bool waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

 private:
  FastKdfRunner fast_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool held_ = false;
  mutable int waiting_ = 0;
};

}  // namespace ombrel::testing
