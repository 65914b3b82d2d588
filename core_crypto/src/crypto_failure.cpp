/*
 * Builds the exception texts: the CryptoFailure base puts its prefix into what(), while message()
 * keeps the bare text.
 */
#include "core_crypto/src/crypto_failure.h"

namespace ombrel::crypto {

// The base is initialised first, so the text is read for what() before it is moved into the
// member.
CryptoFailure::CryptoFailure(std::string message)
    : std::runtime_error("CryptoFailure: " + message), message_(std::move(message)) {}

WrongPassphrase::WrongPassphrase() : CryptoFailure("passphrase does not unlock the key bundle") {}

InvalidRecoveryKey::InvalidRecoveryKey(std::string message) : CryptoFailure(std::move(message)) {}

KdfMemoryUnavailable::KdfMemoryUnavailable()
    : CryptoFailure("not enough memory for the passphrase key derivation") {}

LibraryKeysDisposed::LibraryKeysDisposed() : std::logic_error("library keys disposed") {}

}  // namespace ombrel::crypto
