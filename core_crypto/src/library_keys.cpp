/*
 * Holds a library's unlocked keys until dispose sets one flag and disposes the three secret keys;
 * the master and op-log accessors go through ensureLive, which tests that flag.
 */
#include "core_crypto/src/library_keys.h"

#include "core_crypto/src/crypto_failure.h"

namespace ombrel::crypto {

LibraryKeys::LibraryKeys(std::string libraryId, GuardedKey masterKey, GuardedKey opLogKey,
                         Bytes identityPublicKey, GuardedKey identityPrivateKey)
    : libraryId_(std::move(libraryId)),
      masterKey_(std::move(masterKey)),
      opLogKey_(std::move(opLogKey)),
      identityPublicKey_(std::move(identityPublicKey)),
      identityPrivateKey_(std::move(identityPrivateKey)) {}

void LibraryKeys::dispose() noexcept {
  // The destructor calls dispose too, so it often runs a second time.
  if (disposed_) return;
  disposed_ = true;
  masterKey_.dispose();
  opLogKey_.dispose();
  identityPrivateKey_.dispose();
}

const GuardedKey& LibraryKeys::ensureLive(const GuardedKey& key) const {
  if (disposed_) throw LibraryKeysDisposed();
  return key;
}

}  // namespace ombrel::crypto
