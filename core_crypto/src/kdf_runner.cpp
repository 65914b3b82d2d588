/*
 * Derives a 32-byte key from a passphrase with Argon2id on a separate thread. derive checks the
 * limits, copies the inputs into a job, waits for the worker, then rethrows its failure or moves
 * the key out.
 */
#include "core_crypto/src/kdf_runner.h"

#include <sodium.h>

#include <exception>
#include <thread>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {

constexpr size_t kKekLength = 32;

// What the worker owns: its own copies, the passphrase in guarded memory.
struct KdfJob {
  // derive fills this struct by position, so the member order matters there.
  GuardedKey passphrase;
  Bytes salt;
  KdfParams params;
  GuardedKey result;
  std::exception_ptr failure;

  // Stores every exception in `failure`, because one escaping the thread function would terminate
  // the process.
  void run() {
    try {
      result = GuardedKey::filledBy(kKekLength, [&](uint8_t* out) {
        int rc = passphrase.withBytes([&](ByteView text) {
          return crypto_pwhash(out, kKekLength, reinterpret_cast<const char*>(text.data()), text.size(),
                               salt.data(), static_cast<unsigned long long>(params.opsLimit),
                               static_cast<size_t>(params.memLimit), crypto_pwhash_ALG_ARGON2ID13);
        });
        // Throwing inside the fill callback makes GuardedKey wipe the partly written region before
        // the error travels on.
        if (rc != 0) throw KdfMemoryUnavailable();
      });
    } catch (const std::bad_alloc&) {
      // A failed guarded allocation is reported the same way as a failed derivation.
      failure = std::make_exception_ptr(KdfMemoryUnavailable());
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

}  // namespace

void checkPwhashLimits(std::string_view passphrase, ByteView salt, const KdfParams& params) {
  // Each lower bound is tested while the value is still signed, so a negative limit is rejected
  // before the cast could turn it into a huge one.
  if (salt.size() != crypto_pwhash_SALTBYTES ||
      params.opsLimit < static_cast<int64_t>(crypto_pwhash_OPSLIMIT_MIN) ||
      static_cast<uint64_t>(params.opsLimit) > crypto_pwhash_OPSLIMIT_MAX ||
      params.memLimit < static_cast<int64_t>(crypto_pwhash_MEMLIMIT_MIN) ||
      static_cast<uint64_t>(params.memLimit) > crypto_pwhash_MEMLIMIT_MAX ||
      passphrase.size() > crypto_pwhash_PASSWD_MAX)
    throw CryptoFailure("key derivation parameters out of range");
}

GuardedKey SodiumKdfRunner::derive(std::string_view passphrase, ByteView salt,
                                   const KdfParams& params) const {
  ensureSodium();
  checkPwhashLimits(passphrase, salt, params);
  KdfJob job{GuardedKey::fromBytes(asBytes(passphrase)), Bytes(salt.begin(), salt.end()), params, {}, {}};
  std::thread worker([&job] { job.run(); });
  // The worker holds a reference to the local job, so the join must come before `failure` or
  // `result` is read and before job goes out of scope.
  worker.join();
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(job.result);
}

}  // namespace ombrel::crypto
