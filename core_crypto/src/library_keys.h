#pragma once

#include <string>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// The unlocked keys of one library. Whoever holds them disposes them (the session does on lock); after that
// the master and op-log keys fail with LibraryKeysDisposed while the id and public key stay readable.
class LibraryKeys {
 public:
  LibraryKeys(std::string libraryId, GuardedKey masterKey, GuardedKey opLogKey, Bytes identityPublicKey,
              GuardedKey identityPrivateKey);
  LibraryKeys(LibraryKeys&&) noexcept = default;
  LibraryKeys& operator=(LibraryKeys&&) noexcept = default;
  LibraryKeys(const LibraryKeys&) = delete;
  LibraryKeys& operator=(const LibraryKeys&) = delete;
  ~LibraryKeys() { dispose(); }

  const std::string& libraryId() const { return libraryId_; }
  const Bytes& identityPublicKey() const { return identityPublicKey_; }
  const GuardedKey& masterKey() const { return ensureLive(masterKey_); }
  const GuardedKey& opLogKey() const { return ensureLive(opLogKey_); }
  const GuardedKey& identityPrivateKey() const { return identityPrivateKey_; }
  bool disposed() const { return disposed_; }

  // Disposes the master, op-log and identity private keys in that order; a second call does nothing.
  void dispose() noexcept;

 private:
  const GuardedKey& ensureLive(const GuardedKey& key) const;

  std::string libraryId_;
  GuardedKey masterKey_;
  GuardedKey opLogKey_;
  Bytes identityPublicKey_;
  GuardedKey identityPrivateKey_;
  bool disposed_ = false;
};

}  // namespace ombrel::crypto
